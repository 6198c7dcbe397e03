// BMP headers and the layout they describe. Checking the headers is all the
// reading the format needs: the pixels are then transformed where they lie,
// as they stream past (charcoal_stream.h), so nothing here holds a picture.
#ifndef ZELVANE_EFFECT_BMP_H
#define ZELVANE_EFFECT_BMP_H

#include <cstddef>
#include <cstdint>

#include "status.h"

namespace zelvane {

// Field names follow the published format. Fields are decoded from and
// encoded to little-endian bytes one by one, so no packing is needed.
struct BITMAPFILEHEADER {
  uint16_t bfType;
  uint32_t bfSize;
  uint16_t bfReserved1;
  uint16_t bfReserved2;
  uint32_t bfOffBits;
};

struct BITMAPINFOHEADER {
  uint32_t biSize;
  int32_t biWidth;
  int32_t biHeight;
  uint16_t biPlanes;
  uint16_t biBitCount;
  uint32_t biCompression;
  uint32_t biSizeImage;
  int32_t biXPelsPerMeter;
  int32_t biYPelsPerMeter;
  uint32_t biClrUsed;
  uint32_t biClrImportant;
};

constexpr size_t kFileHeaderBytes = 14;
constexpr size_t kInfoHeaderBytes = 40;
constexpr size_t kHeaderBytes = kFileHeaderBytes + kInfoHeaderBytes;  // 54
// The OS/2 (and Windows 2) BITMAPCOREHEADER: 16-bit unsigned width and
// height, planes, bit count; no compression, 3-byte colour-table entries.
constexpr size_t kCoreHeaderBytes = 12;
// The largest info header whose fields are read (BITMAPV5HEADER), with the
// file header: every byte BMPParseHeaders looks at lies before this.
constexpr size_t kV5HeaderBytes = 124;
constexpr size_t kMaxHeadBytes = kFileHeaderBytes + kV5HeaderBytes;  // 138
constexpr uint16_t kBMPSignature = 0x4D42;                           // "BM"
constexpr uint32_t kBI_RGB = 0;
constexpr uint32_t kBI_RLE8 = 1;
constexpr uint32_t kBI_RLE4 = 2;
constexpr uint32_t kBI_BITFIELDS = 3;

// How the file stores its colours, which decides where the effect applies.
enum class BMPPixelFormat {
  kBGR24,     // 3 bytes a pixel: blue, green, red
  kIndexed,   // 1, 2, 4 or 8-bit indices, plain or RLE, into the colour table
  kBGR32,     // 4 bytes a pixel; blue, green and red each a whole byte
  kMasked16,  // 2 bytes a pixel; each channel a bit field of 1 to 8 bits
};

struct BMPLayout {
  // A 12-byte header is held here too, with biSize 12, biCompression BI_RGB
  // and the fields it lacks 0.
  BITMAPFILEHEADER fileHeader{};
  BITMAPINFOHEADER infoHeader{};  // biSizeImage == pixelBytes (not for 12 bytes)
  int32_t width = 0;              // |biWidth|
  int32_t height = 0;             // |biHeight|
  int32_t rowStride = 0;          // bytes per row, a multiple of 4; 0 for RLE
  uint32_t pixelBytes = 0;        // rowStride * height, or the RLE stream's size
  // The output is the input's first outputBytes bytes, transformed:
  // bfOffBits + pixelBytes, or the end of a profile kept after the pixels.
  uint64_t outputBytes = 0;

  BMPPixelFormat format = BMPPixelFormat::kBGR24;
  // kIndexed: the colour table, before the pixels. Each entry starts with
  // blue, green, red; a fourth byte, if any, is kept.
  uint32_t colourTableOffset = 0;
  uint32_t colourCount = 0;
  uint32_t colourEntryBytes = 0;  // 4, or 3 after a 12-byte header
  // kBGR32 and kMasked16: the channels' bits in a little-endian pixel.
  uint32_t redMask = 0;
  uint32_t greenMask = 0;
  uint32_t blueMask = 0;
};

// The bits of one row rounded up to whole 32-bit words, in bytes. Computed
// in 64 bits so that any header's width and bit count give the true value;
// callers decide whether it fits.
int64_t BMPRowStride(int64_t width, int64_t bitCount);

// Where biSizeImage lies in the file (not in a 12-byte header), the one
// field the output changes: an uncompressed image's is set to the size of
// its pixel array.
constexpr size_t kSizeImageOffset = kFileHeaderBytes + 20;

// Decodes and checks the headers at `head`, the first `headSize` bytes of a
// file of `fileSize` bytes (headSize: the smaller of fileSize and
// kMaxHeadBytes; no byte past it is read; fileSize may be UINT64_MAX for a
// stream whose length is not known ahead), and fills in `layout`.
// Allocates nothing; every refusal of the file's content happens here.
Status BMPParseHeaders(const uint8_t* head, size_t headSize, uint64_t fileSize,
                       BMPLayout* layout);

}  // namespace zelvane

#endif
