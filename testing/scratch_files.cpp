#include "testing/scratch_files.h"

#include <stdlib.h>
#if defined(_WIN32)
#include <windows.h>
#else
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

namespace zvtest {

#if defined(_WIN32)
TempDir::TempDir() {
  // Under the user's temporary folder; GetTempPath ends it with a separator.
  const std::filesystem::path base = std::filesystem::temp_directory_path();
  // Shared by all TempDir objects of the process: two made within one clock tick still get
  // different names.
  static unsigned serial = 0;
  for (int attempt = 0; attempt < 1000; ++attempt) {
    char name[64];
    std::snprintf(name, sizeof name, "zelvane-test-%lu-%lu-%u",
                  static_cast<unsigned long>(GetCurrentProcessId()),
                  static_cast<unsigned long>(GetTickCount()), serial++);
    std::filesystem::path candidate = base / name;
    std::error_code ec;
    // Returns false without an error when the name is already taken, so an existing directory is
    // not adopted; the next attempt has a new serial number.
    if (std::filesystem::create_directory(candidate, ec)) {
      path_ = candidate.string();
      return;
    }
  }
  throw std::runtime_error("cannot create a temporary directory");
}
#else
TempDir::TempDir() {
  const char* base = getenv("TMPDIR");
  // An empty TMPDIR counts as unset; without that test the directory would be made in the root.
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/zelvane-test-XXXXXX";
  // mkdtemp writes the chosen name over the six X's, so it needs a writable copy that ends in a
  // NUL.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (!mkdtemp(buffer.data())) throw std::runtime_error("mkdtemp failed");
  path_ = buffer.data();
}
#endif

namespace {

std::string NameOf(const std::filesystem::path& path) {
#if defined(_WIN32)
  return path.filename().u8string();  // UTF-8 whatever the code page
#else
  return path.filename().string();  // the bytes as stored
#endif
}

// Lists a directory in full before the caller acts on it, so RemoveTree can delete entries without
// disturbing a running iterator. A directory that cannot be opened gives an empty list rather than
// an exception.
std::vector<std::filesystem::path> Entries(const std::filesystem::path& dir) {
  std::vector<std::filesystem::path> entries;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    entries.push_back(it->path());
  }
  return entries;
}

void RemoveTree(const std::filesystem::path& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::file_status st = fs::symlink_status(path, ec);
  if (ec || !fs::exists(st)) return;
  if (fs::is_directory(st)) {
    // Tests take write permission away.
    fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ec);
    for (const fs::path& entry : Entries(path)) RemoveTree(entry);
  } else if (!fs::is_symlink(st)) {
    // Windows refuses to delete a read-only file.
    fs::permissions(path, fs::perms::owner_write, fs::perm_options::add, ec);
  }
  fs::remove(path, ec);
}

#if defined(_WIN32)
// Windows keeps no POSIX mode; the permissions the C++ library reports
// hold the read-only attribute.
void AddTree(const std::string& dir, const std::string& prefix, Tree* tree) {
  namespace fs = std::filesystem;
  for (const fs::path& entry : Entries(dir)) {
    const std::string name = NameOf(entry), key = prefix + name;
    std::error_code ec;
    const fs::file_status st = fs::symlink_status(entry, ec);
    if (ec) continue;
    char mode[16];
    std::snprintf(mode, sizeof mode, "%04o",
                  static_cast<unsigned>(st.permissions() & fs::perms::mask));
    if (fs::is_directory(st)) {
      (*tree)[key] = std::string("folder ") + mode;
      AddTree(dir + "/" + name, key + "/", tree);
    } else if (fs::is_symlink(st)) {
      (*tree)[key] = "link to " + fs::read_symlink(entry, ec).u8string();
    } else if (fs::is_regular_file(st)) {
      Bytes bytes;
      std::string content = ReadFile(entry.u16string(), &bytes)
                                ? std::string(bytes.begin(), bytes.end())
                                : std::string("<unreadable>");
      (*tree)[key] = std::string("file ") + mode + " " + content;
    } else {
      (*tree)[key] = std::string("special ") + mode;
    }
  }
}
#else
void AddTree(const std::string& dir, const std::string& prefix, Tree* tree) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* entry = readdir(d)) {
      std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(d);
  }
  for (const std::string& name : names) {
    const std::string path = dir + "/" + name, key = prefix + name;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) continue;
    char mode[16];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    if (S_ISDIR(st.st_mode)) {
      (*tree)[key] = std::string("folder ") + mode;
      // A folder we may not read shows as empty; its mode says why.
      AddTree(path, key + "/", tree);
    } else if (S_ISLNK(st.st_mode)) {
      char target[4096];
      ssize_t n = readlink(path.c_str(), target, sizeof target);
      (*tree)[key] = "link to " + std::string(target, n > 0 ? static_cast<size_t>(n) : 0);
    } else if (S_ISREG(st.st_mode)) {
      Bytes bytes;
      std::string content = ReadFile(path, &bytes) ? std::string(bytes.begin(), bytes.end())
                                                   : std::string("<unreadable>");
      (*tree)[key] = std::string("file ") + mode + " " + content;
    } else {
      (*tree)[key] = std::string("special ") + mode;
    }
  }
}
#endif

}  // namespace

