#include "charcoal_call.h"

#include <cerrno>
#include <new>

#include "charcoal.h"
#include "charcoal_formats.h"
#include "narrow.h"

namespace zelvane {

PathConversion WidePathToNarrow(const ZvWideChar* wide, std::unique_ptr<char[]>* narrow) {
  narrow->reset();
  if (!wide) return PathConversion::kNull;
  size_t capacity = platform::NarrowLength(wide);
  if (capacity == 0) return PathConversion::kNotRepresentable;
  std::unique_ptr<char[]> buffer(new (std::nothrow) char[capacity]);
  if (!buffer) return PathConversion::kOutOfMemory;
  buffer[0] = '\0';
  if (!platform::WideToNarrow(wide, buffer.get(), capacity)) {
    return PathConversion::kNotRepresentable;
  }
  *narrow = std::move(buffer);
  return PathConversion::kOk;
}

namespace {

int ByteOf(uint32_t mask) {
  int byte = 0;
  while (byte < 3 && (mask & 0xFFu) == 0) {
    mask >>= 8;
    ++byte;
  }
  return byte;
}

}  // namespace

void CharcoalImage(BMPImage* image) {
  switch (image->format) {
    case BMPPixelFormat::kBGR24:
      CharcoalPixels(image->pixels, image->width, image->height, image->rowStride);
      return;
    case BMPPixelFormat::kIndexed:
      // The indices, plain or run-length encoded, keep pointing at the same
      // entries: changing the entries changes every pixel.
      CharcoalColourTable(image->bytes.get() + image->colourTableOffset, image->colourCount,
                          image->colourEntryBytes);
      return;
    case BMPPixelFormat::kBGR32:
      CharcoalPixels32(image->pixels, image->width, image->height, image->rowStride,
                       {ByteOf(image->blueMask), ByteOf(image->greenMask), ByteOf(image->redMask)});
      return;
    case BMPPixelFormat::kMasked16:
      CharcoalPixels16(image->pixels, image->width, image->height, image->rowStride,
                       {static_cast<uint16_t>(image->blueMask), static_cast<uint16_t>(image->greenMask),
                        static_cast<uint16_t>(image->redMask)});
      return;
  }
}

namespace {

// What a failed conversion means for the path it concerns: it cannot be
// opened. Out of memory is reported as the open failure it causes.
Status PathFailure(PathConversion conversion, bool input, int* err) {
  switch (conversion) {
    case PathConversion::kNull:
      return input ? Status::kInputPathMissing : Status::kOutputPathMissing;
    case PathConversion::kNotRepresentable:
      return input ? Status::kInputPathEncoding : Status::kOutputPathEncoding;
    case PathConversion::kOutOfMemory:
    case PathConversion::kOk:
      break;
  }
  *err = ENOMEM;
  return input ? Status::kInputOpen : Status::kOutputOpen;
}

}  // namespace

Status CharcoalFile(const ZvWideChar* inputPath, const ZvWideChar* outputPath,
                    int* osError) {
  int ignored = 0;
  int& err = osError ? *osError : ignored;
  err = 0;

  std::unique_ptr<char[]> narrow;
  PathConversion conversion = WidePathToNarrow(inputPath, &narrow);
  if (conversion != PathConversion::kOk) return PathFailure(conversion, true, &err);

  BMPImage image;
  Status status = BMPReadImage(narrow.get(), &image, &err);
  if (status != Status::kOk) return status;

  CharcoalImage(&image);

  // Converted only now, after the input is closed, so that both paths may
  // name the same file.
  conversion = WidePathToNarrow(outputPath, &narrow);
  if (conversion != PathConversion::kOk) return PathFailure(conversion, false, &err);
  return BMPWriteImage(narrow.get(), &image, &err);
}

Status CharcoalMemory(const uint8_t* data, size_t size, BMPImage* image) {
  Status status = BMPDecodeImage(data, size, image);
  if (status != Status::kOk) return status;
  CharcoalImage(image);
  BMPEncodeHeaders(image);
  return Status::kOk;
}

}  // namespace zelvane
