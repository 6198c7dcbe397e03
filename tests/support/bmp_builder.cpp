/*
 * Builds bitmap files in memory for tests, reads them back into pixels, works out what a file
 * should look like once its colours are turned to gray, and looks after the files and temporary
 * directories tests use. MakeBmp writes a simple header whose fields may contradict the data,
 * while EncodeBmp turns a picture into one of many header sizes, depths and compressions.
 * ReadLayout parses the header for both DecodeBmp and ExpectedCharcoal, so a format added to the
 * encoder has to be known there too. Bytes without meaning get seeded filler instead of zeros, so
 * a change to them shows, and the same seed repeats the same file.
 */
#include "bmp_builder.h"

#include <stdlib.h>
#if defined(_WIN32)
#include <windows.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

namespace zvtest {

// Rounds a row up to whole 32-bit words. Width 6 has 144 bits: (144 + 31) / 32 = 5 words, so 20
// bytes, of which 18 hold pixels and 2 are padding.
int32_t Stride24(int32_t width) { return (width * 24 + 31) / 32 * 4; }

uint16_t Le16(const Bytes& b, size_t at) {
  return static_cast<uint16_t>(b.at(at) | (b.at(at + 1) << 8));
}
// The top byte is cast before its shift because a uint8_t promotes to int, where a value of 0x80
// or more would run into the sign bit.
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

// Fills whole rows, padding included, at 24 bits a pixel whatever fields.bitCount says. A negative
// height, meaning top-down, counts by its size. The generator would stay at 0 once there; the
// added constant keeps seed 0 from starting it so.
Bytes PatternPixels(const BmpFields& fields, uint32_t seed) {
  int32_t width = fields.width < 0 ? -fields.width : fields.width;
  int32_t height = fields.height < 0 ? -fields.height : fields.height;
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

// Nothing checks the pixels against the width, height or depth, so a test can build a header that
// disagrees with its data. The 54 header bytes are written in any case: an offBits below 54 goes
// into the header as given, but the pixels still start at 54. An offBits of 60 leaves six filler
// bytes before them.
Bytes MakeBmp(const BmpFields& fields, const Bytes& pixels) {
  const uint32_t offBits = fields.offBits.value_or(14 + fields.infoSize);
  const size_t headerEnd = std::max<size_t>(54, offBits);
  Bytes file(headerEnd + pixels.size() + fields.trailing);
  // Neighbouring bytes in this gap and in the trailing part differ, so a byte lost or shifted
  // there shows up in a comparison.
  for (size_t i = 54; i < headerEnd; ++i) file[i] = static_cast<uint8_t>(0xC0 ^ (i * 7));
  std::copy(pixels.begin(), pixels.end(), file.begin() + headerEnd);
  for (size_t i = 0; i < fields.trailing; ++i)
    file[headerEnd + pixels.size() + i] = static_cast<uint8_t>(0x5A + i);

  file[0] = 'B';
  file[1] = 'M';
  SetLe32(&file, 2, fields.fileSize.value_or(static_cast<uint32_t>(file.size())));
  SetLe16(&file, 6, 0x1234);  // reserved words, to show they are kept
  SetLe16(&file, 8, 0x5678);
  SetLe32(&file, 10, offBits);
  SetLe32(&file, 14, fields.infoSize);
  SetLe32(&file, 18, static_cast<uint32_t>(fields.width));
  SetLe32(&file, 22, static_cast<uint32_t>(fields.height));
  SetLe16(&file, 26, 1);
  SetLe16(&file, 28, fields.bitCount);
  SetLe32(&file, 30, fields.compression);
  SetLe32(&file, 34, fields.sizeImage.value_or(static_cast<uint32_t>(pixels.size())));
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

// The same picture before and after conversion. The grays are written as plain numbers, so this
// fixture does not depend on the formula passed to ExpectedCharcoal.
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
    // Bytes 18 and 19 are the padding of the 20-byte row. They are not zero and are the same in
    // both versions, so a conversion that clears or recolours padding is noticed.
    row[18] = 0xAA;
    row[19] = 0x55;
  }
  return pixels;
}

}  // namespace

Bytes FFixture() {
  BmpFields fields;
  fields.width = 6;
  fields.height = 5;
  return MakeBmp(fields, FPixels(false));
}

Bytes FFixtureCharcoal() {
  BmpFields fields;
  fields.width = 6;
  fields.height = 5;
  return MakeBmp(fields, FPixels(true));
}