TempDir::~TempDir() { RemoveTree(path_); }

std::vector<std::string> TempDir::List() const {
  std::vector<std::string> names;
  for (const std::filesystem::path& entry : Entries(path_)) names.push_back(NameOf(entry));
  // Directory order is unspecified; sorting lets a test compare the list with a fixed one.
  std::sort(names.begin(), names.end());
  return names;
}

bool ReadFile(const std::string& path, Bytes* out) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  out->clear();
  uint8_t buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
    out->insert(out->end(), buffer, buffer + n);
  bool ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}

Bytes ReadFileOrDie(const std::string& path) {
  Bytes data;
  if (!ReadFile(path, &data)) throw std::runtime_error("cannot read " + path);
  return data;
}

void WriteFile(const std::string& path, const Bytes& data) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) throw std::runtime_error("cannot create " + path);
  // Empty data skips fwrite, as data() of an empty vector may be null.
  bool ok = data.empty() || std::fwrite(data.data(), 1, data.size(), f) == data.size();
  // fclose comes first in the expression so that the file is closed even after a failed write. Its
  // result counts because buffered bytes may reach the disk only here.
  ok = std::fclose(f) == 0 && ok;
  if (!ok) throw std::runtime_error("cannot write " + path);
}

bool Exists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}

void MakeDir(const std::string& path) {
  std::error_code ec;
  // Also false when the directory is already there, so a leftover one throws instead of being
  // reused.
  if (!std::filesystem::create_directory(path, ec)) {
    throw std::runtime_error("cannot create directory " + path);
  }
}

bool ReadFile(const std::u16string& path, Bytes* out) {
  std::ifstream in(std::filesystem::path(path), std::ios::binary);
  if (!in) return false;
  out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

void WriteFile(const std::u16string& path, const Bytes& data) {
  std::ofstream out(std::filesystem::path(path), std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  out.close();
  // One test after close covers opening, writing and the final flush, since each failure leaves
  // the stream in a failed state.
  if (!out) throw std::runtime_error("cannot write a file with a UTF-16 name");
}

bool Exists(const std::u16string& path) {
  std::error_code ec;
  return std::filesystem::exists(std::filesystem::symlink_status(std::filesystem::path(path), ec));
}

// The keys are relative to `dir`, which has no entry of its own, so trees of two different
// directories can be compared. A directory that cannot be read gives an empty tree.
Tree TreeOf(const std::string& dir) {
  Tree tree;
  AddTree(dir, "", &tree);
  return tree;
}

// The first pass finds what is gone or changed, the second what is new. A path whose kind, mode or
// content differs is one "changed" line.
std::string TreeDiff(const Tree& before, const Tree& after) {
  std::string diff;
  for (const auto& [path, what] : before) {
    auto now = after.find(path);
    if (now == after.end()) {
      diff += "gone: " + path + "\n";
    } else if (now->second != what) {
      diff += "changed: " + path + "\n";
    }
  }
  for (const auto& [path, what] : after) {
    if (before.count(path) == 0) diff += "new: " + path + "\n";
  }
  return diff;
}

std::u16string Utf16(const std::string& utf8) {
  std::u16string out;
  for (size_t i = 0; i < utf8.size();) {
    unsigned char c = static_cast<unsigned char>(utf8[i]);
    // The lead byte gives the number of bytes that follow, and 0x3F >> extra masks off its length
    // bits. For C3 A9, extra is 1, C3 & 1F is 3, and (3 << 6) | 0x29 is U+00E9. Malformed input is
    // not checked, but a sequence cut off at the end makes at() throw.
    int extra = c < 0x80 ? 0 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
    uint32_t cp = extra == 0 ? c : c & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) cp = (cp << 6) | (utf8.at(i + k) & 0x3F);
    i += extra + 1;
    if (cp >= 0x10000) {
      // Code points past U+FFFF need a surrogate pair: for U+1F600 the rest is 0xF600, whose upper
      // bits 0x3D give D83D and whose lower ten, 0x200, give DE00.
      out.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

std::basic_string<ZvWideChar> Z(const std::u16string& utf16) {
  return std::basic_string<ZvWideChar>(utf16.begin(), utf16.end());
}

std::basic_string<ZvWideChar> WidePath(const std::string& utf8) { return Z(Utf16(utf8)); }

}  // namespace zvtest
