// One code per fault the charcoal call can meet, so that the tool, the tests
// and the fuzzer can tell faults apart while BMPCharcoal keeps to its few
// fixed messages.
#ifndef ZELVANE_EFFECT_STATUS_H
#define ZELVANE_EFFECT_STATUS_H

namespace zelvane {

enum class Status {
  kOk = 0,

  // The input could not be opened: "Failed to open input file.\n"
  kInputPathMissing,
  kInputPathEncoding,
  kInputOpen,
  kInputNotRegular,

  // The input is not a BMP this library processes:
  // "Input file is not a supported BMP.\n"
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

  // The input could not be read whole: "Failed to read input file.\n"
  kTruncated,
  kStreamEnded,  // a stream of unknown length (a pipe) ended inside the picture
  kReadError,
  kOutOfMemory,

  // The output could not be created: "Failed to open output file.\n"
  kOutputPathMissing,
  kOutputPathEncoding,
  kOutputOpen,

  // The output could not be written whole: "Failed to write output file.\n"
  kWriteError,

  // Given up when the caller asked it to stop (the tool, on a signal);
  // nothing was committed. BMPCharcoal never asks.
  kStopped,
};

// Which of the two paths a failure concerns, for diagnostics.
enum class StatusSubject { kNone, kInput, kOutput };

// A short lower-case reason, e.g. "pixel array offset lies inside the headers".
const char* StatusText(Status status);

// The fixed line BMPCharcoal prints for this outcome, newline included.
const char* StatusMessage(Status status);

StatusSubject StatusSubjectOf(Status status);

}  // namespace zelvane

#endif
