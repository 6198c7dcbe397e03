// UTF-8 and UTF-16 strings, NUL-terminated, converted exactly or not at
// all: an unpaired surrogate, or bytes that are not the shortest UTF-8 form
// of a Unicode scalar value, fail. The public calls take paths in both, on
// every platform, whatever the system's narrow encoding (narrow.h) is.
#ifndef ZELVANE_PLATFORM_UTF_H
#define ZELVANE_PLATFORM_UTF_H

#include <cstddef>

#include "zelvane.h"

namespace zelvane {
namespace platform {

// Bytes the UTF-8 form of `utf16` needs, its NUL included; 0 if it has none.
size_t Utf8Length(const ZvWideChar* utf16);
// Writes it into `out` of `capacity` bytes; false, with `out` empty (when
// capacity > 0), where it does not fit or has no UTF-8 form.
bool Utf16ToUtf8(const ZvWideChar* utf16, char* out, size_t capacity);

// The same the other way: 16-bit units, its NUL included; 0 if not valid.
size_t Utf16Length(const char* utf8);
bool Utf8ToUtf16(const char* utf8, ZvWideChar* out, size_t capacity);

}  // namespace platform
}  // namespace zelvane

#endif