namespace {

// Varied bytes from a seed, never the same pattern twice in a row.
class Filler {
 public:
  explicit Filler(uint32_t seed) : x_(seed * 2654435761u + 0x9E3779B9u) {}
  uint8_t Byte() {
    x_ ^= x_ << 13;
    x_ ^= x_ >> 17;
    x_ ^= x_ << 5;
    return static_cast<uint8_t>(x_ >> 8);
  }
  uint32_t Word() { return Byte() | (Byte() << 8) | (Byte() << 16) | (uint32_t{Byte()} << 24); }

 private:
  uint32_t x_;
};

// Gives the shift that brings a masked channel down to bit 0: 5 for 0x03E0. An empty mask gives 0;
// without the test for 0 the loop would not end.
int LowestBit(uint32_t mask) {
  int shift = 0;
  while (mask != 0 && (mask & 1) == 0) {
    mask >>= 1;
    ++shift;
  }
  return shift;
}

// Used as the width of a channel, which together with LowestBit describes a mask fully only if its
// set bits are adjacent. 0x7C00 is 5 bits at shift 10.
int BitCount(uint32_t mask) {
  int n = 0;
  for (int i = 0; i < 32; ++i) n += (mask >> i) & 1;
  return n;
}

// The bit string of `value` (`bits` wide) repeated from the top to fill a
// byte: 3 bits abc give abcabcab.
uint8_t WidenBits(uint32_t value, int bits) {
  uint32_t out = 0;
  for (int i = 0; i < 8; ++i) {
    const int from = bits - 1 - (i % bits);
    out |= ((value >> from) & 1u) << (7 - i);
  }
  return static_cast<uint8_t>(out);
}

// Picks the nearest of the levels that fit. At 5 bits, 179 gives 179 * 31 / 255 = 21.76, so 22.
uint32_t NarrowBits(uint8_t value, int bits) {
  return static_cast<uint32_t>(std::lround(value * ((1 << bits) - 1) / 255.0));
}

// A channel of any width at 8 bits, and back: narrower ones widen by
// repeated bits and come back by rounding, wider ones the other way round.
uint8_t ToEight(uint32_t value, int bits) {
  if (bits <= 8) return WidenBits(value, bits);
  // The top value is worked out as a double because a channel may be up to 32 bits wide, where
  // shifting a 32-bit 1 that far is undefined.
  const double top = std::ldexp(1.0, bits) - 1;
  return static_cast<uint8_t>(std::lround(value * 255.0 / top));
}

uint32_t FromEight(uint8_t value, int bits) {
  if (bits <= 8) return NarrowBits(value, bits);
  uint64_t out = 0;
  // Starts again at the top bit of value after every eight bits. 0xB3 at 10 bits becomes
  // 1011001110, or 718, and ToEight brings that back: 718 * 255 / 1023 rounds to 179, which is
  // 0xB3.
  for (int i = 0; i < bits; ++i) out |= uint64_t{(value >> (7 - i % 8)) & 1u} << (bits - 1 - i);
  return static_cast<uint32_t>(out);
}

// The header fields the tests' reader needs, decoded on their own.
struct Layout {
  uint32_t offBits = 0, infoSize = 0;
  int32_t width = 0, height = 0;
  bool topDown = false;
  uint16_t bits = 0;
  uint32_t compression = 0, sizeImage = 0;
  // The table's file offset, the entries really present before the pixels, and the size of one
  // entry: 3 bytes after a 12-byte header, otherwise 4. colours stays 0 above 8 bits a pixel.
  uint32_t tableAt = 0, colours = 0, entryBytes = 0;
  uint32_t masks[3] = {0, 0, 0};  // red, green, blue
  size_t stride = 0;
  bool rle = false;       // RLE8, RLE4 or RLE24
  bool huffman = false;   // Huffman 1D
  bool compressed() const { return rle || huffman; }
};

// False means that the file is too short for what its header promises, or that the header is of no
// known kind. Compressed data is not measured here, since its length follows only from its
// records; whoever walks them checks the bounds.
bool ReadLayout(const Bytes& f, Layout* l) {
  if (f.size() < 26 || f[0] != 'B' || f[1] != 'M') return false;
  l->offBits = Le32(f, 10);
  l->infoSize = Le32(f, 14);
  int64_t width, height;
  uint32_t used = 0;
  if (l->infoSize == 12) {
    width = Le16(f, 18);
    height = Le16(f, 20);
    l->bits = Le16(f, 24);
    l->compression = 0;
    l->entryBytes = 3;
  } else {
    // A header shorter than 40 bytes (OS/2 2.x) holds the fields that fit.
    if (l->infoSize < 16 || f.size() < 14 + std::min<size_t>(l->infoSize, 40)) return false;
    // A field that does not lie wholly inside the stated header reads as 0 instead of picking up
    // table or pixel bytes. A 16-byte header ends at offset 30, so its compression counts as none.
    auto field = [&](size_t at) { return at + 4 <= 14 + size_t{l->infoSize} ? Le32(f, at) : 0; };
    width = static_cast<int32_t>(Le32(f, 18));
    height = static_cast<int32_t>(Le32(f, 22));
    l->bits = Le16(f, 28);
    l->compression = field(30);
    l->sizeImage = field(34);
    used = field(46);
    l->entryBytes = 4;
  }
  l->topDown = height < 0;
  l->width = static_cast<int32_t>(width < 0 ? -width : width);
  l->height = static_cast<int32_t>(height < 0 ? -height : height);
  l->tableAt = 14 + l->infoSize;
  // The compression number means different things at different depths: 3 is Huffman 1D at 1 bit
  // but bit fields from 16 bits up, and 4 is RLE24 only at 24 bits.
  l->rle = l->compression == 1 || l->compression == 2 || (l->compression == 4 && l->bits == 24);
  l->huffman = l->compression == 3 && l->bits == 1;
  if ((l->compression == 3 && l->bits >= 16) || l->compression == 6) {
    // After a 40-byte header or inside a larger one: same place.
    if (f.size() < 66) return false;
    l->masks[0] = Le32(f, 54);
    l->masks[1] = Le32(f, 58);
    l->masks[2] = Le32(f, 62);
  } else if (l->bits == 16) {
    // Without stored masks a 16-bit pixel is 5-5-5 with its top bit unused. The masks below leave
    // the top byte of a 32-bit pixel unused in the same way.
    l->masks[0] = 0x7C00;
    l->masks[1] = 0x03E0;
    l->masks[2] = 0x001F;
  } else {
    l->masks[0] = 0xFF0000;
    l->masks[1] = 0x00FF00;
    l->masks[2] = 0x0000FF;
  }
  if (l->bits <= 8) {
    // The whole entries before the pixels, as many as biClrUsed says at most.
    const uint32_t stated = used != 0 ? used : 1u << l->bits;
    // An 8-bit file with a 40-byte header, no stated count and offBits 118 has (118 - 54) / 4 = 16
    // entries, not 256. The comparison keeps the unsigned subtraction from wrapping when offBits
    // lies before the table.
    const uint32_t stored = l->offBits > l->tableAt ? (l->offBits - l->tableAt) / l->entryBytes : 0;
    l->colours = std::min(stated, stored);
  }
  l->stride = (static_cast<size_t>(l->width) * l->bits + 31) / 32 * 4;
  if (l->bits <= 8 && l->tableAt + size_t{l->colours} * l->entryBytes > f.size()) return false;
  // Uncompressed rows must be there in full, the last one's padding included. DecodeBmp and
  // ExpectedCharcoal rely on this and index rows without further checks.
  if (!l->compressed() && l->offBits + l->stride * l->height > f.size()) return false;
  return true;
}

uint8_t Channel(uint32_t pixel, uint32_t mask) {
  return ToEight((pixel & mask) >> LowestBit(mask), BitCount(mask));
}

// The bytes of each triplet of an RLE24 stream of `size` bytes at `at`,
// and whether the stream's records all end inside it.
bool Rle24Triplets(const Bytes& f, size_t at, size_t size, std::vector<size_t>* triplets) {
  const size_t end = at + size;
  // Stricter than DecodeBmp, which cuts the stream at the end of the file: here a stated size that
  // runs past the file is refused.
  if (end > f.size()) return false;
  while (at < end) {
    if (at + 2 > end) return false;
    const uint8_t n = f[at], c = f[at + 1];
    if (n > 0) {
      if (at + 4 > end) return false;
      triplets->push_back(at + 1);
      at += 4;
    } else if (c == 0) {
      at += 2;
    } else if (c == 1) {
      // The end-of-bitmap record ends the walk, whatever follows it. A stream that stops exactly
      // at its size without that record is accepted as well.
      return true;
    } else if (c == 2) {
      if (at + 4 > end) return false;
      at += 4;
    } else {
      // An absolute run is padded to an even length. 3 * c is odd just when c is odd, so c = 3
      // takes 9 + 1 = 10 bytes.
      const size_t bytes = 3 * size_t{c} + (c & 1);
      if (at + 2 + bytes > end) return false;
      for (size_t k = 0; k < c; ++k) triplets->push_back(at + 2 + 3 * k);
      at += 2 + bytes;
    }
  }
  return true;
}

}  // namespace

