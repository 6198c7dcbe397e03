#include "platform/file_names.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace zelvane {
namespace platform {

template <typename Char>
std::unique_ptr<Char[]> CopyString(const Char* s) {
  // Counts the terminator too: "ab" gives 3, an empty string 1.
  size_t n = 1;
  while (s[n - 1] != 0) ++n;
  std::unique_ptr<Char[]> copy(new (std::nothrow) Char[n]);
  if (copy) std::memcpy(copy.get(), s, n * sizeof(Char));
  return copy;
}

template <typename Char>
std::unique_ptr<Char[]> TempNameBeside(const Char* target, size_t dirLength, unsigned long process,
                                       unsigned serial) {
  char suffix[64];
  int suffixLength = std::snprintf(suffix, sizeof suffix, ".zelvane-%lu-%u.tmp", process, serial);
  std::unique_ptr<Char[]> name(new (std::nothrow)
                                   Char[dirLength + static_cast<size_t>(suffixLength) + 1]);
  if (!name) return name;
  std::memcpy(name.get(), target, dirLength * sizeof(Char));
  // The suffix is ASCII, the same in every encoding.
  for (int i = 0; i <= suffixLength; ++i) {
    name[dirLength + static_cast<size_t>(i)] = static_cast<Char>(suffix[i]);
  }
  return name;
}

template std::unique_ptr<char[]> CopyString(const char*);
template std::unique_ptr<wchar_t[]> CopyString(const wchar_t*);
template std::unique_ptr<char[]> TempNameBeside(const char*, size_t, unsigned long, unsigned);
template std::unique_ptr<wchar_t[]> TempNameBeside(const wchar_t*, size_t, unsigned long, unsigned);

}  // namespace platform
}  // namespace zelvane
