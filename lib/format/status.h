// One code per fault the charcoal call can meet, so that the tool, the tests
// and the fuzzer can tell faults apart while BMPCharcoal keeps to its few
// fixed messages.
#ifndef ZELVANE_LIB_FORMAT_STATUS_H
#define ZELVANE_LIB_FORMAT_STATUS_H

#include <cstddef>
#include <cstdint>

#include "zelvane.h"

namespace zelvane {

enum class Status {
  kOk = 0,

  // The input could not be opened.
  kInputPathMissing,
  kInputPathEncoding,
  kInputOpen,
  kInputNotRegular,

  // The input is not a BMP this library processes.
  kNotBMP,
  kHeaderSize,
  kHeaderField,
  kBitCount,
  kCoreBitCount,
  kCompression,
  kBitCountUnsupported,  // a bit count real files have (64) that is not taken
  kCompressionBitCount,
  kCompressedSize,
  kCompressedRun,
  kDimensions,
  kTooLarge,
  kPixelOffset,
  kMaskShape,
  kMaskRange,
  kMaskOverlap,
  kColourTable,
  kProfile,

  // The input could not be read whole.
  kTruncated,
  kStreamEnded,  // a stream of unknown length (a pipe) ended inside the picture
  kReadError,
  kOutOfMemory,

  // The output could not be created.
  kOutputPathMissing,
  kOutputPathEncoding,
  kOutputOpen,

  // The output could not be written whole.
  kWriteError,

  // The caller's arguments (of the public calls) do not fit together.
  kBadArgument,

