// BMP headers, the in-memory image, and reading and writing it.
//
// The image holds the output file's bytes in one buffer: the two headers,
// whatever lies between them and the pixel array (the rest of a larger info
// header, a colour table, a gap) and the pixel array itself. The transform
// works on `pixels` in place and the writer sends the buffer out whole, so a
// call costs one read, one pass and one write.
#ifndef ZELVANE_EFFECT_BMP_H
#define ZELVANE_EFFECT_BMP_H

#include <cstddef>
#include <cstdint>
#include <memory>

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
constexpr uint16_t kBMPSignature = 0x4D42;                            // "BM"
constexpr uint32_t kBI_RGB = 0;

struct BMPImage {
  BITMAPFILEHEADER fileHeader{};
  BITMAPINFOHEADER infoHeader{};  // biSizeImage == pixelBytes
  int32_t width = 0;              // |biWidth|
  int32_t height = 0;             // |biHeight|
  int32_t rowStride = 0;          // bytes per row, a multiple of 4
  uint32_t pixelBytes = 0;        // rowStride * height
  uint8_t* pixels = nullptr;      // inside `bytes`, at bfOffBits
  std::unique_ptr<uint8_t[]> bytes;  // the file up to the end of the pixels
  size_t byteCount = 0;              // bfOffBits + pixelBytes
};

// The bits of one row rounded up to whole 32-bit words, in bytes. Computed
// in 64 bits so that any header's width and bit count give the true value;
// callers decide whether it fits.
int64_t BMPRowStride(int64_t width, int64_t bitCount);

// Decodes and checks the 54 header bytes at `head` against the size of the whole
// file, and fills in the headers and geometry of `image`. Allocates nothing;
// every refusal happens here, before any allocation.
Status BMPParseHeaders(const uint8_t* head, uint64_t fileSize, BMPImage* image);

// Writes the headers of `image` into the first 54 bytes of its buffer.
void BMPEncodeHeaders(BMPImage* image);

// In memory: parses `data` and copies the part the output keeps.
Status BMPDecodeImage(const uint8_t* data, size_t size, BMPImage* image);

// From and to files named by narrow paths. A null path is an open failure.
// *osError, if given, receives the system error of a failed operation.
Status BMPReadImage(const char* path, BMPImage* image, int* osError);
Status BMPWriteImage(const char* path, BMPImage* image, int* osError);

}  // namespace zelvane

#endif
