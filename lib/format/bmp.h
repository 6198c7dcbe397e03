// BMP headers and the layout they describe. Checking the headers is all the
// reading the format needs: the pixels are then transformed where they lie,
// as they stream past (charcoal_stream.h), so nothing here holds a picture.
#ifndef ZELVANE_LIB_FORMAT_BMP_H
#define ZELVANE_LIB_FORMAT_BMP_H

#include <cstddef>
#include <cstdint>

#include "lib/format/status.h"
#include "platform/stream_size.h"

namespace zelvane {

constexpr size_t kFileHeaderBytes = 14;
// The largest info header whose fields are read (BITMAPV5HEADER), with the
// file header: every byte BMPParseHeaders looks at lies before this.
constexpr size_t kV5HeaderBytes = 124;
constexpr size_t kMaxHeadBytes = kFileHeaderBytes + kV5HeaderBytes;  // 138
// No compression (the other methods are bmp.cpp's alone).
constexpr uint32_t kBI_RGB = 0;

// How the file stores its colours, which decides where the effect applies.
enum class BMPPixelFormat {
  kBGR24,     // 3 bytes a pixel: blue, green, red
  kIndexed,   // 1, 2, 4 or 8-bit indices, plain or RLE, into the colour table
  kBGR32,     // 4 bytes a pixel; blue, green and red each a whole byte
  kMasked16,  // 2 bytes a pixel; each channel a bit field of 1 to 16 bits
  kMasked32,  // 4 bytes a pixel; bit fields that are not all whole bytes
  kRLE24,     // an OS/2 RLE24 stream, its colours 3-byte triplets inside it
};

// How a compressed pixel array is coded; kNone for rows of pixels.
enum class BMPStream { kNone, kRLE8, kRLE4, kRLE24, kHuffman1D };

struct BMPLayout {
  uint32_t fileSize = 0;     // bfSize as read
  uint32_t pixelOffset = 0;  // bfOffBits: where the pixel array starts
  uint32_t infoSize = 0;     // biSize: 12, or 16 and up
  int32_t width = 0;         // |biWidth|
  int32_t height = 0;        // |biHeight|
  // RLE8, RLE4, RLE24 or Huffman 1D: a stream kept as it is; kNone for rows.
  BMPStream stream = BMPStream::kNone;
  int32_t rowStride = 0;    // bytes per row, a multiple of 4; 0 when compressed
  uint32_t pixelBytes = 0;  // rowStride * height, or the compressed stream's size
  // The output is the input's first outputBytes bytes, transformed:
  // bfOffBits + pixelBytes, or the end of a profile kept after the pixels.
  uint64_t outputBytes = 0;
  // A compressed stream whose size neither the header nor the file's length
  // gives (biSizeImage 0, read from a pipe): it runs to the end of the
  // input, which then ends the picture, or to pixelBytes, whichever is
  // first; outputBytes is only a bound.
  bool streamToEnd = false;
  // An RLE stream of no stated size, which ends itself: it ends with its
  // end-of-picture record, or where none comes, at pixelBytes (the input's
  // end, or a profile stored after it), and bfSize is no bound on it.
  // Until a walk has found that end (BMPEndStreamAt), pixelBytes is only a
  // bound, and so is outputBytes unless a profile is kept after the stream.
  bool walkToEnd = false;
  // An RLE24 stream behind a header that may as well be Windows's, whose
  // compression 4 is an embedded JPEG: one that opens as a JPEG or a PNG
  // (BMPStreamIsEmbeddedImage) is that, not RLE24.
  bool mayBeEmbeddedImage = false;

  BMPPixelFormat format = BMPPixelFormat::kBGR24;
  // kIndexed: the colour table, before the pixels: the whole entries stored
  // there, at most biClrUsed (2^bits when 0). Each entry starts with blue,
  // green, red; a fourth byte, if any, is kept.
  uint32_t colourTableOffset = 0;
  uint32_t colourCount = 0;
  uint32_t colourEntryBytes = 0;  // 4, or 3 after a 12-byte header
  // kBGR32, kMasked16 and kMasked32: the channels' bits in a little-endian
  // pixel.
  uint32_t redMask = 0;
  uint32_t greenMask = 0;
  uint32_t blueMask = 0;
};

// Stores a little-endian 32-bit header field.
inline void BMPPut32(uint8_t* field, uint32_t value) {
  for (int i = 0; i < 4; ++i) field[i] = static_cast<uint8_t>(value >> (8 * i));
}

// The bits of one row rounded up to whole 32-bit words, in bytes. Computed
// in 64 bits so that any header's width and bit count give the true value;
// callers decide whether it fits.
int64_t BMPRowStride(int64_t width, int64_t bitCount);

// Where biSizeImage lies in the file, the one field the output changes: the
// copied headers of an uncompressed image get pixelBytes there, which may
// differ from what the file stated; a compressed one keeps its own, 0 too. A header of fewer than 24 bytes (12, or
// a short OS/2 2.x one) has no such field.
constexpr size_t kBiSizeImage = 20;  // within the info header
constexpr size_t kSizeImageOffset = kFileHeaderBytes + kBiSizeImage;
constexpr bool BMPHasSizeImage(uint32_t infoSize) { return infoSize >= kBiSizeImage + 4; }
// Whether the output gets a biSizeImage of its own: an uncompressed image's.
inline bool BMPRewritesSizeImage(const BMPLayout& layout) {
  return layout.stream == BMPStream::kNone && BMPHasSizeImage(layout.infoSize);
}

// Where bfSize lies. A header must not claim bytes its file lacks: an
// output shorter than the bfSize read (the input ran on past the picture,
// or the padding readers allow was dropped) gets its own length there;
// every other bfSize, a smaller or odd one too, is written back as read.
constexpr size_t kBfSizeOffset = 2;
inline bool BMPRewritesFileSize(const BMPLayout& layout, uint64_t outputBytes) {
  return layout.fileSize > outputBytes;
}

// Whether the output's length is known before it is written: not for a
// stream that runs to the end of an input of unknown length, nor for one
// that ends itself where nothing is kept after it, until it is walked.
inline bool BMPOutputLengthKnown(const BMPLayout& layout) {
  return !layout.streamToEnd &&
         !(layout.walkToEnd &&
           layout.outputBytes == uint64_t{layout.pixelOffset} + layout.pixelBytes);
}

// Where the walk of a walkToEnd stream found it to end: `pixelBytes` from
// the pixel offset (at most the bound it had). The output then ends with
// it, unless a profile is kept after it.
void BMPEndStreamAt(BMPLayout* layout, uint32_t pixelBytes);

// Bytes of a stream's start that BMPStreamIsEmbeddedImage looks at.
constexpr size_t kEmbeddedSignatureBytes = 8;
// Whether the first `size` bytes of a pixel array (up to
// kEmbeddedSignatureBytes; fewer where the stream is shorter) open a JPEG
// (its start-of-image marker) or a PNG (its signature).
bool BMPStreamIsEmbeddedImage(const uint8_t* stream, size_t size);

// Decodes and checks the headers at `head`, the first `headSize` bytes of a
// file of `fileSize` bytes (headSize: the smaller of fileSize and
// kMaxHeadBytes; no byte past it is read; fileSize may be kUnknownSize for a
// stream whose length is not known ahead), and fills in `layout`.
// Allocates nothing; every refusal of the file's content happens here.
Status BMPParseHeaders(const uint8_t* head, size_t headSize, uint64_t fileSize, BMPLayout* layout);

}  // namespace zelvane

#endif
