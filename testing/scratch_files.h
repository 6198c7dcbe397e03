// Scratch directories and files for the tests, and the paths they take.
#ifndef ZELVANE_TESTING_SCRATCH_FILES_H
#define ZELVANE_TESTING_SCRATCH_FILES_H

#include <map>
#include <string>
#include <vector>

#include "testing/bmp_bytes.h"
#include "zelvane.h"

namespace zvtest {

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  std::vector<std::string> List() const;  // names in the directory, sorted

 private:
  std::string path_;
};

// Paths are the system's narrow file names (UTF-8 on POSIX, the ANSI code
// page on Windows).
bool ReadFile(const std::string& path, Bytes* out);
Bytes ReadFileOrDie(const std::string& path);
void WriteFile(const std::string& path, const Bytes& data);
bool Exists(const std::string& path);  // a dangling symbolic link exists
void MakeDir(const std::string& path);

// The same with UTF-16 names, for names the narrow encoding cannot spell.
bool ReadFile(const std::u16string& path, Bytes* out);
void WriteFile(const std::u16string& path, const Bytes& data);
bool Exists(const std::u16string& path);

// Everything under `dir`, by relative path: the kind, the permission bits
// and, for files, the bytes.
using Tree = std::map<std::string, std::string>;
Tree TreeOf(const std::string& dir);
// The paths that differ between two trees, one a line; empty when equal.
std::string TreeDiff(const Tree& before, const Tree& after);

// UTF-8 to UTF-16 for building test paths.
std::u16string Utf16(const std::string& utf8);
// UTF-16 in the library's wide type (wchar_t on Windows), as BMPCharcoal
// and CharcoalFile take paths.
std::basic_string<ZvWideChar> Z(const std::u16string& utf16);
// Both at once.
std::basic_string<ZvWideChar> WidePath(const std::string& utf8);

}  // namespace zvtest

#endif
