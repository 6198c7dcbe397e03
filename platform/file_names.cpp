#include "file_names.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace zelvane {
namespace platform {

std::unique_ptr<char[]> CopyString(const char* s) {
  size_t n = std::strlen(s) + 1;
  std::unique_ptr<char[]> copy(new (std::nothrow) char[n]);
  if (copy) std::memcpy(copy.get(), s, n);
  return copy;
}

std::unique_ptr<char[]> TempNameBeside(const char* target, size_t dirLength,
                                       unsigned long process, unsigned serial) {
  char suffix[64];
  int suffixLength =
      std::snprintf(suffix, sizeof suffix, ".zelvane-%lu-%u.tmp", process, serial);
  std::unique_ptr<char[]> name(
      new (std::nothrow) char[dirLength + static_cast<size_t>(suffixLength) + 1]);
  if (!name) return name;
  std::memcpy(name.get(), target, dirLength);
  std::memcpy(name.get() + dirLength, suffix, static_cast<size_t>(suffixLength) + 1);
  return name;
}

}  // namespace platform
}  // namespace zelvane