// What is left of a value once it has been stored in a channel of this width and read back. At 5
// bits 179 becomes 22, binary 10110, which widens to 10110101, or 181. From 8 bits up nothing is
// lost.
uint8_t QuantiseChannel(uint8_t value, int bits) {
  return bits >= 8 ? value : WidenBits(NarrowBits(value, bits), bits);
}

// Works from the inside out: first the colour table, then the pixel data, then the headers, whose
// offsets and sizes depend on both. Throws if the picture has more colours than the depth or the
// requested table can hold. Other combinations in the variant are not checked.
Bytes EncodeBmp(const Picture& picture, const BmpVariant& v, uint32_t seed) {
  Filler fill(seed);
  const bool core = v.infoSize == 12;
  const bool indexed = v.bitCount <= 8;
  const bool rle = v.compression == 1 || v.compression == 2;
  const bool rle24 = v.compression == 4 && v.bitCount == 24;
  const bool huffman = v.compression == 3 && v.bitCount == 1;
  const bool alphaBitFields = v.compression == 6;
  const bool bitFields = (v.compression == 3 && !huffman) || alphaBitFields;
  const int32_t w = picture.width, h = picture.height;

  std::vector<Colour> table;
  std::vector<uint32_t> index(picture.pixels.size());
  if (indexed) {
    for (size_t i = 0; i < picture.pixels.size(); ++i) {
      auto at = std::find(table.begin(), table.end(), picture.pixels[i]);
      // Colours are numbered in order of first appearance. For a new colour this is the table's
      // size before the push, so the index it is about to get. It has to be taken first, as
      // push_back may invalidate the iterator.
      index[i] = static_cast<uint32_t>(at - table.begin());
      if (at == table.end()) table.push_back(picture.pixels[i]);
    }
    const size_t capacity = size_t{1} << v.bitCount;
    if (table.size() > capacity) throw std::runtime_error("too many colours for the bit count");
    // An explicit count wins, then the used colours only, then a full table. Three colours at 4
    // bits give 16 entries by default, 13 of them filler.
    const size_t stored = v.storedColours.value_or(v.usedColoursOnly ? table.size() : capacity);
    if (table.size() > stored) throw std::runtime_error("more colours used than stored");
    while (table.size() < stored) table.push_back({fill.Byte(), fill.Byte(), fill.Byte()});
  }
  auto pixelAt = [&](int32_t fileRow, int32_t x) {
    // Pictures hold their top row first, while files start at the bottom unless topDown is set:
    // with h = 5, file row 0 is picture row 4.
    const int32_t y = v.topDown ? fileRow : h - 1 - fileRow;
    return static_cast<size_t>(y) * w + x;
  };

  uint32_t masks[3] = {v.redMask, v.greenMask, v.blueMask};
  // With no masks in the file the reader has to assume a layout, so these must stay equal to the
  // defaults in ReadLayout.
  if (!bitFields) {
    const bool five = v.bitCount == 16;
    masks[0] = five ? 0x7C00 : 0xFF0000;
    masks[1] = five ? 0x03E0 : 0x00FF00;
    masks[2] = five ? 0x001F : 0x0000FF;
  }

  Bytes pixels;
  const size_t stride = (static_cast<size_t>(w) * v.bitCount + 31) / 32 * 4;
  if (rle24) {
    // A move of nothing first; then, a row at a time, runs of one colour as
    // encoded runs and stretches of three or more unlike pixels as absolute
    // runs, their padding filler; the last row ends the bitmap.
    pixels.insert(pixels.end(), {0, 2, 0, 0});
    auto put = [&pixels](const Colour& c) { pixels.insert(pixels.end(), {c.blue, c.green, c.red}); };
    for (int32_t row = 0; row < h; ++row) {
      auto colour = [&](int32_t x) { return picture.pixels[pixelAt(row, x)]; };
      for (int32_t x = 0; x < w;) {
        int n = 1;
        while (x + n < w && n < 255 && colour(x + n) == colour(x)) ++n;
        // Grows while the next pixel differs from the one after it, and so stops short of a run.
        // In A B C D D it reaches 3 and leaves D D to an encoded run; in A B C C it reaches only
        // 2.
        int unlike = 1;
        while (x + unlike < w && unlike < 255 &&
               (x + unlike + 1 >= w || colour(x + unlike) != colour(x + unlike + 1))) {
          ++unlike;
        }
        // An absolute run needs at least three pixels: after a zero byte, counts 0, 1 and 2 mean
        // end of row, end of bitmap and move. Shorter stretches go out as encoded runs of one.
        if (n == 1 && unlike >= 3) {
          pixels.insert(pixels.end(), {0, static_cast<uint8_t>(unlike)});
          for (int k = 0; k < unlike; ++k) put(colour(x + k));
          if (unlike % 2 != 0) pixels.push_back(fill.Byte());
          x += unlike;
        } else {
          pixels.push_back(static_cast<uint8_t>(n));
          put(colour(x));
          x += n;
        }
      }
      pixels.push_back(0);
      pixels.push_back(row + 1 < h ? 0 : 1);
    }
    // With no rows the loop wrote no end mark, so it is added here.
    if (h == 0) pixels.insert(pixels.end(), {0, 1});
  } else if (huffman) {
    // No real Huffman coding: DecodeBmp refuses this format and ExpectedCharcoal changes only the
    // colour table, so filler will do. The two extra bytes make the size differ from that of
    // uncompressed rows.
    pixels.resize(stride * h + 2);
    for (auto& b : pixels) b = fill.Byte();
  } else if (rle) {
    // Runs of one index, a row at a time; the last row ends the bitmap.
    for (int32_t row = 0; row < h; ++row) {
      for (int32_t x = 0; x < w;) {
        const uint32_t i = index[pixelAt(row, x)];
        int n = 1;
        while (x + n < w && n < 255 && index[pixelAt(row, x + n)] == i) ++n;
        pixels.push_back(static_cast<uint8_t>(n));
        // RLE4 draws a run from the two halves of the byte in turn, so one index is put in both: 5
        // becomes 0x55.
        pixels.push_back(static_cast<uint8_t>(v.compression == 1 ? i : (i << 4) | i));
        x += n;
      }
      pixels.push_back(0);
      pixels.push_back(row + 1 < h ? 0 : 1);
    }
    if (h == 0) pixels.insert(pixels.end(), {0, 1});
  } else {
    pixels.resize(stride * h);
    // Filler goes in first and the pixels are written over it, which leaves row padding and unused
    // bits filled with varied values.
    for (auto& b : pixels) b = fill.Byte();
    for (int32_t row = 0; row < h; ++row) {
      uint8_t* line = pixels.data() + row * stride;
      for (int32_t x = 0; x < w; ++x) {
        const size_t at = pixelAt(row, x);
        const Colour c = picture.pixels[at];
        if (indexed) {
          const size_t bit = static_cast<size_t>(x) * v.bitCount;
          // The leftmost pixel sits in the highest bits. At 1 bit, x = 10 is bit 10, so byte 1
          // with shift 8 - 1 - 2 = 5.
          const int shift = 8 - v.bitCount - static_cast<int>(bit % 8);
          const uint32_t field = ((1u << v.bitCount) - 1) << shift;
          uint8_t& byte = line[bit / 8];
          byte = static_cast<uint8_t>((byte & ~field) | (index[at] << shift));
        } else if (v.bitCount == 24) {
          line[3 * x] = c.blue;
          line[3 * x + 1] = c.green;
          line[3 * x + 2] = c.red;
        } else {
          const size_t bytes = v.bitCount / 8;
          uint32_t value = 0;
          // Starts from the filler already there, so bits outside the three masks, such as alpha,
          // keep it.
          for (size_t k = 0; k < bytes; ++k) value |= uint32_t{line[bytes * x + k]} << (8 * k);
          const uint8_t channels[3] = {c.red, c.green, c.blue};
          for (int k = 0; k < 3; ++k) {
            const int width = BitCount(masks[k]);
            // Narrow channels keep the top bits and do not round. A value that has been through
            // QuantiseChannel comes back unchanged: 181 >> 3 is 22, which widens to 181 again.
            const uint32_t bits = width <= 8 ? uint32_t{channels[k]} >> (8 - width)
                                             : FromEight(channels[k], width);
            value = (value & ~masks[k]) | (bits << LowestBit(masks[k]));
          }
          for (size_t k = 0; k < bytes; ++k) line[bytes * x + k] = static_cast<uint8_t>(value >> (8 * k));
        }
      }
    }
  }

  // Masks take space of their own only after a 40-byte header; larger headers hold them inside.
  // With three masks, 14 + 40 + 12 puts the colour table or pixels at 66.
  const size_t maskBytes = bitFields && v.infoSize == 40 ? (alphaBitFields ? 16 : 12) : 0;
  const size_t entryBytes = core ? 3 : 4;
  const size_t offBits = 14 + v.infoSize + maskBytes + table.size() * entryBytes + v.gap;
  Bytes file(offBits + pixels.size() + v.profileBytes);
  // Must come before all the writes below. Whatever they leave alone stays filler: the gap, the
  // profile, the fourth byte of table entries and header fields not set here.
  for (auto& b : file) b = fill.Byte();
  std::copy(pixels.begin(), pixels.end(), file.begin() + offBits);

  file[0] = 'B';
  file[1] = 'M';
  SetLe32(&file, 2, static_cast<uint32_t>(file.size()));
  SetLe16(&file, 6, 0x1234);
  SetLe16(&file, 8, 0x5678);
  SetLe32(&file, 10, static_cast<uint32_t>(offBits));
  SetLe32(&file, 14, v.infoSize);
  if (core) {
    SetLe16(&file, 18, static_cast<uint16_t>(w));
    SetLe16(&file, 20, static_cast<uint16_t>(h));
    SetLe16(&file, 22, 1);
    SetLe16(&file, 24, v.bitCount);
  } else {
    // A short OS/2 2.x header holds the fields that fit.
    auto field = [&](size_t at, uint32_t value) {
      // Writing a field past the end of a short header would overwrite the colour table or pixels
      // that start there. The four fields set directly below end at offset 30, so they need a
      // header of at least 16 bytes.
      if (at + 4 <= 14 + size_t{v.infoSize}) SetLe32(&file, at, value);
    };
    SetLe32(&file, 18, static_cast<uint32_t>(w));
    SetLe32(&file, 22, static_cast<uint32_t>(v.topDown ? -h : h));
    SetLe16(&file, 26, 1);
    SetLe16(&file, 28, v.bitCount);
    field(30, v.compression);
    field(34, static_cast<uint32_t>(pixels.size()));
    field(38, 2835);
    field(42, 2834);
    // A count of 0 stands for the full table of the depth.
    field(46, v.clrUsed.value_or(v.usedColoursOnly ? static_cast<uint32_t>(table.size()) : 0));
    field(50, 0);
    if (bitFields) {  // right after a 40-byte header, inside a larger one
      SetLe32(&file, 54, v.redMask);
      SetLe32(&file, 58, v.greenMask);
      SetLe32(&file, 62, v.blueMask);
      // The alpha mask ends at offset 70, so it needs a header of 56 bytes or the fourth mask
      // after a 40-byte one. Behind a 52-byte header it would land on what follows.
      if (v.infoSize >= 56 || alphaBitFields) SetLe32(&file, 66, v.alphaMask);
    }
    if (v.infoSize >= 108) SetLe32(&file, 70, 0x73524742);  // "sRGB"
    if (v.infoSize >= 124) {
      SetLe32(&file, 14 + 108, 4);  // rendering intent
      SetLe32(&file, 14 + 112, 0);
      SetLe32(&file, 14 + 116, 0);
      if (v.profileBytes != 0) {
        SetLe32(&file, 70, 0x4D424544);  // "MBED"
        // The profile lies after the pixels, but its offset counts from the info header and not
        // from the start of the file, hence the 14 taken off.
        SetLe32(&file, 14 + 112, static_cast<uint32_t>(offBits + pixels.size() - 14));
        SetLe32(&file, 14 + 116, v.profileBytes);
      }
    }
  }
  uint8_t* entry = file.data() + 14 + v.infoSize + maskBytes;
  for (const Colour& c : table) {
    entry[0] = c.blue;
    entry[1] = c.green;
    entry[2] = c.red;
    entry += entryBytes;  // a fourth byte keeps its filler
  }
  return file;
}

