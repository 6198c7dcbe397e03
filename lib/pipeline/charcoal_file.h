// The charcoal call on named files (and the standard streams), the one
// route of BMPCharcoal and both public file calls. It reports an exact
// Status and prints nothing; BMPCharcoal turns the Status into its fixed
// message and result.
#ifndef ZELVANE_LIB_PIPELINE_CHARCOAL_FILE_H
#define ZELVANE_LIB_PIPELINE_CHARCOAL_FILE_H

#include "lib/pipeline/charcoal_stream.h"
#include "lib/format/status.h"
#include "platform/file.h"
#include "zelvane.h"

namespace zelvane {

// A path in the file layer's own form (UTF-16 on Windows, the bytes
// elsewhere), as the public layer converted it (paths.h), or why there is
// none: the status opening it gives, with its system error (ENOMEM where
// memory ran out converting it).
struct FilePath {
  const platform::PathChar* name = nullptr;
  Status fault = Status::kOk;
  int err = 0;
};

// Reads the input, a regular file (or standard input, where the options
// say), and streams its charcoal into the output (or standard output),
// which is created only once the input's headers have passed every check
// and replaced only once it is complete. On failure the output is left as
// it was. *osError, if given, receives the system error behind an open,
// read or write failure (0 when there is none).
Status CharcoalFile(const FilePath& input, const FilePath& output, const CallOptions& options,
                    int* osError);

}  // namespace zelvane

#endif
