// The charcoal call on named files (and the standard streams), shared by
// BMPCharcoal, the public file calls and the tests. It reports an exact Status and prints
// nothing; BMPCharcoal turns the Status into its fixed message and result.
#ifndef ZELVANE_EFFECT_CHARCOAL_FILE_H
#define ZELVANE_EFFECT_CHARCOAL_FILE_H

#include <memory>

#include "effect/charcoal_stream.h"
#include "effect/status.h"
#include "platform/stop_flag.h"
#include "platform/file.h"
#include "zelvane.h"

namespace zelvane {

enum class PathConversion { kOk, kNull, kNotRepresentable, kOutOfMemory };

// The narrow (file-system) form of a wide path, in a buffer of its own that
// is always NUL-terminated. Anything short of an exact conversion gives no
// name at all, so that no other file is ever opened in its place.
PathConversion WidePathToNarrow(const ZvWideChar* wide, std::unique_ptr<char[]>* narrow);

// What the tool asks of a call beyond two named files.
struct CallOptions {
  bool standardInput = false;   // read standard input, any stream; the input path is unused
  bool standardOutput = false;  // write standard output directly; the output path is unused
  // Once set, the call gives up at its next buffer with kStopped: nothing
  // is committed, and a read or write waiting on a signal's interruption
  // is not resumed.
  StopFlag stop = {};
  // Threads for the parts of a large picture's rows (StreamShape::threads):
  // 0 for as many as pay, 1 for none but the caller's.
  unsigned threads = 0;
};

// Reads the input, a regular file, and streams its charcoal into the
// output, which is created only once the input's headers have passed every
// check and replaced only once it is complete. On failure the output path
// is left as it was. *osError, if given, receives the system error behind
// an open, read or write failure (0 when there is none).
Status CharcoalFile(const ZvWideChar* inputPath, const ZvWideChar* outputPath,
                    int* osError, const CallOptions& options = {});

// The same on names already in the file layer's own form (UTF-16 on
// Windows, the narrow bytes elsewhere), opened as they are, for callers
// that convert paths themselves. `outputFault`, when not kOk, is what
// opening the output gives (a name that could not be converted), so that
// the input's own faults still come first, as above.
Status CharcoalNativeFile(const platform::PathChar* inputPath,
                          const platform::PathChar* outputPath, int* osError,
                          const CallOptions& options = {}, Status outputFault = Status::kOk);

}  // namespace zelvane

#endif