// Returns false for a header ReadLayout refuses, for Huffman data and for a record cut short. An
// index past the colour table throws instead, and the exception also passes through
// ExpectedCharcoal.
bool DecodeBmp(const Bytes& f, Picture* picture) {
  Layout l;
  if (!ReadLayout(f, &l) || l.huffman) return false;
  picture->width = l.width;
  picture->height = l.height;
  picture->pixels.assign(static_cast<size_t>(l.width) * l.height, Colour{});
  auto tableColour = [&](uint32_t i) {
    if (i >= l.colours) throw std::runtime_error("index past the colour table");
    const uint8_t* e = f.data() + l.tableAt + size_t{i} * l.entryBytes;
    return Colour{e[0], e[1], e[2]};
  };
  auto put = [&](int64_t fileRow, int64_t x, Colour c) {
    // Runs and moves may leave the picture. Pixels outside it are dropped and do not wrap onto the
    // next row.
    if (fileRow < 0 || fileRow >= l.height || x < 0 || x >= l.width) return;
    const int64_t y = l.topDown ? fileRow : l.height - 1 - fileRow;
    picture->pixels[static_cast<size_t>(y * l.width + x)] = c;
  };

  if (l.rle && l.bits == 24) {
    // Skipped pixels show black.
    size_t at = l.offBits;
    // The stream ends at the stated size or at the end of the file, whichever comes first. A
    // stated size of 0 therefore draws nothing, and a missing end mark is no error.
    const size_t end = std::min(f.size(), size_t{l.offBits} + l.sizeImage);
    int64_t x = 0, row = 0;
    auto colourAt = [&](size_t i) { return Colour{f[i], f[i + 1], f[i + 2]}; };
    while (at + 1 < end) {
      const uint8_t n = f[at], c = f[at + 1];
      if (n > 0) {
        if (at + 4 > end) return false;
        for (int k = 0; k < n; ++k) put(row, x++, colourAt(at + 1));
        at += 4;
        continue;
      }
      at += 2;
      if (c == 0) {
        ++row;
        x = 0;
      } else if (c == 1) {
        break;
      } else if (c == 2) {
        if (at + 1 >= end) return false;
        // A move counts from the current position, and its rows go in file order, which is upwards
        // in a bottom-up picture.
        x += f[at];
        row += f[at + 1];
        at += 2;
      } else {
        const size_t bytes = 3 * size_t{c};
        if (at + bytes + (bytes & 1) > end) return false;
        for (int k = 0; k < c; ++k) put(row, x++, colourAt(at + 3 * k));
        at += bytes + (bytes & 1);
      }
    }
    return true;
  }

  if (l.rle) {
    const bool rle8 = l.compression == 1;
    for (auto& p : picture->pixels) p = tableColour(0);  // what skipped pixels show
    size_t at = l.offBits;
    const size_t end = std::min(f.size(), size_t{l.offBits} + l.sizeImage);
    int64_t x = 0, row = 0;
    while (at + 1 < end) {
      const uint8_t n = f[at], c = f[at + 1];
      at += 2;
      if (n > 0) {
        // An RLE4 run alternates between the halves, high one first: n = 3 with 0x12 draws 1, 2,
        // 1.
        for (int k = 0; k < n; ++k) put(row, x++, tableColour(rle8 ? c : k % 2 == 0 ? c >> 4 : c & 15));
      } else if (c == 0) {
        ++row;
        x = 0;
      } else if (c == 1) {
        break;
      } else if (c == 2) {
        if (at + 1 >= end) return false;
        x += f[at];
        row += f[at + 1];
        at += 2;
      } else {
        // Five RLE4 pixels take (5 + 1) / 2 = 3 bytes, and the step past them adds one more to
        // keep the records at even lengths.
        const size_t bytes = rle8 ? c : (c + 1) / 2;
        if (at + bytes > end) return false;
        for (int k = 0; k < c; ++k) {
          const uint8_t b = rle8 ? f[at + k] : f[at + k / 2];
          put(row, x++, tableColour(rle8 ? b : k % 2 == 0 ? b >> 4 : b & 15));
        }
        at += bytes + (bytes & 1);
      }
    }
    return true;
  }

  for (int32_t row = 0; row < l.height; ++row) {
    const uint8_t* line = f.data() + l.offBits + row * l.stride;
    for (int32_t x = 0; x < l.width; ++x) {
      if (l.bits <= 8) {
        const size_t bit = static_cast<size_t>(x) * l.bits;
        const int shift = 8 - l.bits - static_cast<int>(bit % 8);
        put(row, x, tableColour((line[bit / 8] >> shift) & ((1u << l.bits) - 1)));
      } else if (l.bits == 24) {
        put(row, x, {line[3 * x], line[3 * x + 1], line[3 * x + 2]});
      } else {
        const size_t bytes = l.bits / 8;
        uint32_t value = 0;
        for (size_t k = 0; k < bytes; ++k) value |= uint32_t{line[bytes * x + k]} << (8 * k);
        // Colour is filled in the order blue, green, red, while masks holds red first, so the
        // indexes run backwards.
        put(row, x, {Channel(value, l.masks[2]), Channel(value, l.masks[1]), Channel(value, l.masks[0])});
      }
    }
  }
  return true;
}

