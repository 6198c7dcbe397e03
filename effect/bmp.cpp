#include "bmp.h"

#include <cstdint>
#include <cstring>
#include <limits>
#include <new>

#include "file.h"

namespace zelvane {
namespace {

uint16_t Get16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
uint32_t Get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
int32_t GetSigned32(const uint8_t* p) {
  uint32_t u = Get32(p);
  int32_t s;
  std::memcpy(&s, &u, sizeof s);  // two's complement, without relying on casts
  return s;
}
void Put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}
void PutSigned32(uint8_t* p, int32_t v) {
  uint32_t u;
  std::memcpy(&u, &v, sizeof u);
  Put32(p, u);
}

Status AllocateImageBytes(BMPImage* image) {
  uint64_t count = uint64_t{image->fileHeader.bfOffBits} + image->pixelBytes;
  if (count > std::numeric_limits<size_t>::max()) return Status::kOutOfMemory;
  // Not value-initialised: every byte is about to be overwritten by the read.
  image->bytes.reset(new (std::nothrow) uint8_t[static_cast<size_t>(count)]);
  if (!image->bytes) return Status::kOutOfMemory;
  image->byteCount = static_cast<size_t>(count);
  image->pixels = image->bytes.get() + image->fileHeader.bfOffBits;
  return Status::kOk;
}

}  // namespace

int64_t BMPRowStride(int64_t width, int64_t bitCount) {
  return ((width * bitCount + 31) / 32) * 4;
}

Status BMPParseHeaders(const uint8_t* head, uint64_t fileSize, BMPImage* image) {
  BITMAPFILEHEADER& fh = image->fileHeader;
  fh.bfType = Get16(head + 0);
  fh.bfSize = Get32(head + 2);
  fh.bfReserved1 = Get16(head + 6);
  fh.bfReserved2 = Get16(head + 8);
  fh.bfOffBits = Get32(head + 10);

  const uint8_t* info = head + kFileHeaderBytes;
  BITMAPINFOHEADER& ih = image->infoHeader;
  ih.biSize = Get32(info + 0);
  ih.biWidth = GetSigned32(info + 4);
  ih.biHeight = GetSigned32(info + 8);
  ih.biPlanes = Get16(info + 12);
  ih.biBitCount = Get16(info + 14);
  ih.biCompression = Get32(info + 16);
  ih.biSizeImage = Get32(info + 20);
  ih.biXPelsPerMeter = GetSigned32(info + 24);
  ih.biYPelsPerMeter = GetSigned32(info + 28);
  ih.biClrUsed = Get32(info + 32);
  ih.biClrImportant = Get32(info + 36);

  if (fh.bfType != kBMPSignature) return Status::kNotBMP;
  if (ih.biSize < kInfoHeaderBytes) return Status::kHeaderSize;
  if (ih.biBitCount != 24) return Status::kBitCount;
  if (ih.biCompression != kBI_RGB) return Status::kCompression;
  // The most negative value has no 32-bit absolute value.
  constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
  if (ih.biWidth == kMin || ih.biHeight == kMin) return Status::kDimensions;

  const int32_t width = ih.biWidth < 0 ? -ih.biWidth : ih.biWidth;
  const int32_t height = ih.biHeight < 0 ? -ih.biHeight : ih.biHeight;
  // Rows are addressed with 32-bit strides and the pixel array's size is a
  // 32-bit header field (biSizeImage): larger images cannot be described.
  const int64_t stride = BMPRowStride(width, ih.biBitCount);
  if (stride > std::numeric_limits<int32_t>::max()) return Status::kTooLarge;
  const uint64_t pixelBytes = static_cast<uint64_t>(stride) * static_cast<uint64_t>(height);
  if (pixelBytes > std::numeric_limits<uint32_t>::max()) return Status::kTooLarge;
  // Pixels that started inside the headers would overwrite them on output.
  if (fh.bfOffBits < kFileHeaderBytes + uint64_t{ih.biSize}) return Status::kPixelOffset;
  if (fileSize < uint64_t{fh.bfOffBits} + pixelBytes) return Status::kTruncated;

  image->width = width;
  image->height = height;
  image->rowStride = static_cast<int32_t>(stride);
  image->pixelBytes = static_cast<uint32_t>(pixelBytes);
  ih.biSizeImage = image->pixelBytes;
  return Status::kOk;
}

