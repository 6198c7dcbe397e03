// On Windows the narrow encoding is the ANSI code page (CP_ACP), the one the
// file functions ending in A take. Most code pages lack most characters, and
// a plain conversion quietly puts a '?' or a look-alike in their place
// ("\u221e.bmp" becomes "8.bmp"), which names some other file. Here a
// character without an exact counterpart fails the conversion instead.
#include <windows.h>

#include <climits>

#include "platform/narrow.h"

namespace zelvane {
namespace platform {
namespace {

static_assert(sizeof(ZvWideChar) == sizeof(WCHAR), "ZvWideChar is the Windows WCHAR");

const WCHAR* AsWide(const ZvWideChar* s) { return reinterpret_cast<const WCHAR*>(s); }

// Both directions go through the system's conversion with -1 as the source
// length, so the NUL is converted and counted too. A UTF-8 ANSI code page
// takes neither best-fit mapping nor a default character: invalid input is
// all it can meet, and WC_ERR_INVALID_CHARS makes that fail.
int ToNarrow(const ZvWideChar* wide, char* out, int capacity) {
  const UINT codePage = GetACP();
  if (codePage == CP_UTF8) {
    return WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, AsWide(wide), -1, out, capacity,
                               nullptr, nullptr);
  }
  BOOL usedDefault = FALSE;
  int n = WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, AsWide(wide), -1, out, capacity,
                              nullptr, &usedDefault);
  return usedDefault ? 0 : n;
}

int ToWide(const char* narrow, ZvWideChar* out, int capacity) {
  return MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, narrow, -1,
                             reinterpret_cast<WCHAR*>(out), capacity);
}

int ClampCapacity(size_t capacity) {
  return capacity > static_cast<size_t>(INT_MAX) ? INT_MAX : static_cast<int>(capacity);
}

}  // namespace

size_t NarrowLength(const ZvWideChar* wide) {
  int n = ToNarrow(wide, nullptr, 0);
  return n > 0 ? static_cast<size_t>(n) : 0;
}

bool WideToNarrow(const ZvWideChar* wide, char* out, size_t capacity) {
  if (capacity == 0) return false;
  out[0] = '\0';
  // A failure may leave part of the conversion in the buffer.
  if (ToNarrow(wide, out, ClampCapacity(capacity)) <= 0) {
    out[0] = '\0';
    return false;
  }
  return true;
}

size_t WideLength(const char* narrow) {
  int n = ToWide(narrow, nullptr, 0);
  return n > 0 ? static_cast<size_t>(n) : 0;
}

bool NarrowToWide(const char* narrow, ZvWideChar* out, size_t capacity) {
  if (capacity == 0) return false;
  out[0] = 0;
  if (ToWide(narrow, out, ClampCapacity(capacity)) <= 0) {
    out[0] = 0;
    return false;
  }
  return true;
}

}  // namespace platform
}  // namespace zelvane