// Starts from a copy of the input, so bytes not changed below are expected to stay as they were.
// An empty result means that the file cannot be converted. Huffman data skips the trial decoding
// because only its colour table changes. The formula takes blue, green, red.
Bytes ExpectedCharcoal(const Bytes& file, ColourFormula formula) {
  Layout l;
  Picture ignored;
  if (!ReadLayout(file, &l) || (!l.huffman && !DecodeBmp(file, &ignored))) return {};
  Bytes out = file;
  // The image size is expected to be filled in for uncompressed files even if the input had 0
  // there: 100 for 6 by 5 pixels at 24 bits. The field ends at offset 38, so the header must have
  // at least 24 bytes.
  if (l.infoSize >= 24 && !l.compressed()) {
    SetLe32(&out, 34, static_cast<uint32_t>(l.stride * l.height));
  }
  if (l.rle && l.bits == 24) {
    std::vector<size_t> triplets;
    if (!Rle24Triplets(file, l.offBits, l.sizeImage, &triplets)) return {};
    // Only colours are replaced; counts, moves and padding stay, so the stream keeps its length.
    for (size_t at : triplets) out[at] = out[at + 1] = out[at + 2] = formula(out[at], out[at + 1], out[at + 2]);
    return out;
  }
  if (l.bits <= 8) {
    // Indexed files change in the table alone. The pixel data, compressed or not, holds indexes
    // that stay valid.
    for (uint32_t i = 0; i < l.colours; ++i) {
      uint8_t* e = out.data() + l.tableAt + size_t{i} * l.entryBytes;
      e[0] = e[1] = e[2] = formula(e[0], e[1], e[2]);
    }
    return out;
  }
  for (int32_t row = 0; row < l.height; ++row) {
    uint8_t* line = out.data() + l.offBits + row * l.stride;
    for (int32_t x = 0; x < l.width; ++x) {
      if (l.bits == 24) {
        uint8_t* p = line + 3 * x;
        p[0] = p[1] = p[2] = formula(p[0], p[1], p[2]);
        continue;
      }
      const size_t bytes = l.bits / 8;
      uint8_t* p = line + bytes * x;
      uint32_t value = 0;
      for (size_t k = 0; k < bytes; ++k) value |= uint32_t{p[k]} << (8 * k);
      const uint8_t gray = formula(Channel(value, l.masks[2]), Channel(value, l.masks[1]),
                                   Channel(value, l.masks[0]));
      for (uint32_t mask : l.masks) {
        // Each channel gets the gray at its own width, so 179 becomes 22 in a 5-bit one, and bits
        // outside the masks are kept.
        value = (value & ~mask) | (FromEight(gray, BitCount(mask)) << LowestBit(mask));
      }
      for (size_t k = 0; k < bytes; ++k) p[k] = static_cast<uint8_t>(value >> (8 * k));
    }
  }
  return out;
}

