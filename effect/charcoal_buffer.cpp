#include "effect/charcoal_buffer.h"

#include <algorithm>
#include <cstring>
#include <exception>
#if !defined(ZELVANE_NO_THREADS)
#include <thread>
#endif

#include "effect/bmp.h"
#include "effect/charcoal.h"
#include "effect/charcoal_formats.h"
#include "effect/pixel_transform.h"

namespace zelvane {
namespace {

// The bytes copied and transformed at a time: what stays in the
// second-level cache between the copy and the kernel, as the pipeline's
// buffer does.
constexpr size_t kChunkBytes = size_t{256} << 10;

// Runs work(part) for part 0 to parts - 1, each on a thread of its own but
// the first, which the caller's thread takes; a thread that cannot start
// leaves its part to the caller's thread too. Every thread has ended when
// it returns, with the first failure of any part.
template <typename Work>
Status InParts(unsigned parts, const Work& work) {
#if defined(ZELVANE_NO_THREADS)
  parts = 1;
#endif
  if (parts <= 1) return work(0u);
  Status results[kPartThreads * 4] = {};
  if (parts > sizeof results / sizeof results[0]) parts = sizeof results / sizeof results[0];
#if !defined(ZELVANE_NO_THREADS)
  std::thread threads[sizeof results / sizeof results[0]];
  bool started[sizeof results / sizeof results[0]] = {};
  for (unsigned part = 1; part < parts; ++part) {
    try {
      threads[part] = std::thread([&work, &results, part] { results[part] = work(part); });
      started[part] = true;
    } catch (...) {  // std::system_error, std::bad_alloc: one thread fewer
    }
  }
  results[0] = work(0u);
  for (unsigned part = 1; part < parts; ++part) {
    if (started[part]) {
      threads[part].join();
    } else {
      results[part] = work(part);
    }
  }
#endif
  for (unsigned part = 0; part < parts; ++part) {
    if (results[part] != Status::kOk) return results[part];
  }
  return Status::kOk;
}

unsigned PartsFor(uint64_t bytes, unsigned threads, uint64_t rows) {
  unsigned parts = threads;
  if (parts == 0) parts = bytes >= kParallelBytes ? ThreadsToUse() : 1;
  if (parts > rows) parts = static_cast<unsigned>(rows);
  return parts == 0 ? 1 : parts;
}

void PutLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

void CopyIn(uint8_t* to, const uint8_t* from, size_t count) {
  if (to != from && count > 0) std::memcpy(to, from, count);
}

// Rows [first, last) of the pixel array at `in`, put at `out` (which may be
// `in`) and transformed there, a chunk of rows at a time. A row wider than
// a chunk goes whole: the copy has then left the cache before the kernel
// reads it, a small cost next to the row's.
Status Rows(const PixelTransform& transform, const BMPLayout& layout, const uint8_t* in,
            uint8_t* out, int32_t first, int32_t last, StopFlag stop) {
  const size_t stride = static_cast<size_t>(layout.rowStride);
  const int32_t perChunk = stride >= kChunkBytes ? 1 : static_cast<int32_t>(kChunkBytes / stride);
  for (int32_t row = first; row < last;) {
    if (stop.IsSet()) return Status::kStopped;
    const int32_t n = last - row < perChunk ? last - row : perChunk;
    const size_t at = static_cast<size_t>(row) * stride;
    CopyIn(out + at, in + at, static_cast<size_t>(n) * stride);
    transform.Apply(out + at, layout.width, n, layout.rowStride);
    row += n;
  }
  return Status::kOk;
}

}  // namespace

Status CharcoalBuffer(const uint8_t* input, size_t inputSize, uint8_t* output,
                      size_t outputCapacity, size_t* outputSize, unsigned threads,
                      StopFlag stop) {
  if (outputSize) *outputSize = 0;
  if (!input || (!output && outputCapacity > 0)) return Status::kBadArgument;
  // Any overlap but the same start would have the copy overwrite input
  // bytes not yet read.
  if (output != input && outputCapacity > 0 && inputSize > 0) {
    const uintptr_t in = reinterpret_cast<uintptr_t>(input);
    const uintptr_t out = reinterpret_cast<uintptr_t>(output);
    const bool disjoint = out >= in ? out - in >= inputSize : in - out >= outputCapacity;
    if (!disjoint) return Status::kBadArgument;
  }

  BMPLayout layout;
  const size_t headSize = inputSize < kMaxHeadBytes ? inputSize : kMaxHeadBytes;
  Status status = BMPParseHeaders(input, headSize, inputSize, &layout);
  if (status != Status::kOk) return status;
  // No larger than the input, which BMPParseHeaders made sure of.
  const size_t total = static_cast<size_t>(layout.outputBytes);
  if (total > outputCapacity) {
    if (outputSize) *outputSize = total;
    return Status::kBadArgument;
  }
  const size_t pixelsAt = layout.pixelOffset;
  const size_t pixelsEnd = pixelsAt + layout.pixelBytes;
  // An RLE24 stream is refused where it ends inside a record, which only a
  // walk to its end can tell: walked once first, without a change.
  if (layout.format == BMPPixelFormat::kRLE24) {
    const size_t signature = std::min<size_t>(layout.pixelBytes, kEmbeddedSignatureBytes);
    if (layout.mayBeEmbeddedImage && BMPStreamIsEmbeddedImage(input + pixelsAt, signature)) {
      return Status::kCompression;
    }
    Rle24Walker scan;
    scan.Scan(input + pixelsAt, input + pixelsEnd);
    if (!scan.MayEnd()) return Status::kCompressedRun;
  }
  if (stop.IsSet()) return Status::kStopped;

  // Nothing can be refused from here on; only a stop ends it early.
  CopyIn(output, input, pixelsAt);
  if (!layout.compressed && BMPHasSizeImage(layout.infoSize)) {
    PutLe32(output + kSizeImageOffset, layout.pixelBytes);
  }
  if (layout.format == BMPPixelFormat::kIndexed) {
    CharcoalColourTable(output + layout.colourTableOffset, layout.colourCount,
                        layout.colourEntryBytes);
  }
  if (layout.format == BMPPixelFormat::kRLE24) {
    Rle24Walker walker;
    size_t pending = 0;  // bytes before `at` that start a triplet
    size_t at = pixelsAt;
    while (at < pixelsEnd && !walker.Done()) {
      if (stop.IsSet()) return Status::kStopped;
      const size_t n = pixelsEnd - at < kChunkBytes ? pixelsEnd - at : kChunkBytes;
      CopyIn(output + at, input + at, n);
      pending = walker.Walk(output + at - pending, output + at + n);
      at += n;
    }
    CopyIn(output + at, input + at, total - at);
  } else if (HasPixelRows(layout)) {
    const PixelTransform transform(layout);
    const uint8_t* in = input + pixelsAt;
    uint8_t* out = output + pixelsAt;
    const int32_t height = layout.height;
    const unsigned parts = PartsFor(layout.outputBytes, threads, static_cast<uint64_t>(height));
    status = InParts(parts, [&](unsigned part) {
      const int32_t first = static_cast<int32_t>(int64_t{height} * part / parts);
      const int32_t last = static_cast<int32_t>(int64_t{height} * (part + 1) / parts);
      return Rows(transform, layout, in, out, first, last, stop);
    });
    if (status != Status::kOk) return status;
    CopyIn(output + pixelsEnd, input + pixelsEnd, total - pixelsEnd);
  } else {
    CopyIn(output + pixelsAt, input + pixelsAt, total - pixelsAt);
  }
  if (outputSize) *outputSize = total;
  return Status::kOk;
}

namespace {

// Pixels of a row handed to a kernel at once: small enough for its int32
// counts, large enough that the call costs nothing.
constexpr uint32_t kPiecePixels = uint32_t{1} << 16;

int BytesOf(ZvPixelFormat format) {
  switch (format) {
    case ZV_BGR24:
    case ZV_RGB24: return 3;
    case ZV_BGRA32:
    case ZV_RGBA32:
    case ZV_ARGB32:
    case ZV_ABGR32: return 4;
    case ZV_GRAY8: return 1;
    default: break;
  }
  return 0;
}

// Where blue, green and red lie in a 4-byte format.
ByteChannels ChannelsOf(ZvPixelFormat format) {
  switch (format) {
    case ZV_RGBA32: return {2, 1, 0};
    case ZV_ARGB32: return {3, 2, 1};
    case ZV_ABGR32: return {1, 2, 3};
    default: return {0, 1, 2};
  }
}

class PixelPiece {
 public:
  explicit PixelPiece(ZvPixelFormat format) : format_(format), channels_(ChannelsOf(format)) {
    if (format == ZV_GRAY8) {
      for (int v = 0; v < 256; ++v) {
        const uint8_t g = static_cast<uint8_t>(v);
        gray_[v] = CharcoalValue(g, g, g);
      }
    }
  }

