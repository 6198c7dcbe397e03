// Small BMP files built in memory, and the scratch directories the tests
// write them to.
#ifndef ZELVANE_TESTS_BMP_BUILDER_H
#define ZELVANE_TESTS_BMP_BUILDER_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zvtest {

using Bytes = std::vector<uint8_t>;

// Header fields of a 24-bit BMP; anything left unset gets the value a
// well-formed file would have.
struct BmpSpec {
  int32_t width = 1;
  int32_t height = 1;  // negative: top-down
  uint16_t bitCount = 24;
  uint32_t compression = 0;
  uint32_t infoSize = 40;
  std::optional<uint32_t> offBits;    // default 14 + infoSize
  std::optional<uint32_t> sizeImage;  // default the pixel array's size
  std::optional<uint32_t> fileSize;   // default the file's length
  size_t trailing = 0;                // bytes after the pixel array
};

int32_t Stride24(int32_t width);

// A file: the headers, then deterministic filler up to offBits (the rest of
// a larger info header, or a gap), then `pixels` (a full pixel array,
// padding included), then `trailing` filler bytes.
Bytes MakeBmp(const BmpSpec& spec, const Bytes& pixels);

// A pixel array of the spec's geometry holding varied bytes, padding too.
Bytes PatternPixels(const BmpSpec& spec, uint32_t seed = 1);

uint16_t Le16(const Bytes& b, size_t at);
uint32_t Le32(const Bytes& b, size_t at);
void SetLe16(Bytes* b, size_t at, uint16_t v);
void SetLe32(Bytes* b, size_t at, uint32_t v);

// An "F" in red on blue, 6 x 5, bottom-up: asymmetric left to right and top
// to bottom, with 2 bytes of padding a row holding 0xAA and 0x55.
Bytes FFixture();
// Its charcoal: red (0, 0, 255) gives 179, blue (255, 0, 0) gives 227.
Bytes FFixtureCharcoal();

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

bool ReadFile(const std::string& path, Bytes* out);
Bytes ReadFileOrDie(const std::string& path);
void WriteFile(const std::string& path, const Bytes& data);
bool Exists(const std::string& path);

// UTF-8 to UTF-16 for building test paths.
std::u16string Utf16(const std::string& utf8);

}  // namespace zvtest

#endif
