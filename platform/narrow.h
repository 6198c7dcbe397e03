// Conversion between the 16-bit wide strings hosts pass and the narrow
// strings the file system takes: our stand-in for the platform's code-page
// conversion. On POSIX the narrow encoding is UTF-8. Unlike a lenient
// conversion, these never substitute a character: a string that has no
// exact counterpart fails, so a path is never opened under another name.
#ifndef ZELVANE_PLATFORM_NARROW_H
#define ZELVANE_PLATFORM_NARROW_H

#include <cstddef>

#include "zelvane.h"

namespace zelvane {
namespace platform {

// Bytes the narrow form of `wide` needs, its NUL included; 0 if some
// character has no exact narrow form (an unpaired surrogate in UTF-8).
size_t NarrowLength(const ZvWideChar* wide);

// Writes the NUL-terminated narrow form of `wide` into `out`, which holds
// `capacity` bytes. False if it does not fit or cannot be converted exactly;
// `out` is then an empty string (when capacity > 0).
bool WideToNarrow(const ZvWideChar* wide, char* out, size_t capacity);

// The reverse, for programs that receive narrow arguments: 16-bit units
// `wide` of `capacity` needs, its NUL included, 0 if `narrow` is not valid.
size_t WideLength(const char* narrow);
bool NarrowToWide(const char* narrow, ZvWideChar* out, size_t capacity);

}  // namespace platform
}  // namespace zelvane

#endif