#if defined(_WIN32)
TempDir::TempDir() {
  // Under the user's temporary folder; GetTempPath ends it with a separator.
  const std::filesystem::path base = std::filesystem::temp_directory_path();
  static unsigned serial = 0;
  for (int attempt = 0; attempt < 1000; ++attempt) {
    char name[64];
    std::snprintf(name, sizeof name, "zelvane-test-%lu-%lu-%u",
                  static_cast<unsigned long>(GetCurrentProcessId()),
                  static_cast<unsigned long>(GetTickCount()), serial++);
    std::filesystem::path candidate = base / name;
    std::error_code ec;
    // Gives true only if the directory was newly made, so one that already exists is never taken
    // over. The serial number changes the name on each attempt.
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
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/zelvane-test-XXXXXX";
  // mkdtemp writes the final name over the X characters, so it needs a writable buffer with its
  // own ending zero.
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

// Collects the paths first, so that RemoveTree can delete them without changing a directory still
// being walked. An error ends the list early and does not throw.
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
  // Does not follow links: a symbolic link is removed itself, and what it points to is left alone.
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
  // Comes last because a directory must be empty to be removed. Errors are ignored, as this runs
  // from a destructor.
  fs::remove(path, ec);
}

}  // namespace

TempDir::~TempDir() { RemoveTree(path_); }