  // Given up when the caller asked it to stop (the tool, on a signal);
  // nothing was committed. BMPCharcoal never asks. Stays last: kStatusRows
  // below is checked to end here.
  kStopped,
};

// Which of the two paths a failure concerns, for diagnostics.
enum class StatusSubject { kNone, kInput, kOutput };

// What is said of each status: the tool's subject, BMPCharcoal's fixed line
// (newline included), a short lower-case reason, e.g. "pixel array offset
// lies inside the headers", and the number the public calls return for it
// (zelvane.h), which never changes once given.
struct StatusRow {
  Status status;
  StatusSubject subject;
  const char* message;
  const char* reason;
  int32_t code;
  const char* name;  // of the code's macro, against which the header and docs/api.md are checked
};

// A row's last two columns: the public number and its macro's name.
#define ZELVANE_STATUS_CODE(code) code, #code

namespace status_lines {
constexpr const char kApplied[] = "Charcoal effect applied and saved to output.bmp\n";
constexpr const char kOpenInput[] = "Failed to open input file.\n";
constexpr const char kUnsupported[] = "Input file is not a supported BMP.\n";
constexpr const char kReadInput[] = "Failed to read input file.\n";
constexpr const char kOpenOutput[] = "Failed to open output file.\n";
constexpr const char kWriteOutput[] = "Failed to write output file.\n";
}  // namespace status_lines

// One row per status, in the enum's order, so that a status is its own index.
inline constexpr StatusRow kStatusRows[] = {
    {Status::kOk, StatusSubject::kNone, status_lines::kApplied, "success",
     ZELVANE_STATUS_CODE(ZV_OK)},

    {Status::kInputPathMissing, StatusSubject::kInput, status_lines::kOpenInput,
     "no input path given", ZELVANE_STATUS_CODE(ZV_INPUT_PATH_MISSING)},
    {Status::kInputPathEncoding, StatusSubject::kInput, status_lines::kOpenInput,
     "input path is not valid UTF-8 or UTF-16, or has no name in the system's encoding",
     ZELVANE_STATUS_CODE(ZV_INPUT_PATH_ENCODING)},
    {Status::kInputOpen, StatusSubject::kInput, status_lines::kOpenInput, "cannot open",
     ZELVANE_STATUS_CODE(ZV_INPUT_OPEN)},
    {Status::kInputNotRegular, StatusSubject::kInput, status_lines::kOpenInput,
     "not a regular file", ZELVANE_STATUS_CODE(ZV_INPUT_NOT_REGULAR)},

    {Status::kNotBMP, StatusSubject::kInput, status_lines::kUnsupported,
     "not a BMP file (no \"BM\" signature)", ZELVANE_STATUS_CODE(ZV_NOT_BMP)},
    {Status::kHeaderSize, StatusSubject::kInput, status_lines::kUnsupported,
     "info header is neither 12 nor at least 16 bytes long", ZELVANE_STATUS_CODE(ZV_HEADER_SIZE)},
    {Status::kHeaderField, StatusSubject::kInput, status_lines::kUnsupported,
     "info header ends inside a field", ZELVANE_STATUS_CODE(ZV_HEADER_FIELD)},
    {Status::kBitCount, StatusSubject::kInput, status_lines::kUnsupported,
     "bits per pixel are not 1, 2, 4, 8, 16, 24 or 32", ZELVANE_STATUS_CODE(ZV_BIT_COUNT)},
    {Status::kCoreBitCount, StatusSubject::kInput, status_lines::kUnsupported,
     "a 12-byte info header allows only 1, 2, 4, 8 or 24 bits per pixel",
     ZELVANE_STATUS_CODE(ZV_CORE_BIT_COUNT)},
    {Status::kCompression, StatusSubject::kInput, status_lines::kUnsupported,
     "compression method is not supported", ZELVANE_STATUS_CODE(ZV_UNSUPPORTED_COMPRESSION)},
    {Status::kBitCountUnsupported, StatusSubject::kInput, status_lines::kUnsupported,
     "bits per pixel are 64, which is not supported",
     ZELVANE_STATUS_CODE(ZV_UNSUPPORTED_BIT_COUNT)},
    {Status::kCompressionBitCount, StatusSubject::kInput, status_lines::kUnsupported,
     "compression method does not fit the bits per pixel",
     ZELVANE_STATUS_CODE(ZV_COMPRESSION_BIT_COUNT)},
    {Status::kCompressedSize, StatusSubject::kInput, status_lines::kUnsupported,
     "compressed pixel array is empty", ZELVANE_STATUS_CODE(ZV_COMPRESSED_SIZE)},
    {Status::kCompressedRun, StatusSubject::kInput, status_lines::kUnsupported,
     "a run of the compressed pixel array goes past its size",
     ZELVANE_STATUS_CODE(ZV_COMPRESSED_RUN)},
    {Status::kDimensions, StatusSubject::kInput, status_lines::kUnsupported,
     "width or height is out of range", ZELVANE_STATUS_CODE(ZV_DIMENSIONS)},
    {Status::kTooLarge, StatusSubject::kInput, status_lines::kUnsupported,
     "pixel array is larger than 4 GiB", ZELVANE_STATUS_CODE(ZV_TOO_LARGE)},
    {Status::kPixelOffset, StatusSubject::kInput, status_lines::kUnsupported,
     "pixel array offset lies inside the headers", ZELVANE_STATUS_CODE(ZV_PIXEL_OFFSET)},
    {Status::kMaskShape, StatusSubject::kInput, status_lines::kUnsupported,
     "a colour mask is empty or not contiguous", ZELVANE_STATUS_CODE(ZV_MASK_SHAPE)},
    {Status::kMaskRange, StatusSubject::kInput, status_lines::kUnsupported,
     "a colour mask has bits outside the pixel", ZELVANE_STATUS_CODE(ZV_MASK_RANGE)},
    {Status::kMaskOverlap, StatusSubject::kInput, status_lines::kUnsupported,
     "colour masks overlap", ZELVANE_STATUS_CODE(ZV_MASK_OVERLAP)},
    {Status::kColourTable, StatusSubject::kInput, status_lines::kUnsupported,
     "no whole colour-table entry before the pixel array", ZELVANE_STATUS_CODE(ZV_COLOUR_TABLE)},
    {Status::kProfile, StatusSubject::kInput, status_lines::kUnsupported,
     "colour profile overlaps the pixel array", ZELVANE_STATUS_CODE(ZV_PROFILE)},

    {Status::kTruncated, StatusSubject::kInput, status_lines::kReadInput,
     "file is shorter than its headers say", ZELVANE_STATUS_CODE(ZV_TRUNCATED)},
    {Status::kStreamEnded, StatusSubject::kInput, status_lines::kReadInput,
     "unexpected end of file", ZELVANE_STATUS_CODE(ZV_STREAM_ENDED)},
    {Status::kReadError, StatusSubject::kInput, status_lines::kReadInput, "read error",
     ZELVANE_STATUS_CODE(ZV_READ_ERROR)},
    {Status::kOutOfMemory, StatusSubject::kInput, status_lines::kReadInput, "out of memory",
     ZELVANE_STATUS_CODE(ZV_OUT_OF_MEMORY)},

    {Status::kOutputPathMissing, StatusSubject::kOutput, status_lines::kOpenOutput,
     "no output path given", ZELVANE_STATUS_CODE(ZV_OUTPUT_PATH_MISSING)},
    {Status::kOutputPathEncoding, StatusSubject::kOutput, status_lines::kOpenOutput,
     "output path is not valid UTF-8 or UTF-16, or has no name in the system's encoding",
     ZELVANE_STATUS_CODE(ZV_OUTPUT_PATH_ENCODING)},
    {Status::kOutputOpen, StatusSubject::kOutput, status_lines::kOpenOutput, "cannot create",
     ZELVANE_STATUS_CODE(ZV_OUTPUT_OPEN)},

    {Status::kWriteError, StatusSubject::kOutput, status_lines::kWriteOutput, "write failed",
     ZELVANE_STATUS_CODE(ZV_WRITE_ERROR)},
    // No call with a BMPCharcoal line can meet it.
    {Status::kBadArgument, StatusSubject::kNone, status_lines::kReadInput, "invalid argument",
     ZELVANE_STATUS_CODE(ZV_BAD_ARGUMENT)},
    {Status::kStopped, StatusSubject::kOutput, status_lines::kWriteOutput, "stopped",
     ZELVANE_STATUS_CODE(ZV_STOPPED)},
};

constexpr bool StatusRowsFollowTheEnum() {
  size_t index = 0;
  for (const StatusRow& row : kStatusRows) {
    if (static_cast<size_t>(row.status) != index++) return false;
  }
  return index == static_cast<size_t>(Status::kStopped) + 1;
}
static_assert(StatusRowsFollowTheEnum(), "kStatusRows: one row per status, in the enum's order");

// No two statuses share a public number.
constexpr bool StatusCodesAreDistinct() {
  for (const StatusRow& a : kStatusRows) {
    for (const StatusRow& b : kStatusRows) {
      if (&a != &b && a.code == b.code) return false;
    }
  }
  return true;
}
static_assert(StatusCodesAreDistinct(), "kStatusRows: one public number per status");

// The columns of a status's row.
const char* StatusText(Status status);
const char* StatusMessage(Status status);
int32_t StatusCode(Status status);
// The row whose public number is `code`, or null.
const StatusRow* StatusRowOfCode(int32_t code);

}  // namespace zelvane

#endif
