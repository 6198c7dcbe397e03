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
    case Status::kHeaderSize: return "info header is neither 12 nor at least 16 bytes long";
    case Status::kHeaderField: return "info header ends inside a field";
    case Status::kBitCount: return "bits per pixel are not 1, 2, 4, 8, 16, 24 or 32";
    case Status::kCoreBitCount:
      return "a 12-byte info header allows only 1, 2, 4, 8 or 24 bits per pixel";
    case Status::kCompression: return "compression method is not supported";
    case Status::kCompressionBitCount:
      return "compression method does not fit the bits per pixel";
    case Status::kCompressedSize: return "compressed pixel array has no size";
    case Status::kCompressedRun: return "a run of the compressed pixel array goes past its size";
    case Status::kDimensions: return "width or height is out of range";
    case Status::kTooLarge: return "pixel array is larger than 4 GiB";
    case Status::kPixelOffset: return "pixel array offset lies inside the headers";
    case Status::kMaskShape: return "a colour mask is empty or not contiguous";
    case Status::kMaskRange: return "a colour mask has bits outside the pixel";
    case Status::kMaskOverlap: return "colour masks overlap";
    case Status::kColourTable: return "no whole colour-table entry before the pixel array";
    case Status::kProfile: return "colour profile overlaps the pixel array";
    case Status::kTruncated: return "file is shorter than its headers say";
    case Status::kStreamEnded: return "unexpected end of file";
    case Status::kReadError: return "read error";
    case Status::kOutOfMemory: return "out of memory";
    case Status::kOutputPathMissing: return "no output path given";
    case Status::kOutputPathEncoding:
      return "path cannot be represented in the system's narrow encoding";
    case Status::kOutputOpen: return "cannot create";
    case Status::kWriteError: return "write failed";
    case Status::kStopped: return "stopped";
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
    case Status::kHeaderField:
    case Status::kBitCount:
    case Status::kCoreBitCount:
    case Status::kCompression:
    case Status::kCompressionBitCount:
    case Status::kCompressedSize:
    case Status::kCompressedRun:
    case Status::kDimensions:
    case Status::kTooLarge:
    case Status::kPixelOffset:
    case Status::kMaskShape:
    case Status::kMaskRange:
    case Status::kMaskOverlap:
    case Status::kColourTable:
    case Status::kProfile:
      return "Input file is not a supported BMP.\n";
    case Status::kTruncated:
    case Status::kStreamEnded:
    case Status::kReadError:
    case Status::kOutOfMemory:
      return "Failed to read input file.\n";
    case Status::kOutputPathMissing:
    case Status::kOutputPathEncoding:
    case Status::kOutputOpen:
      return "Failed to open output file.\n";
    case Status::kWriteError:
    case Status::kStopped:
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
    case Status::kStopped:
      return StatusSubject::kOutput;
    default: return StatusSubject::kInput;
  }
}

}  // namespace zelvane
