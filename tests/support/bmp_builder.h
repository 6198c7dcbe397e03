// Small BMP files built in memory, and the scratch directories the tests
// write them to.
#ifndef ZELVANE_TESTS_BMP_BUILDER_H
#define ZELVANE_TESTS_BMP_BUILDER_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "zelvane.h"

namespace zvtest {

using Bytes = std::vector<uint8_t>;

// Header fields of a 24-bit BMP; anything left unset gets the value a
// well-formed file would have.
struct BmpFields {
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
Bytes MakeBmp(const BmpFields& fields, const Bytes& pixels);

// A pixel array of the geometry these fields give holding varied bytes, padding too.
Bytes PatternPixels(const BmpFields& fields, uint32_t seed = 1);

uint16_t Le16(const Bytes& b, size_t at);
uint32_t Le32(const Bytes& b, size_t at);
void SetLe16(Bytes* b, size_t at, uint16_t v);
void SetLe32(Bytes* b, size_t at, uint32_t v);

// An "F" in red on blue, 6 x 5, bottom-up: asymmetric left to right and top
// to bottom, with 2 bytes of padding a row holding 0xAA and 0x55.
Bytes FFixture();
// Its charcoal: red (0, 0, 255) gives 179, blue (255, 0, 0) gives 227.
Bytes FFixtureCharcoal();

// Files of every stored layout, for the variants: a picture as a reader sees
// it, written in any of them and read back by a decoder of the tests' own
// (colour-table look-up, RLE, bit-field extraction), which shares nothing
// with the library.
struct Colour {
  uint8_t blue = 0, green = 0, red = 0;
  bool operator==(const Colour& o) const {
    return blue == o.blue && green == o.green && red == o.red;
  }
  bool operator!=(const Colour& o) const { return !(*this == o); }
};

struct Picture {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<Colour> pixels;  // row by row, the top row first
  bool operator==(const Picture& o) const {
    return width == o.width && height == o.height && pixels == o.pixels;
  }
};

struct BmpVariant {
  const char* name = "";
  // 12 (OS/2 1.x); 40, 52, 56, 108, 124 (Windows); or any other whole
  // number of fields from 16 to 64 bytes (OS/2 2.x).
  uint32_t infoSize = 40;
  uint16_t bitCount = 24;   // 1, 2, 4, 8 with a colour table; 16, 24, 32
  // BI_RGB 0, BI_RLE8 1, BI_RLE4 2, BI_BITFIELDS 3 (Huffman 1D at 1 bit),
  // RLE24 4 (at 24 bits), BI_ALPHABITFIELDS 6.
  uint32_t compression = 0;
  uint32_t redMask = 0, greenMask = 0, blueMask = 0, alphaMask = 0;  // bit fields
  bool topDown = false;
  bool usedColoursOnly = false;  // biClrUsed: the colours used, not 0 (a full table)
  // Table entries stored (the colours used, then others), when not as many
  // as biClrUsed says: fewer than the indices can reach, or more.
  std::optional<uint32_t> storedColours;
  std::optional<uint32_t> clrUsed;  // biClrUsed, when it is to say otherwise
  uint32_t gap = 0;              // filler bytes before the pixels
  uint32_t profileBytes = 0;     // 124-byte header: an embedded profile after the pixels
};

// The file holding `picture` in `variant`. Indexed colours are numbered in
// order of first use; the rest of a full table holds other colours. Every
// byte and bit that holds no colour (padding, the unused bits of a row's last
// byte, bits outside the masks, the fourth byte of 32-bit pixels and of table
// entries, the rest of the headers) holds varied filler from `seed`, so that
// a test sees whether it is kept. Channels narrower than 8 bits take a
// colour's top bits, wider ones its bits repeated. An RLE24 stream holds
// encoded runs, absolute runs of odd and even lengths and a move of none;
// a Huffman 1D stream is filler, never decoded.
Bytes EncodeBmp(const Picture& picture, const BmpVariant& variant, uint32_t seed = 1);

// Reads any file EncodeBmp writes but Huffman 1D, and the common layouts
// other writers use. False if it cannot.
bool DecodeBmp(const Bytes& file, Picture* picture);

// The colour a channel of `bits` bits holds `value` (8 bits) as: its nearest
// value, widened again by repeating its bits (what a reader shows); a
// channel of 8 bits or more holds every value.
uint8_t QuantiseChannel(uint8_t value, int bits);

// What the charcoal effect must make of `file`, worked out on the file's
// own bytes: every stored colour replaced by formula(blue, green, red) in
// each of its channels (a channel narrower than 8 bits widened by repeated
// bits and the result narrowed back by rounding; a wider one the other way
// round), every other byte and bit as it was, biSizeImage of an
// uncompressed file (where the header has the field) set to the pixel
// array's size. Empty if DecodeBmp could not read the file, or its RLE24
// stream ends inside a record.
using ColourFormula = uint8_t (*)(uint8_t blue, uint8_t green, uint8_t red);
Bytes ExpectedCharcoal(const Bytes& file, ColourFormula formula);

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

// UTF-8 to UTF-16 for building test paths.
std::u16string Utf16(const std::string& utf8);
// The same in the library's wide type (wchar_t on Windows), as
// BMPCharcoal and CharcoalFile take paths.
std::basic_string<ZvWideChar> WidePath(const std::string& utf8);

}  // namespace zvtest

#endif
