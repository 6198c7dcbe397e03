// Names the file layers of every platform build the same way.
#ifndef ZELVANE_PLATFORM_FILE_NAMES_H
#define ZELVANE_PLATFORM_FILE_NAMES_H

#include <cstddef>
#include <memory>

namespace zelvane {
namespace platform {

// A copy of `s`, or null when memory runs out. For narrow names and for
// Windows's wide ones (char and wchar_t).
template <typename Char>
std::unique_ptr<Char[]> CopyString(const Char* s);

// A temporary name beside `target`, whose directory part is its first
// `dirLength` bytes (none: a name alone, for a folder already open), so
// that the final rename stays within one directory and therefore one file
// system. `process` and `serial` make it unique; null when memory runs out.
template <typename Char>
std::unique_ptr<Char[]> TempNameBeside(const Char* target, size_t dirLength, unsigned long process,
                                       unsigned serial);

}  // namespace platform
}  // namespace zelvane

#endif
