#include "lib/pipeline/charcoal_buffer.h"

#include <algorithm>
#include <cstring>

#include "lib/format/bmp.h"
#include "lib/kernels/charcoal.h"
#include "lib/kernels/charcoal_formats.h"
#include "lib/kernels/charcoal_kernels.h"
#include "lib/pipeline/pixel_transform.h"
#include "lib/pipeline/thread_policy.h"
#include "lib/pipeline/work_queue.h"

namespace zelvane {
namespace {

// The bytes of a piece of work: of an RLE stream, copied and walked while
// in the second-level cache; of rows, what one worker takes at a time from
// the queue, small enough that the threads share a picture evenly.
constexpr size_t kChunkBytes = size_t{256} << 10;

// Rows to a piece; a row wider than that is a piece of its own.
size_t RowsPerPiece(uint64_t rowBytes) {
  return rowBytes >= kChunkBytes || rowBytes == 0 ? 1 : static_cast<size_t>(kChunkBytes / rowBytes);
}

void CopyIn(uint8_t* to, const uint8_t* from, size_t count) {
  if (to != from && count > 0) std::memcpy(to, from, count);
}

// Rows [first, last) of the pixel array at `in`, transformed into `out`
// (which may be `in`): the kernels read the input and write the output in
// one pass, so each byte crosses the memory bus once each way, as a copy's
// do. Their padding, which the kernels leave alone, is copied after them.
Status Rows(const PixelTransform& transform, const BMPLayout& layout, const uint8_t* in,
            uint8_t* out, int32_t first, int32_t last, StopFlag stop) {
  if (stop.IsSet()) return Status::kStopped;
  const size_t stride = static_cast<size_t>(layout.rowStride);
  const size_t at = static_cast<size_t>(first) * stride;
  transform.Apply(in + at, out + at, layout.width, last - first, layout.rowStride);
  const size_t rowBytes =
      static_cast<size_t>(layout.width) * static_cast<size_t>(transform.BytesPerPixel());
  if (out != in && stride > rowBytes) {
    for (size_t r = at + rowBytes; r < at + static_cast<size_t>(last - first) * stride;
         r += stride) {
      std::memcpy(out + r, in + r, stride - rowBytes);
    }
  }
  return Status::kOk;
}

}  // namespace

Status CharcoalBuffer(const uint8_t* input, size_t inputSize, uint8_t* output,
                      size_t outputCapacity, size_t* outputSize, const CallOptions& options) {
  const StopFlag stop = options.stop;
  if (outputSize) *outputSize = 0;
  if (!input || (!output && outputCapacity > 0)) return Status::kBadArgument;
  // Any overlap but the same start would have the output overwrite input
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
  const size_t pixelsAt = layout.pixelOffset;
  // An RLE24 stream is refused where it ends inside a record, which only a
  // walk to its end can tell, and a stream that ends itself ends where the
  // walk finds its end record: walked once first, without a change.
  if (layout.format == BMPPixelFormat::kRLE24 || layout.walkToEnd) {
    status = WalkWholeStream(input + pixelsAt, &layout);
    if (status != Status::kOk) return status;
  }
  // No larger than the input, which BMPParseHeaders made sure of.
  const size_t total = static_cast<size_t>(layout.outputBytes);
  if (total > outputCapacity) {
    if (outputSize) *outputSize = total;
    return Status::kBadArgument;
  }
  const size_t pixelsEnd = pixelsAt + layout.pixelBytes;
  if (stop.IsSet()) return Status::kStopped;

  // Nothing can be refused from here on; only a stop ends it early.
  CopyIn(output, input, pixelsAt);
  if (BMPRewritesFileSize(layout, total)) {
    BMPPut32(output + kBfSizeOffset, static_cast<uint32_t>(total));
  }
  if (BMPRewritesSizeImage(layout)) BMPPut32(output + kSizeImageOffset, layout.pixelBytes);
  if (layout.format == BMPPixelFormat::kIndexed) {
    CharcoalColourTable(output + layout.colourTableOffset, layout.colourCount,
                        layout.colourEntryBytes);
  }
  if (layout.format == BMPPixelFormat::kRLE24) {
    RleWalker walker;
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
    const size_t rows = RowsPerPiece(static_cast<uint64_t>(layout.rowStride));
    const size_t pieces = (static_cast<size_t>(height) + rows - 1) / rows;
    status = RunPieces(ThreadsFor(ThreadWork::kMemory, layout.outputBytes, options.threads), pieces,
                       [&](uint64_t piece, unsigned, int*) {
                         const int32_t first = static_cast<int32_t>(piece * rows);
                         const int32_t last = static_cast<int32_t>(std::min<uint64_t>(
                             piece * rows + rows, static_cast<uint64_t>(height)));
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
  explicit PixelPiece(ZvPixelFormat format) : format_(format), channels_(ChannelsOf(format)) {}

  void Apply(uint8_t* p, uint32_t count) const {
    const int32_t n = static_cast<int32_t>(count);
    switch (format_) {
      case ZV_RGB24: CharcoalRowRGB(p, p, count); return;
      case ZV_BGR24: CharcoalRows24(p, p, n, 1, 3 * n); return;
      case ZV_BGRA32:
      case ZV_RGBA32:
      case ZV_ARGB32:
      case ZV_ABGR32: CharcoalRows32(p, p, n, 1, 4 * n, channels_); return;
      case ZV_GRAY8: CharcoalGray(p, p, count); return;
      default: return;
    }
  }

 private:
  ZvPixelFormat format_;
  ByteChannels channels_;
};

}  // namespace

Status CharcoalPixelRows(void* pixels, uint32_t width, uint32_t height, ptrdiff_t stride,
                         ZvPixelFormat format, const CallOptions& options) {
  const StopFlag stop = options.stop;
  const int bytes = BytesOf(format);
  if (bytes == 0 || !pixels) return Status::kBadArgument;
  if (width == 0 || height == 0) return Status::kOk;
  const uint64_t rowBytes = uint64_t{width} * static_cast<uint64_t>(bytes);
  const uint64_t step = stride < 0 ? 0 - static_cast<uint64_t>(stride)
                                   : static_cast<uint64_t>(stride);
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
  const size_t perPiece = RowsPerPiece(rowBytes);
  const size_t pieces = static_cast<size_t>((uint64_t{height} + perPiece - 1) / perPiece);
  return RunPieces(
      ThreadsFor(ThreadWork::kMemory, rowBytes * height, options.threads), pieces,
      [&](uint64_t part, unsigned, int*) {
        const uint32_t from = static_cast<uint32_t>(part * perPiece);
        const uint32_t to =
            static_cast<uint32_t>(std::min<uint64_t>(uint64_t{from} + perPiece, height));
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
