// One code per fault the charcoal call can meet, so that the tool, the tests
// and the fuzzer can tell faults apart while BMPCharcoal keeps to its few
// fixed messages.
#ifndef ZELVANE_EFFECT_STATUS_H
#define ZELVANE_EFFECT_STATUS_H

#include <cstddef>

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

  // Given up when the caller asked it to stop (the tool, on a signal);
  // nothing was committed. BMPCharcoal never asks. Stays last: kStatusRows
  // below is checked to end here.
  kStopped,
};

// Which of the two paths a failure concerns, for diagnostics.
enum class StatusSubject { kNone, kInput, kOutput };

// What is said of each status: the tool's subject, BMPCharcoal's fixed line
// (newline included) and a short lower-case reason, e.g. "pixel array offset
// lies inside the headers".
struct StatusRow {
  Status status;
  StatusSubject subject;
  const char* message;
  const char* reason;
};

namespace status_lines {
constexpr const char kApplied[] = "Charcoal effect applied and saved to output.bmp\n";
constexpr const char kOpenInput[] = "Failed to open input file.\n";
constexpr const char kUnsupported[] = "Input file is not a supported BMP.\n";
constexpr const char kReadInput[] = "Failed to read input file.\n";
constexpr const char kOpenOutput[] = "Failed to open output file.\n";
constexpr const char kWriteOutput[] = "Failed to write output file.\n";
constexpr const char kNotNarrow[] = "path cannot be represented in the system's narrow encoding";
}  // namespace status_lines

// One row per status, in the enum's order, so that a status is its own index.
inline constexpr StatusRow kStatusRows[] = {
    {Status::kOk, StatusSubject::kNone, status_lines::kApplied, "success"},

    {Status::kInputPathMissing, StatusSubject::kInput, status_lines::kOpenInput,
     "no input path given"},
    {Status::kInputPathEncoding, StatusSubject::kInput, status_lines::kOpenInput,
     status_lines::kNotNarrow},
    {Status::kInputOpen, StatusSubject::kInput, status_lines::kOpenInput, "cannot open"},
    {Status::kInputNotRegular, StatusSubject::kInput, status_lines::kOpenInput,
     "not a regular file"},

    {Status::kNotBMP, StatusSubject::kInput, status_lines::kUnsupported,
     "not a BMP file (no \"BM\" signature)"},
    {Status::kHeaderSize, StatusSubject::kInput, status_lines::kUnsupported,
     "info header is neither 12 nor at least 16 bytes long"},
    {Status::kHeaderField, StatusSubject::kInput, status_lines::kUnsupported,
     "info header ends inside a field"},
    {Status::kBitCount, StatusSubject::kInput, status_lines::kUnsupported,
     "bits per pixel are not 1, 2, 4, 8, 16, 24 or 32"},
    {Status::kCoreBitCount, StatusSubject::kInput, status_lines::kUnsupported,
     "a 12-byte info header allows only 1, 2, 4, 8 or 24 bits per pixel"},
    {Status::kCompression, StatusSubject::kInput, status_lines::kUnsupported,
     "compression method is not supported"},
    {Status::kCompressionBitCount, StatusSubject::kInput, status_lines::kUnsupported,
     "compression method does not fit the bits per pixel"},
    {Status::kCompressedSize, StatusSubject::kInput, status_lines::kUnsupported,
     "compressed pixel array is empty"},
    {Status::kCompressedRun, StatusSubject::kInput, status_lines::kUnsupported,
     "a run of the compressed pixel array goes past its size"},
    {Status::kDimensions, StatusSubject::kInput, status_lines::kUnsupported,
     "width or height is out of range"},
    {Status::kTooLarge, StatusSubject::kInput, status_lines::kUnsupported,
     "pixel array is larger than 4 GiB"},
    {Status::kPixelOffset, StatusSubject::kInput, status_lines::kUnsupported,
     "pixel array offset lies inside the headers"},
    {Status::kMaskShape, StatusSubject::kInput, status_lines::kUnsupported,
     "a colour mask is empty or not contiguous"},
    {Status::kMaskRange, StatusSubject::kInput, status_lines::kUnsupported,
     "a colour mask has bits outside the pixel"},
    {Status::kMaskOverlap, StatusSubject::kInput, status_lines::kUnsupported,
     "colour masks overlap"},
    {Status::kColourTable, StatusSubject::kInput, status_lines::kUnsupported,
     "no whole colour-table entry before the pixel array"},
    {Status::kProfile, StatusSubject::kInput, status_lines::kUnsupported,
     "colour profile overlaps the pixel array"},

    {Status::kTruncated, StatusSubject::kInput, status_lines::kReadInput,
     "file is shorter than its headers say"},
    {Status::kStreamEnded, StatusSubject::kInput, status_lines::kReadInput,
     "unexpected end of file"},
    {Status::kReadError, StatusSubject::kInput, status_lines::kReadInput, "read error"},
    {Status::kOutOfMemory, StatusSubject::kInput, status_lines::kReadInput, "out of memory"},

    {Status::kOutputPathMissing, StatusSubject::kOutput, status_lines::kOpenOutput,
     "no output path given"},
    {Status::kOutputPathEncoding, StatusSubject::kOutput, status_lines::kOpenOutput,
     status_lines::kNotNarrow},
    {Status::kOutputOpen, StatusSubject::kOutput, status_lines::kOpenOutput, "cannot create"},

    {Status::kWriteError, StatusSubject::kOutput, status_lines::kWriteOutput, "write failed"},
    {Status::kStopped, StatusSubject::kOutput, status_lines::kWriteOutput, "stopped"},
};

constexpr bool StatusRowsFollowTheEnum() {
  size_t index = 0;
  for (const StatusRow& row : kStatusRows) {
    if (static_cast<size_t>(row.status) != index++) return false;
  }
  return index == static_cast<size_t>(Status::kStopped) + 1;
}
static_assert(StatusRowsFollowTheEnum(), "kStatusRows: one row per status, in the enum's order");

// The columns of a status's row.
const char* StatusText(Status status);
const char* StatusMessage(Status status);
StatusSubject StatusSubjectOf(Status status);

}  // namespace zelvane

#endif
