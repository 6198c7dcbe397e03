// On POSIX the narrow encoding is UTF-8.
#include "platform/narrow.h"
#include "platform/utf.h"

namespace zelvane {
namespace platform {

size_t NarrowLength(const ZvWideChar* wide) { return Utf8Length(wide); }

bool WideToNarrow(const ZvWideChar* wide, char* out, size_t capacity) {
  return Utf16ToUtf8(wide, out, capacity);
}

size_t WideLength(const char* narrow) { return Utf16Length(narrow); }

bool NarrowToWide(const char* narrow, ZvWideChar* out, size_t capacity) {
  return Utf8ToUtf16(narrow, out, capacity);
}

}  // namespace platform
}  // namespace zelvane