std::vector<std::string> TempDir::List() const {
  std::vector<std::string> names;
  for (const std::filesystem::path& entry : Entries(path_)) names.push_back(NameOf(entry));
  // Directory order is unspecified; sorting lets tests compare against a fixed list.
  std::sort(names.begin(), names.end());
  return names;
}

// If the file cannot be opened, *out is left as it was. After a read error it holds the part read
// so far.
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
  // fclose writes out what is still buffered, so its failure counts too. It stands first in the
  // condition so that the file is closed even after a failed write.
  ok = std::fclose(f) == 0 && ok;
  if (!ok) throw std::runtime_error("cannot write " + path);
}

bool Exists(const std::string& path) {
  std::error_code ec;
  // Looks at the link itself, so a symbolic link with a missing target still exists.
  return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}

void MakeDir(const std::string& path) {
  std::error_code ec;
  // An existing directory gives false without an error code, so it throws here as well.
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
  // Closing flushes the data before the check below, which catches a failed open, write or flush
  // alike.
  out.close();
  if (!out) throw std::runtime_error("cannot write a file with a UTF-16 name");
}

bool Exists(const std::u16string& path) {
  std::error_code ec;
  return std::filesystem::exists(std::filesystem::symlink_status(std::filesystem::path(path), ec));
}

// Expects well-formed UTF-8; a sequence cut off at the end throws from at(). The bytes F0 9F 98 80
// give 0x1F600, which is above 0xFFFF and so becomes the pair D83D DE00.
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

// Copies unit for unit, so a character above U+FFFF takes two elements.
std::basic_string<ZvWideChar> WidePath(const std::string& utf8) {
  const std::u16string units = Utf16(utf8);
  return std::basic_string<ZvWideChar>(units.begin(), units.end());
}

}  // namespace zvtest
