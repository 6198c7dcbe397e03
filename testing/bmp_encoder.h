// Small BMP files built in memory: 24-bit files field by field, and
// pictures written in any stored layout.
#ifndef ZELVANE_TESTING_BMP_ENCODER_H
#define ZELVANE_TESTING_BMP_ENCODER_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "testing/bmp_bytes.h"

namespace zvtest {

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

// `width` x `height` fields, then whatever `more` sets.
BmpFields Fields(int32_t width, int32_t height, const std::function<void(BmpFields&)>& more = {});

// An "F" in red on blue, 6 x 5, bottom-up: asymmetric left to right and top
// to bottom, with 2 bytes of padding a row holding 0xAA and 0x55.
Bytes FFixture();
// Its charcoal: red (0, 0, 255) gives 179, blue (255, 0, 0) gives 227.
Bytes FFixtureCharcoal();

// Files of every stored layout: a picture as a reader sees it, written in
// any of them, to be read back by the tests' own decoder (bmp_decoder.h).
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
  uint16_t bitCount = 24;  // 1, 2, 4, 8 with a colour table; 16, 24, 32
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
  uint32_t gap = 0;                 // filler bytes before the pixels
  uint32_t profileBytes = 0;        // 124-byte header: an embedded profile after the pixels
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

// Sets a variant's bit fields (and its row order), for building variants
// in a table.
std::function<void(BmpVariant&)> Masks(uint32_t red, uint32_t green, uint32_t blue,
                                       uint32_t alpha = 0, bool topDown = false);

// The colour a channel of `bits` bits holds `value` (8 bits) as: its nearest
// value, widened again by repeating its bits (what a reader shows); a
// channel of 8 bits or more holds every value.
uint8_t QuantiseChannel(uint8_t value, int bits);

}  // namespace zvtest

#endif