void BMPEncodeHeaders(BMPImage* image) {
  uint8_t* head = image->bytes.get();
  const BITMAPFILEHEADER& fh = image->fileHeader;
  Put16(head + 0, fh.bfType);
  Put32(head + 2, fh.bfSize);
  Put16(head + 6, fh.bfReserved1);
  Put16(head + 8, fh.bfReserved2);
  Put32(head + 10, fh.bfOffBits);

  uint8_t* info = head + kFileHeaderBytes;
  const BITMAPINFOHEADER& ih = image->infoHeader;
  Put32(info + 0, ih.biSize);
  PutSigned32(info + 4, ih.biWidth);
  PutSigned32(info + 8, ih.biHeight);
  Put16(info + 12, ih.biPlanes);
  Put16(info + 14, ih.biBitCount);
  Put32(info + 16, ih.biCompression);
  Put32(info + 20, ih.biSizeImage);
  PutSigned32(info + 24, ih.biXPelsPerMeter);
  PutSigned32(info + 28, ih.biYPelsPerMeter);
  Put32(info + 32, ih.biClrUsed);
  Put32(info + 36, ih.biClrImportant);
}

Status BMPDecodeImage(const uint8_t* data, size_t size, BMPImage* image) {
  if (size < kHeaderBytes) return Status::kTruncated;
  Status status = BMPParseHeaders(data, size, image);
  if (status != Status::kOk) return status;
  status = AllocateImageBytes(image);
  if (status != Status::kOk) return status;
  std::memcpy(image->bytes.get(), data, image->byteCount);
  return Status::kOk;
}

Status BMPReadImage(const char* path, BMPImage* image, int* osError) {
  int ignored = 0;
  int& err = osError ? *osError : ignored;
  if (!path) return Status::kInputPathMissing;

  platform::InputFile file;
  switch (platform::OpenInputFile(path, &file, &err)) {
    case platform::OpenInputResult::kOk: break;
    case platform::OpenInputResult::kFailed: return Status::kInputOpen;
    case platform::OpenInputResult::kNotRegular: return Status::kInputNotRegular;
  }

  auto readFailure = [&err] { return err == 0 ? Status::kTruncated : Status::kReadError; };
  Status status = Status::kOk;
  uint8_t head[kHeaderBytes];
  if (file.size < kHeaderBytes) {
    status = Status::kTruncated;
  } else if (!platform::ReadInputFile(&file, head, kHeaderBytes, &err)) {
    status = readFailure();
  } else if ((status = BMPParseHeaders(head, file.size, image)) == Status::kOk &&
             (status = AllocateImageBytes(image)) == Status::kOk) {
    std::memcpy(image->bytes.get(), head, kHeaderBytes);
    if (!platform::ReadInputFile(&file, image->bytes.get() + kHeaderBytes,
                                 image->byteCount - kHeaderBytes, &err)) {
      status = readFailure();
      image->bytes.reset();
      image->pixels = nullptr;
    }
  }
  platform::CloseInputFile(&file);
  return status;
}

Status BMPWriteImage(const char* path, BMPImage* image, int* osError) {
  int ignored = 0;
  int& err = osError ? *osError : ignored;
  if (!path) return Status::kOutputPathMissing;

  BMPEncodeHeaders(image);
  platform::OutputFile file;
  if (!platform::CreateOutputFile(path, &file, &err)) return Status::kOutputOpen;
  if (!platform::WriteOutputFile(&file, image->bytes.get(), image->byteCount, &err)) {
    platform::DiscardOutputFile(&file);
    return Status::kWriteError;
  }
  if (!platform::CommitOutputFile(&file, &err)) return Status::kWriteError;
  return Status::kOk;
}

}  // namespace zelvane
