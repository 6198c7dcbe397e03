// The public file calls' paths, converted once, as each call takes them,
// into the file layer's own form (UTF-16 on Windows, bytes elsewhere). A
// path that cannot be converted is no name at all, never a look-alike: its
// failure is kept as a value and reported when the file call comes to open
// it, so that a fault of the input still comes before one of the output.
#ifndef ZELVANE_LIB_API_PATHS_H
#define ZELVANE_LIB_API_PATHS_H

#include <memory>

#include "lib/pipeline/charcoal_file.h"
#include "platform/file.h"
#include "zelvane.h"

namespace zelvane {

// A converted path and the name it owns, if any.
struct ConvertedPath {
  std::unique_ptr<platform::PathChar[]> owned;
  FilePath path;
};

// ZvCharcoalFile's: the bytes as they are on POSIX; UTF-8 on Windows.
ConvertedPath PathFromChars(const char* path, bool input);
// ZvCharcoalFileW's: as it is on Windows; UTF-8 on POSIX.
ConvertedPath PathFromWide(const ZvWideChar* path, bool input);
// BMPCharcoal's: through the system's narrow encoding (UTF-8 on POSIX, the
// ANSI code page on Windows), in which every character must have its exact
// counterpart.
ConvertedPath PathThroughNarrow(const ZvWideChar* path, bool input);

enum class PathConversion { kOk, kNull, kNotRepresentable, kOutOfMemory };

// The narrow form of a wide path, in a buffer of its own that is always
// NUL-terminated; anything short of an exact conversion gives no name.
PathConversion WidePathToNarrow(const ZvWideChar* wide, std::unique_ptr<char[]>* narrow);

// BMPCharcoal's call without its line: wide paths through the narrow
// encoding, then the file call.
Status CharcoalWideFile(const ZvWideChar* inputPath, const ZvWideChar* outputPath, int* osError,
                        const CallOptions& options = {});

}  // namespace zelvane

#endif
