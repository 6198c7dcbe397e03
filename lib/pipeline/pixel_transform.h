// The effect's pieces that know a BMP's layout: a run of whole pixels, and
// an RLE stream walked as it passes. The
// streaming pipeline (charcoal_stream.cpp) and the call on a buffer held
// whole (charcoal_buffer.cpp) both stand on them, so that they cannot
// differ by a byte.
#ifndef ZELVANE_LIB_PIPELINE_PIXEL_TRANSFORM_H
#define ZELVANE_LIB_PIPELINE_PIXEL_TRANSFORM_H

#include <cstddef>
#include <cstdint>

#include "lib/format/bmp.h"
#include "lib/kernels/charcoal_formats.h"

namespace zelvane {

// A 16-bit picture of this many pixels or more is transformed through a
// table of every pixel value's result, which costs as much to make as
// transforming 65536 pixels.
constexpr uint64_t kTable16Pixels = uint64_t{1} << 19;

// The bytes of one pixel the effect changes in the layout's rows: 0 for
// indices, where nothing changes, or a stream walked apart (RLE24).
int PixelBytes(BMPPixelFormat format);

// Whether the layout's pixels are rows of whole pixels that the effect
// changes, which parts of a buffer's worth of rows can take.
inline bool HasPixelRows(const BMPLayout& layout) {
  return PixelBytes(layout.format) != 0 && layout.rowStride > 0;
}

// The effect on a run of whole pixels of the layout's pixel array: `rows`
// rows of `width` pixels, `stride` bytes apart, read from `in` and written
// to `out` (`in` itself, or rows that do not overlap it; their padding is
// not written). Safe from several threads at once.
class PixelTransform {
 public:
  explicit PixelTransform(const BMPLayout& layout);

  int BytesPerPixel() const { return PixelBytes(layout_.format); }

  void Apply(const uint8_t* in, uint8_t* out, int32_t width, int32_t rows, int32_t stride) const;

 private:
  MaskChannels Masks() const { return {layout_.blueMask, layout_.greenMask, layout_.redMask}; }

  const BMPLayout& layout_;
  Charcoal16Table table_;  // for large 16-bit pictures
  bool useTable_ = false;
};

// The walk through an RLE stream as it streams past, a piece at a time,
// so that where it is between pieces is all it holds. A record is a count
// and what the run repeats (an encoded run: an index, two of RLE4's, or an
// RLE24 colour triplet), or 0 and an escape: end of row (0), end of bitmap
// (1), a move of two bytes (2), or n >= 3 pixels stored as they are,
// padded to an even length (an absolute run). Every RLE24 triplet is
// transformed in place once its three bytes are all in the buffer; indices,
// counts, escapes, moves and padding are kept. Where the runs lead is never
// followed: a run past a row or the last row is kept as it is.
class RleWalker {
 public:
  explicit RleWalker(BMPStream coding = BMPStream::kRLE24) : coding_(coding) {}

  // Walks [begin, end) and gives the number of bytes at its end that start
  // a triplet not yet whole, to be walked again with the bytes after them.
  size_t Walk(uint8_t* begin, uint8_t* end) { return Step<true>(begin, end); }
  // The same walk, changing nothing: what Walk would find, to refuse a
  // stream before anything of it is written.
  size_t Scan(const uint8_t* begin, const uint8_t* end) {
    return Step<false>(const_cast<uint8_t*>(begin), const_cast<uint8_t*>(end));
  }

  // The end of the bitmap has been met.
  bool Done() const { return state_ == State::kDone; }
  // The stream may end here: between two records, or after its end.
  bool MayEnd() const { return state_ == State::kRecord || state_ == State::kDone; }
  // The stream may end here without a fault of ours: RLE24 where it may
  // end, since a triplet cut short cannot be given its charcoal; RLE8 and
  // RLE4 anywhere, their indices being kept as they are, cut or not.
  bool MayStop() const { return coding_ != BMPStream::kRLE24 || MayEnd(); }
  // Once Done: the bytes of the last piece walked that follow the
  // end-of-bitmap record.
  size_t PastEnd() const { return pastEnd_; }

 private:
  enum class State { kRecord, kEscape, kTriplets, kSkip, kDone };

  template <bool kTransform>
  size_t Step(uint8_t* begin, uint8_t* end);

  // The bytes after a count of n pixels (a run's value, or an absolute
  // run), which RLE24's triplets alone need walked one by one.
  void Run(uint32_t n, bool absolute) {
    if (coding_ == BMPStream::kRLE24) {
      state_ = State::kTriplets;
      left_ = n;
      pad_ = absolute && n % 2 != 0;
      return;
    }
    uint32_t bytes = !absolute ? 1 : coding_ == BMPStream::kRLE4 ? (n + 1) / 2 : n;
    if (absolute) bytes += bytes % 2;
    Skip(bytes);
  }
  void Skip(uint32_t n) {
    state_ = State::kSkip;
    left_ = n;
    pad_ = false;
  }

  BMPStream coding_;
  State state_ = State::kRecord;
  uint32_t left_ = 0;  // triplets (kTriplets) or bytes (kSkip) still to come
  bool pad_ = false;   // a byte of padding after the triplets
  size_t pastEnd_ = 0;
};

// An RLE stream held whole at `stream` (the layout's pixelBytes of it)
// checked as the pump's walk checks it as it passes: one that opens as a
// JPEG or PNG where the header may be Windows's is refused, an RLE24 one
// that ends inside a record too; one that ends itself is ended at its
// end-of-bitmap record (BMPEndStreamAt).
Status WalkWholeStream(const uint8_t* stream, BMPLayout* layout);

}  // namespace zelvane

#endif
