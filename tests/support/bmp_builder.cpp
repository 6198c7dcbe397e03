#include "bmp_builder.h"

#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace zvtest {

int32_t Stride24(int32_t width) { return (width * 24 + 31) / 32 * 4; }

uint16_t Le16(const Bytes& b, size_t at) {
  return static_cast<uint16_t>(b.at(at) | (b.at(at + 1) << 8));
}
uint32_t Le32(const Bytes& b, size_t at) {
  return b.at(at) | (b.at(at + 1) << 8) | (b.at(at + 2) << 16) |
         (static_cast<uint32_t>(b.at(at + 3)) << 24);
}
void SetLe16(Bytes* b, size_t at, uint16_t v) {
  b->at(at) = static_cast<uint8_t>(v);
  b->at(at + 1) = static_cast<uint8_t>(v >> 8);
}
void SetLe32(Bytes* b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b->at(at + i) = static_cast<uint8_t>(v >> (8 * i));
}

Bytes PatternPixels(const BmpSpec& spec, uint32_t seed) {
  int32_t width = spec.width < 0 ? -spec.width : spec.width;
  int32_t height = spec.height < 0 ? -spec.height : spec.height;
  Bytes pixels(static_cast<size_t>(Stride24(width)) * height);
  uint32_t x = seed * 2654435761u + 12345;
  for (auto& p : pixels) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    p = static_cast<uint8_t>(x);
  }
  return pixels;
}

Bytes MakeBmp(const BmpSpec& spec, const Bytes& pixels) {
  const uint32_t offBits = spec.offBits.value_or(14 + spec.infoSize);
  const size_t headerEnd = std::max<size_t>(54, offBits);
  Bytes file(headerEnd + pixels.size() + spec.trailing);
  for (size_t i = 54; i < headerEnd; ++i) file[i] = static_cast<uint8_t>(0xC0 ^ (i * 7));
  std::copy(pixels.begin(), pixels.end(), file.begin() + headerEnd);
  for (size_t i = 0; i < spec.trailing; ++i)
    file[headerEnd + pixels.size() + i] = static_cast<uint8_t>(0x5A + i);

  file[0] = 'B';
  file[1] = 'M';
  SetLe32(&file, 2, spec.fileSize.value_or(static_cast<uint32_t>(file.size())));
  SetLe16(&file, 6, 0x1234);  // reserved words, to show they are kept
  SetLe16(&file, 8, 0x5678);
  SetLe32(&file, 10, offBits);
  SetLe32(&file, 14, spec.infoSize);
  SetLe32(&file, 18, static_cast<uint32_t>(spec.width));
  SetLe32(&file, 22, static_cast<uint32_t>(spec.height));
  SetLe16(&file, 26, 1);
  SetLe16(&file, 28, spec.bitCount);
  SetLe32(&file, 30, spec.compression);
  SetLe32(&file, 34, spec.sizeImage.value_or(static_cast<uint32_t>(pixels.size())));
  SetLe32(&file, 38, 2835);  // 72 dpi
  SetLe32(&file, 42, 2834);
  SetLe32(&file, 46, 0);
  SetLe32(&file, 50, 0);
  return file;
}

namespace {

// Row 0 is the top of the picture.
const char* const kFRows[5] = {
    "####..",
    "#.....",
    "###...",
    "#.....",
    "#.....",
};

Bytes FPixels(bool charcoal) {
  const int width = 6, height = 5, stride = Stride24(width);
  Bytes pixels(static_cast<size_t>(stride) * height);
  for (int fileRow = 0; fileRow < height; ++fileRow) {
    const char* picture = kFRows[height - 1 - fileRow];  // bottom-up
    uint8_t* row = pixels.data() + fileRow * stride;
    for (int x = 0; x < width; ++x) {
      bool red = picture[x] == '#';
      uint8_t* p = row + 3 * x;
      if (charcoal) {
        p[0] = p[1] = p[2] = red ? 179 : 227;
      } else {
        p[0] = red ? 0 : 255;  // blue
        p[1] = 0;              // green
        p[2] = red ? 255 : 0;  // red
      }
    }
    row[18] = 0xAA;
    row[19] = 0x55;
  }
  return pixels;
}

}  // namespace

Bytes FFixture() {
  BmpSpec spec;
  spec.width = 6;
  spec.height = 5;
  return MakeBmp(spec, FPixels(false));
}

Bytes FFixtureCharcoal() {
  BmpSpec spec;
  spec.width = 6;
  spec.height = 5;
  return MakeBmp(spec, FPixels(true));
}

TempDir::TempDir() {
  const char* base = getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/zelvane-test-XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (!mkdtemp(buffer.data())) throw std::runtime_error("mkdtemp failed");
  path_ = buffer.data();
}

namespace {
void RemoveTree(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return;
  if (S_ISDIR(st.st_mode)) {
    chmod(path.c_str(), 0700);  // tests take write permission away
    if (DIR* dir = opendir(path.c_str())) {
      while (dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") RemoveTree(path + "/" + name);
      }
      closedir(dir);
    }
    rmdir(path.c_str());
  } else {
    unlink(path.c_str());
  }
}
}  // namespace

TempDir::~TempDir() { RemoveTree(path_); }

std::vector<std::string> TempDir::List() const {
  std::vector<std::string> names;
  if (DIR* dir = opendir(path_.c_str())) {
    while (dirent* entry = readdir(dir)) {
      std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
  }
  std::sort(names.begin(), names.end());
  return names;
}

bool ReadFile(const std::string& path, Bytes* out) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  out->clear();
  uint8_t buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) out->insert(out->end(), buffer, buffer + n);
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
  bool ok = data.empty() || std::fwrite(data.data(), 1, data.size(), f) == data.size();
  ok = std::fclose(f) == 0 && ok;
  if (!ok) throw std::runtime_error("cannot write " + path);
}

bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

std::u16string Utf16(const std::string& utf8) {
  std::u16string out;
  for (size_t i = 0; i < utf8.size();) {
    unsigned char c = static_cast<unsigned char>(utf8[i]);
    int extra = c < 0x80 ? 0 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
    uint32_t cp = extra == 0 ? c : c & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) cp = (cp << 6) | (utf8.at(i + k) & 0x3F);
    i += extra + 1;
    if (cp >= 0x10000) {
      out.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

}  // namespace zvtest