  void Apply(uint8_t* p, uint32_t count) const {
    const int32_t n = static_cast<int32_t>(count);
    switch (format_) {
      case ZV_RGB24:
        // Red and blue trade places first: every channel gets the same
        // value, so the result needs no trade back.
        for (uint32_t i = 0; i < count; ++i) {
          const uint8_t red = p[3 * i];
          p[3 * i] = p[3 * i + 2];
          p[3 * i + 2] = red;
        }
        CharcoalPixels(p, n, 1, 3 * n);
        return;
      case ZV_BGR24:
        CharcoalPixels(p, n, 1, 3 * n);
        return;
      case ZV_BGRA32:
      case ZV_RGBA32:
      case ZV_ARGB32:
      case ZV_ABGR32:
        CharcoalPixels32(p, n, 1, 4 * n, channels_);
        return;
      case ZV_GRAY8:
        for (uint32_t i = 0; i < count; ++i) p[i] = gray_[p[i]];
        return;
      default:
        return;
    }
  }

 private:
  ZvPixelFormat format_;
  ByteChannels channels_;
  uint8_t gray_[256] = {};
};

}  // namespace

Status CharcoalPixelRows(void* pixels, uint32_t width, uint32_t height, ptrdiff_t stride,
                         ZvPixelFormat format, unsigned threads, StopFlag stop) {
  const int bytes = BytesOf(format);
  if (bytes == 0 || !pixels) return Status::kBadArgument;
  if (width == 0 || height == 0) return Status::kOk;
  const uint64_t rowBytes = uint64_t{width} * static_cast<uint64_t>(bytes);
  const uint64_t step = stride < 0 ? 0 - static_cast<uint64_t>(stride) : static_cast<uint64_t>(stride);
  if (step < rowBytes) return Status::kBadArgument;
  // Every row must lie inside the address space, and every row's offset
  // from the first must be a ptrdiff_t.
  const uint64_t rows = uint64_t{height} - 1;
  const uint64_t room = static_cast<uint64_t>(PTRDIFF_MAX);
  if (rowBytes > room || (rows > 0 && step > room / rows)) return Status::kBadArgument;
  const uint64_t span = rows * step;
  const uint64_t base = reinterpret_cast<uintptr_t>(pixels);
  const uint64_t top = static_cast<uint64_t>(UINTPTR_MAX);
  if (stride >= 0 ? span > top - base || rowBytes > top - base - span
                  : span > base || rowBytes > top - base) {
    return Status::kBadArgument;
  }

  const PixelPiece piece(format);
  uint8_t* first = static_cast<uint8_t*>(pixels);
  const unsigned parts = PartsFor(rowBytes * height, threads, height);
  return InParts(parts, [&](unsigned part) {
    const uint32_t from = static_cast<uint32_t>(uint64_t{height} * part / parts);
    const uint32_t to = static_cast<uint32_t>(uint64_t{height} * (part + 1) / parts);
    for (uint32_t y = from; y < to; ++y) {
      if (stop.IsSet()) return Status::kStopped;
      uint8_t* row = first + static_cast<ptrdiff_t>(y) * stride;
      for (uint32_t done = 0; done < width;) {
        const uint32_t n = width - done < kPiecePixels ? width - done : kPiecePixels;
        piece.Apply(row + size_t{done} * static_cast<size_t>(bytes), n);
        done += n;
      }
    }
    return Status::kOk;
  });
}

}  // namespace zelvane
