#include "lib/pipeline/pixel_transform.h"

#include "lib/kernels/charcoal.h"

namespace zelvane {
namespace {

// Finds the lowest byte a mask touches: 0x00FF0000 is shifted twice and gives 2. The limit ends
// the loop on a zero mask, which gives 3.
int ByteOf(uint32_t mask) {
  int byte = 0;
  while (byte < 3 && (mask & 0xFFu) == 0) {
    mask >>= 8;
    ++byte;
  }
  return byte;
}

}  // namespace

int PixelBytes(BMPPixelFormat format) {
  switch (format) {
    case BMPPixelFormat::kBGR24: return 3;
    case BMPPixelFormat::kBGR32: return 4;
    case BMPPixelFormat::kMasked16: return 2;
    case BMPPixelFormat::kMasked32: return 4;
    case BMPPixelFormat::kIndexed:
    case BMPPixelFormat::kRLE24: break;
  }
  return 0;
}

PixelTransform::PixelTransform(const BMPLayout& layout) : layout_(layout) {
  const uint64_t pixels = uint64_t(layout.width) * uint64_t(layout.height);
  if (layout.format == BMPPixelFormat::kMasked16 && pixels >= kTable16Pixels) {
    // If Build returns false, Apply falls back to computing each pixel.
    useTable_ = table_.Build(Masks());
  }
}

void PixelTransform::Apply(const uint8_t* in, uint8_t* out, int32_t width, int32_t rows,
                           int32_t stride) const {
  switch (layout_.format) {
    case BMPPixelFormat::kBGR24: CharcoalRows24(in, out, width, rows, stride); return;
    case BMPPixelFormat::kBGR32:
      CharcoalRows32(
          in, out, width, rows, stride,
          {ByteOf(layout_.blueMask), ByteOf(layout_.greenMask), ByteOf(layout_.redMask)});
      return;
    case BMPPixelFormat::kMasked16:
      if (useTable_) {
        table_.Apply(in, out, width, rows, stride);
      } else {
        CharcoalRows16(in, out, width, rows, stride, Masks());
      }
      return;
    case BMPPixelFormat::kMasked32:
      CharcoalRowsMasked(in, out, width, rows, stride, 4, Masks());
      return;
    case BMPPixelFormat::kIndexed:
    case BMPPixelFormat::kRLE24: return;
  }
}

template <bool kTransform>
size_t RleWalker::Step(uint8_t* begin, uint8_t* end) {
  uint8_t* p = begin;
  while (p < end) {
    switch (state_) {
      case State::kRecord:
        if (*p++ == 0) {
          state_ = State::kEscape;
        } else {
          Run(1, false);
        }
        break;
      case State::kEscape: {
        const uint8_t escape = *p++;
        if (escape == 0) {
          state_ = State::kRecord;
        } else if (escape == 1) {
          state_ = State::kDone;  // what follows is kept unwalked
          pastEnd_ = static_cast<size_t>(end - p);
          return 0;
        } else if (escape == 2) {
          Skip(2);
        } else {
          Run(escape, true);
        }
        break;
      }
      case State::kTriplets: {
        const size_t whole = static_cast<size_t>(end - p) / 3;
        const uint32_t n = whole < left_ ? static_cast<uint32_t>(whole) : left_;
        if (n == 0) return static_cast<size_t>(end - p);
        if (!kTransform) {
        } else if (n == 1) {
          p[0] = p[1] = p[2] = CharcoalValue(p[0], p[1], p[2]);
        } else {
          CharcoalRows24(p, p, static_cast<int32_t>(n), 1, static_cast<int32_t>(3 * n));
        }
        p += 3 * size_t{n};
        left_ -= n;
        if (left_ == 0) {
          if (pad_) {
            Skip(1);
          } else {
            state_ = State::kRecord;
          }
        }
        break;
      }
      case State::kSkip: {
        const size_t n = static_cast<size_t>(end - p) < left_ ? static_cast<size_t>(end - p)
                                                              : left_;
        p += n;
        left_ -= static_cast<uint32_t>(n);
        if (left_ == 0) state_ = State::kRecord;
        break;
      }
      case State::kDone: pastEnd_ = static_cast<size_t>(end - p); return 0;
    }
  }
  return 0;
}

// The header's inline Walk and Scan need both versions, and the template's body is visible only
// here.
template size_t RleWalker::Step<true>(uint8_t*, uint8_t*);
template size_t RleWalker::Step<false>(uint8_t*, uint8_t*);

Status WalkWholeStream(const uint8_t* stream, BMPLayout* layout) {
  const size_t signature = layout->pixelBytes < kEmbeddedSignatureBytes ? layout->pixelBytes
                                                                        : kEmbeddedSignatureBytes;
  if (layout->mayBeEmbeddedImage && BMPStreamIsEmbeddedImage(stream, signature)) {
    return Status::kCompression;
  }
  RleWalker walker(layout->stream);
  walker.Scan(stream, stream + layout->pixelBytes);
  if (!walker.MayStop()) return Status::kCompressedRun;
  if (layout->walkToEnd) {
    BMPEndStreamAt(layout, layout->pixelBytes - static_cast<uint32_t>(walker.PastEnd()));
  }
  return Status::kOk;
}

}  // namespace zelvane
