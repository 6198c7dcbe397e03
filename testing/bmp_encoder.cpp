#include "testing/bmp_encoder.h"

#include <algorithm>
#include <stdexcept>

#include "testing/bmp_channels.h"

namespace zvtest {

using detail::BitCount;
using detail::FromEight;
using detail::LowestBit;
using detail::NarrowBits;
using detail::WidenBits;

// Rounds a row up to whole 32-bit words: 6 pixels are 144 bits, (144 + 31) / 32 = 5 words, 20
// bytes.
int32_t Stride24(int32_t width) { return (width * 24 + 31) / 32 * 4; }

// Takes the size without its sign, since a height may be negative, and fills the row padding with
// the pattern as well as the pixels.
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

BmpFields Fields(int32_t width, int32_t height, const std::function<void(BmpFields&)>& more) {
  BmpFields fields;
  fields.width = width;
  fields.height = height;
  // Runs after the size is set, so `more` can change that too.
  if (more) more(fields);
  return fields;
}

Bytes MakeBmp(const BmpFields& fields, const Bytes& pixels) {
  const uint32_t offBits = fields.offBits.value_or(14 + fields.infoSize);
  // The fixed fields below reach up to byte 54, so the buffer has at least that much before the
  // pixels. A smaller offBits is still stated as given: 26 goes into the header while the pixels
  // start at 54.
  const size_t headerEnd = std::max<size_t>(54, offBits);
  Bytes file(headerEnd + pixels.size() + fields.trailing);
  // Whatever lies between the fixed fields and the pixels gets a known non-zero-filled pattern,
  // beginning with 0xBA at byte 54.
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

// Varied bytes from a seed, never the same pattern twice in a row.
class Filler {
 public:
  explicit Filler(uint32_t seed) : x_(seed * 2654435761u + 0x9E3779B9u) {}
  // Each call advances the state, so the order of calls is part of the result: one more draw
  // changes all the filler drawn after it.
  uint8_t Byte() {
    x_ ^= x_ << 13;
    x_ ^= x_ >> 17;
    x_ ^= x_ << 5;
    return static_cast<uint8_t>(x_ >> 8);
  }

 private:
  uint32_t x_;
};

// Row 0 is the top of the picture.
const char* const kFRows[5] = {
    "####..", "#.....", "###...", "#.....", "#.....",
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
    // Six pixels take 18 bytes of a 20-byte row; the two padding bytes are set so that they differ
    // from zero and from each other.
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

std::function<void(BmpVariant&)> Masks(uint32_t red, uint32_t green, uint32_t blue, uint32_t alpha,
                                       bool topDown) {
  return [=](BmpVariant& v) {
    v.redMask = red;
    v.greenMask = green;
    v.blueMask = blue;
    v.alphaMask = alpha;
    v.topDown = topDown;
  };
}

// Gives the 8-bit value that survives a trip through `bits` bits: 200 at 5 bits narrows to 24
// (11000), which widens to 11000110, 198.
uint8_t QuantiseChannel(uint8_t value, int bits) {
  return bits >= 8 ? value : WidenBits(NarrowBits(value, bits), bits);
}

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
      index[i] = static_cast<uint32_t>(at - table.begin());
      if (at == table.end()) table.push_back(picture.pixels[i]);
    }
    const size_t capacity = size_t{1} << v.bitCount;
    if (table.size() > capacity) throw std::runtime_error("too many colours for the bit count");
    const size_t stored = v.storedColours.value_or(v.usedColoursOnly ? table.size() : capacity);
    if (table.size() > stored) throw std::runtime_error("more colours used than stored");
    while (table.size() < stored) table.push_back({fill.Byte(), fill.Byte(), fill.Byte()});
  }
  auto pixelAt = [&](int32_t fileRow, int32_t x) {
    const int32_t y = v.topDown ? fileRow : h - 1 - fileRow;
    return static_cast<size_t>(y) * w + x;
  };

  uint32_t masks[3] = {v.redMask, v.greenMask, v.blueMask};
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
    auto put = [&pixels](const Colour& c) {
      pixels.insert(pixels.end(), {c.blue, c.green, c.red});
    };
    for (int32_t row = 0; row < h; ++row) {
      auto colour = [&](int32_t x) { return picture.pixels[pixelAt(row, x)]; };
      for (int32_t x = 0; x < w;) {
        int n = 1;
        while (x + n < w && n < 255 && colour(x + n) == colour(x)) ++n;
        int unlike = 1;
        while (x + unlike < w && unlike < 255 &&
               (x + unlike + 1 >= w || colour(x + unlike) != colour(x + unlike + 1))) {
          ++unlike;
        }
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
    if (h == 0) pixels.insert(pixels.end(), {0, 1});
  } else if (huffman) {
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
        pixels.push_back(static_cast<uint8_t>(v.compression == 1 ? i : (i << 4) | i));
        x += n;
      }
      pixels.push_back(0);
      pixels.push_back(row + 1 < h ? 0 : 1);
    }
    if (h == 0) pixels.insert(pixels.end(), {0, 1});
  } else {
    pixels.resize(stride * h);
    for (auto& b : pixels) b = fill.Byte();
    for (int32_t row = 0; row < h; ++row) {
      uint8_t* line = pixels.data() + row * stride;
      for (int32_t x = 0; x < w; ++x) {
        const size_t at = pixelAt(row, x);
        const Colour c = picture.pixels[at];
        if (indexed) {
          const size_t bit = static_cast<size_t>(x) * v.bitCount;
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
          for (size_t k = 0; k < bytes; ++k) value |= uint32_t{line[bytes * x + k]} << (8 * k);
          const uint8_t channels[3] = {c.red, c.green, c.blue};
          for (int k = 0; k < 3; ++k) {
            const int width = BitCount(masks[k]);
            const uint32_t bits = width <= 8 ? uint32_t{channels[k]} >> (8 - width)
                                             : FromEight(channels[k], width);
            value = (value & ~masks[k]) | (bits << LowestBit(masks[k]));
          }
          for (size_t k = 0; k < bytes; ++k)
            line[bytes * x + k] = static_cast<uint8_t>(value >> (8 * k));
        }
      }
    }
  }

  const size_t maskBytes = bitFields && v.infoSize == 40 ? (alphaBitFields ? 16 : 12) : 0;
  const size_t entryBytes = core ? 3 : 4;
  const size_t offBits = 14 + v.infoSize + maskBytes + table.size() * entryBytes + v.gap;
  Bytes file(offBits + pixels.size() + v.profileBytes);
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
    field(46, v.clrUsed.value_or(v.usedColoursOnly ? static_cast<uint32_t>(table.size()) : 0));
    field(50, 0);
    if (bitFields) {  // right after a 40-byte header, inside a larger one
      SetLe32(&file, 54, v.redMask);
      SetLe32(&file, 58, v.greenMask);
      SetLe32(&file, 62, v.blueMask);
      if (v.infoSize >= 56 || alphaBitFields) SetLe32(&file, 66, v.alphaMask);
    }
    if (v.infoSize >= 108) SetLe32(&file, 70, 0x73524742);  // "sRGB"
    if (v.infoSize >= 124) {
      SetLe32(&file, 14 + 108, 4);  // rendering intent
      SetLe32(&file, 14 + 112, 0);
      SetLe32(&file, 14 + 116, 0);
      if (v.profileBytes != 0) {
        SetLe32(&file, 70, 0x4D424544);  // "MBED"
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

}  // namespace zvtest
