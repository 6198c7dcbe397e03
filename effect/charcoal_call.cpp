#include "charcoal_call.h"

#include <cerrno>
#include <new>

#include "charcoal.h"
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

void CharcoalImage(BMPImage* image) {
  CharcoalPixels(image->pixels, image->width, image->height, image->rowStride);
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
