#include "status.h"

namespace zelvane {

const char* StatusText(Status status) {
  switch (status) {
    case Status::kOk: return "success";
    case Status::kInputPathMissing: return "no input path given";
    case Status::kInputPathEncoding:
      return "path cannot be represented in the system's narrow encoding";
    case Status::kInputOpen: return "cannot open";
    case Status::kInputNotRegular: return "not a regular file";
    case Status::kNotBMP: return "not a BMP file (no \"BM\" signature)";
    case Status::kHeaderSize: return "info header is shorter than 40 bytes";
    case Status::kBitCount: return "only 24 bits per pixel are supported";
    case Status::kCompression: return "compressed pixel arrays are not supported";
    case Status::kDimensions: return "width or height is out of range";
    case Status::kTooLarge: return "pixel array is larger than 4 GiB";
    case Status::kPixelOffset: return "pixel array offset lies inside the headers";
    case Status::kTruncated: return "file is shorter than its headers say";
    case Status::kReadError: return "read error";
    case Status::kOutOfMemory: return "out of memory";
    case Status::kOutputPathMissing: return "no output path given";
    case Status::kOutputPathEncoding:
      return "path cannot be represented in the system's narrow encoding";
    case Status::kOutputOpen: return "cannot create";
    case Status::kWriteError: return "write failed";
  }
  return "unknown error";
}

const char* StatusMessage(Status status) {
  switch (status) {
    case Status::kOk:
      return "Charcoal effect applied and saved to output.bmp\n";
    case Status::kInputPathMissing:
    case Status::kInputPathEncoding:
    case Status::kInputOpen:
    case Status::kInputNotRegular:
      return "Failed to open input file.\n";
    case Status::kNotBMP:
    case Status::kHeaderSize:
    case Status::kBitCount:
    case Status::kCompression:
    case Status::kDimensions:
    case Status::kTooLarge:
    case Status::kPixelOffset:
      return "Input file is not a supported BMP.\n";
    case Status::kTruncated:
    case Status::kReadError:
    case Status::kOutOfMemory:
      return "Failed to read input file.\n";
    case Status::kOutputPathMissing:
    case Status::kOutputPathEncoding:
    case Status::kOutputOpen:
      return "Failed to open output file.\n";
    case Status::kWriteError:
      return "Failed to write output file.\n";
  }
  return "Failed to read input file.\n";
}

StatusSubject StatusSubjectOf(Status status) {
  switch (status) {
    case Status::kOk: return StatusSubject::kNone;
    case Status::kOutputPathMissing:
    case Status::kOutputPathEncoding:
    case Status::kOutputOpen:
    case Status::kWriteError:
      return StatusSubject::kOutput;
    default: return StatusSubject::kInput;
  }
}

}  // namespace zelvane
