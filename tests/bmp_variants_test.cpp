// Every stored layout: colour tables (plain, RLE8, RLE4), 16-bit and 32-bit
// bit fields, the larger info headers and the 12-byte OS/2 one. Files are
// made by the tests' own encoder and checked with their own decoder.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "bmp.h"
#include "bmp_builder.h"
#include "charcoal.h"
#include "charcoal_call.h"
#include "charcoal_stream.h"

namespace zelvane {
namespace {

using zvtest::BmpVariant;
using zvtest::Bytes;
using zvtest::Colour;
using zvtest::Picture;

BmpVariant V(const char* name, uint32_t infoSize, uint16_t bits, uint32_t compression = 0,
             std::function<void(BmpVariant&)> more = {}) {
  BmpVariant v;
  v.name = name;
  v.infoSize = infoSize;
  v.bitCount = bits;
  v.compression = compression;
  if (more) more(v);
  return v;
}

std::function<void(BmpVariant&)> Masks(uint32_t red, uint32_t green, uint32_t blue,
                                       uint32_t alpha = 0, bool topDown = false) {
  return [=](BmpVariant& v) {
    v.redMask = red;
    v.greenMask = green;
    v.blueMask = blue;
    v.alphaMask = alpha;
    v.topDown = topDown;
  };
}

void TopDown(BmpVariant& v) { v.topDown = true; }

const BmpVariant kVariants[] = {
    V("1 bit", 40, 1),
    V("1 bit, OS/2", 12, 1),
    V("2 bits", 40, 2),
    V("4 bits, top-down", 40, 4, 0, TopDown),
    V("4 bits, OS/2", 12, 4),
    V("4 bits, RLE4", 40, 4, 2),
    V("8 bits", 40, 8),
    V("8 bits, used colours only, gap", 40, 8, 0,
      [](BmpVariant& v) { v.usedColoursOnly = true; v.gap = 6; }),
    V("8 bits, OS/2", 12, 8),
    V("8 bits, V4 header, top-down", 108, 8, 0, TopDown),
    V("8 bits, RLE8", 40, 8, 1),
    V("8 bits, RLE8, V5 header, used colours only", 124, 8, 1,
      [](BmpVariant& v) { v.usedColoursOnly = true; }),
    V("16 bits 5-5-5", 40, 16),
    V("16 bits 5-5-5, V5 header", 124, 16),
    V("16 bits 5-6-5 bit fields", 40, 16, 3, Masks(0xF800, 0x07E0, 0x001F)),
    V("16 bits 5-5-5 bit fields, V2 header", 52, 16, 3, Masks(0x7C00, 0x03E0, 0x001F)),
    V("16 bits 4-4-4-4, V3 header", 56, 16, 3, Masks(0x0F00, 0x00F0, 0x000F, 0xF000)),
    V("16 bits 5-6-5, V4 header, top-down", 108, 16, 3, Masks(0xF800, 0x07E0, 0x001F, 0, true)),
    V("16 bits 3-3-2 in the low byte, V5 header", 124, 16, 3, Masks(0x00E0, 0x001C, 0x0003)),
    V("16 bits 8-4-4 blue lowest", 40, 16, 3, Masks(0xFF00, 0x00F0, 0x000F)),
    V("16 bits 2-1-1 spread", 40, 16, 3, Masks(0x0C00, 0x0080, 0x0004)),
    V("24 bits, OS/2", 12, 24),
    V("24 bits, V5 header, top-down", 124, 24, 0, TopDown),
    V("24 bits, V5 header, embedded profile", 124, 24, 0,
      [](BmpVariant& v) { v.profileBytes = 40; }),
    V("32 bits", 40, 32),
    V("32 bits, top-down", 40, 32, 0, TopDown),
    V("32 bits bit fields", 40, 32, 3, Masks(0xFF0000, 0xFF00, 0xFF)),
    V("32 bits BGRA, V3 header", 56, 32, 3, Masks(0xFF0000, 0xFF00, 0xFF, 0xFF000000)),
    V("32 bits RGBA, V5 header, top-down", 124, 32, 3,
      Masks(0xFF, 0xFF00, 0xFF0000, 0xFF000000, true)),
    V("32 bits ARGB in reverse, V4 header", 108, 32, 3,
      Masks(0xFF000000, 0xFF0000, 0xFF00, 0xFF)),
    V("32 bits, V5 header, alpha and profile", 124, 32, 3,
      [](BmpVariant& v) {
        Masks(0xFF0000, 0xFF00, 0xFF, 0xFF000000)(v);
        v.profileBytes = 13;
      }),
};

size_t Capacity(const BmpVariant& v) {
  return v.bitCount <= 8 ? size_t{1} << v.bitCount : SIZE_MAX;
}

int Bits(uint32_t mask) {
  int n = 0;
  for (; mask != 0; mask >>= 1) n += mask & 1;
  return n;
}

// Bits of blue, green, red as the variant stores them.
std::array<int, 3> ChannelBits(const BmpVariant& v) {
  if (v.compression == 3) return {Bits(v.blueMask), Bits(v.greenMask), Bits(v.redMask)};
  if (v.bitCount == 16) return {5, 5, 5};
  return {8, 8, 8};
}

Colour Quantise(Colour c, const std::array<int, 3>& bits) {
  return {zvtest::QuantiseChannel(c.blue, bits[0]), zvtest::QuantiseChannel(c.green, bits[1]),
          zvtest::QuantiseChannel(c.red, bits[2])};
}

size_t DistinctColours(const Picture& p) {
  std::vector<Colour> seen;
  for (const Colour& c : p.pixels) {
    if (std::find(seen.begin(), seen.end(), c) == seen.end()) seen.push_back(c);
  }
  return seen.size();
}

// A picture of `colours` colours from `palette`, in no symmetric pattern.
Picture MakePicture(int32_t width, int32_t height, const std::vector<Colour>& palette,
                    size_t colours) {
  Picture p;
  p.width = width;
  p.height = height;
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      p.pixels.push_back(palette[(x * 3 + y * 5 + x * y) % colours]);
    }
  }
  // Every colour at least once, where there is room.
  for (size_t i = 0; i < colours && i < p.pixels.size(); ++i) p.pixels[i * 7 % p.pixels.size()] = palette[i];
  return p;
}

// The eight colours every layout holds exactly, with eight different
// charcoal values, so that a swapped channel shows.
const std::vector<Colour> kPrimaries = {
    {0, 0, 255}, {255, 0, 0}, {0, 255, 0}, {255, 255, 255},
    {0, 0, 0},   {255, 255, 0}, {255, 0, 255}, {0, 255, 255},
};

// Colours of every kind, for the layouts with 8 bits a channel and room for 16.
const std::vector<Colour> kRich = {
    {10, 20, 30},  {100, 150, 200}, {23, 23, 23},  {252, 252, 252}, {119, 39, 63},
    {153, 143, 56}, {187, 247, 49}, {1, 2, 3},     {254, 128, 0},   {0, 100, 0},
    {77, 77, 200}, {200, 77, 77},   {77, 200, 77}, {255, 255, 255}, {0, 0, 0},
    {41, 41, 41},
};

Bytes Charcoal(const Bytes& in, Status* status) {
  Bytes out;
  *status = CharcoalMemory(in.data(), in.size(), &out);
  return out;
}

uint8_t Formula(uint8_t b, uint8_t g, uint8_t r) { return CharcoalValue(b, g, r); }

// The output is the input with each stored colour (table entry, or pixel
// channel) replaced by its charcoal and nothing else changed: headers,
// fourth bytes, bits outside the masks, padding, indices, RLE streams,
// gaps and a trailing profile are all kept.
TEST(Variants, EveryStoredColourBecomesItsCharcoalAndNothingElseChanges) {
  struct Geometry {
    int32_t width, height;
  } geometries[] = {{5, 3}, {9, 2}, {1, 1}};
  for (const BmpVariant& v : kVariants) {
    for (const Geometry& g : geometries) {
      for (uint32_t seed = 1; seed <= 2; ++seed) {
        SCOPED_TRACE(testing::Message() << v.name << ", " << g.width << "x" << g.height
                                        << ", seed " << seed);
        const size_t colours = std::min<size_t>(Capacity(v), kRich.size());
        Bytes in = zvtest::EncodeBmp(MakePicture(g.width, g.height, kRich, colours), v, seed);
        Bytes expected = zvtest::ExpectedCharcoal(in, Formula);
        ASSERT_FALSE(expected.empty());
        ASSERT_NE(expected, in);
        Status status;
        Bytes out = Charcoal(in, &status);
        ASSERT_EQ(status, Status::kOk) << StatusText(status);
        ASSERT_EQ(out.size(), in.size());
        for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], expected[i]) << "byte " << i;
      }
    }
  }
}

// The pipeline moves the file through a buffer of any size and takes reads
// of any length: however the stream is cut (inside a header field, a table
// entry, a pixel, a row wider than the buffer, a profile), every layout
// gives exactly the bytes it gives read whole.
TEST(Variants, EveryCutOfTheStreamGivesTheSameBytes) {
  constexpr WriterThread kThread = WriterThread::kAlways;
  const StreamShape shapes[] = {{16, 0},           {17, 0, kThread}, {23, 7},
                                {64, 12345, kThread}, {1000, 3},       {4096, 0, kThread}};
  for (const BmpVariant& v : kVariants) {
    // 41 pixels make rows wider than the small buffers at every bit count
    // from 4 up, with padding at 24 bits.
    for (int32_t width : {3, 41}) {
      const size_t colours = std::min<size_t>(Capacity(v), kRich.size());
      Bytes in = zvtest::EncodeBmp(MakePicture(width, 3, kRich, colours), v, 5);
      const Bytes expected = zvtest::ExpectedCharcoal(in, Formula);
      for (const StreamShape& shape : shapes) {
        SCOPED_TRACE(testing::Message() << v.name << ", width " << width << ", chunk "
                                        << shape.chunkBytes << ", short reads "
                                        << shape.shortReads
                                        << (shape.writerThread == kThread ? ", writer thread" : ""));
        Bytes out;
        ASSERT_EQ(CharcoalMemory(in.data(), in.size(), &out, nullptr, shape), Status::kOk);
        ASSERT_TRUE(out == expected);
      }
    }
  }
}

// Files holding the same picture in different layouts give the same
// charcoal picture once decoded (each channel at the precision its layout
// has): the effect depends on the colours, not on how they are stored.
TEST(Variants, TheSamePictureGivesTheSameCharcoalPictureInEveryLayout) {
  struct Case {
    const char* name;
    Picture picture;
  } pictures[] = {
      {"2 primaries", MakePicture(7, 3, kPrimaries, 2)},
      {"2 colours", MakePicture(3, 2, kRich, 2)},
      {"4 primaries", MakePicture(6, 4, kPrimaries, 4)},
      {"8 primaries", MakePicture(5, 5, kPrimaries, 8)},
      {"16 colours", MakePicture(9, 4, kRich, 16)},
  };
  std::vector<int> checked(std::size(kVariants), 0);
  for (const Case& c : pictures) {
    Picture charcoal = c.picture;
    for (Colour& px : charcoal.pixels) {
      const uint8_t g = CharcoalValue(px.blue, px.green, px.red);
      px = {g, g, g};
    }
    for (size_t i = 0; i < std::size(kVariants); ++i) {
      const BmpVariant& v = kVariants[i];
      const std::array<int, 3> bits = ChannelBits(v);
      bool holds = DistinctColours(c.picture) <= Capacity(v);
      for (const Colour& px : c.picture.pixels) holds = holds && Quantise(px, bits) == px;
      if (!holds) continue;
      SCOPED_TRACE(testing::Message() << c.name << " in " << v.name);
      ++checked[i];

      Bytes in = zvtest::EncodeBmp(c.picture, v);
      Picture decoded;
      ASSERT_TRUE(zvtest::DecodeBmp(in, &decoded));
      ASSERT_TRUE(decoded == c.picture);
      Status status;
      Bytes out = Charcoal(in, &status);
      ASSERT_EQ(status, Status::kOk) << StatusText(status);
      ASSERT_TRUE(zvtest::DecodeBmp(out, &decoded));
      for (size_t p = 0; p < decoded.pixels.size(); ++p) {
        const Colour want = Quantise(charcoal.pixels[p], bits);
        ASSERT_EQ(decoded.pixels[p], want)
            << "pixel " << p << " is " << int(decoded.pixels[p].blue) << ","
            << int(decoded.pixels[p].green) << "," << int(decoded.pixels[p].red) << ", not "
            << int(want.blue) << "," << int(want.green) << "," << int(want.red);
      }
    }
  }
  for (size_t i = 0; i < std::size(kVariants); ++i) {
    EXPECT_GE(checked[i], 2) << kVariants[i].name << " was compared too rarely";
  }
}

// All 65536 values of a 16-bit pixel, for layouts of every channel width:
// widening, the formula, rounding back and the kept bits, exhaustively.
TEST(Variants, EverySixteenBitPixelValue) {
  const BmpVariant layouts[] = {
      V("5-5-5", 40, 16),
      V("5-6-5", 40, 16, 3, Masks(0xF800, 0x07E0, 0x001F)),
      V("4-4-4", 56, 16, 3, Masks(0x0F00, 0x00F0, 0x000F, 0xF000)),
      V("3-3-2 low byte", 40, 16, 3, Masks(0x00E0, 0x001C, 0x0003)),
      V("1-7-8", 40, 16, 3, Masks(0x8000, 0x7F00, 0x00FF)),
      V("6-1-3 with gaps", 40, 16, 3, Masks(0xFC00, 0x0100, 0x0038)),
  };
  Picture picture = MakePicture(256, 256, kPrimaries, 1);
  for (const BmpVariant& v : layouts) {
    SCOPED_TRACE(v.name);
    Bytes in = zvtest::EncodeBmp(picture, v);
    const size_t offBits = zvtest::Le32(in, 10);
    for (uint32_t value = 0; value < 65536; ++value) zvtest::SetLe16(&in, offBits + 2 * value, static_cast<uint16_t>(value));
    Bytes expected = zvtest::ExpectedCharcoal(in, Formula);
    Status status;
    Bytes out = Charcoal(in, &status);
    ASSERT_EQ(status, Status::kOk) << StatusText(status);
    ASSERT_EQ(out.size(), expected.size());
    for (uint32_t value = 0; value < 65536; ++value) {
      ASSERT_EQ(zvtest::Le16(out, offBits + 2 * value), zvtest::Le16(expected, offBits + 2 * value))
          << "pixel value " << value;
    }
  }
}

// Read from a file, where the headers are read before the rest and a small
// file may end inside the longest header's reach, and with bytes after the
// pixels, which the output drops.
TEST(Variants, FromFilesAsInMemory) {
  zvtest::TempDir dir;
  const std::string in = dir / "in.bmp", out = dir / "out.bmp";
  for (const BmpVariant& v : kVariants) {
    for (int32_t size : {1, 6}) {
      for (size_t trailing : {0, 3, 200}) {
        SCOPED_TRACE(testing::Message() << v.name << ", " << size << "x" << size << ", "
                                        << trailing << " bytes after");
        Bytes file = zvtest::EncodeBmp(MakePicture(size, size, kRich, std::min<size_t>(Capacity(v), 16)), v);
        const Bytes expected = zvtest::ExpectedCharcoal(file, Formula);
        file.insert(file.end(), trailing, 0xEE);
        zvtest::WriteFile(in, file);
        int osError = 0;
        ASSERT_EQ(CharcoalFile(zvtest::WidePath(in).c_str(), zvtest::WidePath(out).c_str(), &osError),
                  Status::kOk);
        ASSERT_TRUE(zvtest::ReadFileOrDie(out) == expected);
      }
    }
  }
}

// Indices of a large indexed picture go from file to file inside the
// system where it can (a plain copy elsewhere, as under Wine), after the
// transformed table and before a profile, and a large 16-bit picture goes
// through a table of every pixel value: the same bytes as small files get.
TEST(Variants, LargeFilesAsSmallOnes) {
  zvtest::TempDir dir;
  const std::string in = dir / "in.bmp", out = dir / "out.bmp";
  for (const BmpVariant& v : {V("8 bits", 40, 8), V("8 bits, RLE8", 40, 8, 1),
                              V("16 bits, 5-6-5", 40, 16, 3, Masks(0xF800, 0x07E0, 0x001F)),
                              V("4 bits, V5 header and profile", 124, 4, 0, [](BmpVariant& x) {
                                x.profileBytes = 40;
                                x.gap = 3;
                              })}) {
    SCOPED_TRACE(v.name);
    const Bytes file = zvtest::EncodeBmp(MakePicture(1501, 1400, kRich, 16), v, 9);
    ASSERT_GT(file.size(), size_t{1} << 20);
    zvtest::WriteFile(in, file);
    ASSERT_EQ(CharcoalFile(zvtest::WidePath(in).c_str(), zvtest::WidePath(out).c_str(), nullptr),
              Status::kOk);
    ASSERT_TRUE(zvtest::ReadFileOrDie(out) == zvtest::ExpectedCharcoal(file, Formula));
  }
}

// The 12-byte header's width and height are unsigned 16-bit: 40000 rows
// are 40000 rows, not a top-down picture of 25536.
TEST(Variants, TwelveByteHeaderSizesAreUnsigned) {
  Picture tall = MakePicture(1, 40000, kRich, 16);
  Picture wide = MakePicture(65535, 1, kRich, 16);
  for (const Picture* p : {&tall, &wide}) {
    Bytes in = zvtest::EncodeBmp(*p, V("24 bits, OS/2", 12, 24));
    Status status;
    Bytes out = Charcoal(in, &status);
    ASSERT_EQ(status, Status::kOk) << StatusText(status);
    EXPECT_TRUE(out == zvtest::ExpectedCharcoal(in, Formula));
  }
}

// 2 x 2 bottom-up files of the given layout, to be spoiled.
Bytes File(const BmpVariant& v) { return zvtest::EncodeBmp(MakePicture(2, 2, kPrimaries, 2), v); }

void Set32(Bytes& b, size_t at, uint32_t v) { zvtest::SetLe32(&b, at, v); }
void Set16(Bytes& b, size_t at, uint16_t v) { zvtest::SetLe16(&b, at, v); }
uint32_t Get32(const Bytes& b, size_t at) { return zvtest::Le32(b, at); }

const BmpVariant kPal1 = V("", 40, 1), kPal4 = V("", 40, 4), kPal8 = V("", 40, 8),
                 kUsed8 = V("", 40, 8, 0, [](BmpVariant& v) { v.usedColoursOnly = true; }),
                 kCore8 = V("", 12, 8), kRgb24 = V("", 40, 24), kRle8 = V("", 40, 8, 1),
                 k565 = V("", 40, 16, 3, Masks(0xF800, 0x07E0, 0x001F)),
                 k565v2 = V("", 52, 16, 3, Masks(0xF800, 0x07E0, 0x001F)),
                 k4444v3 = V("", 56, 16, 3, Masks(0x0F00, 0x00F0, 0x000F, 0xF000)),
                 k32 = V("", 40, 32, 3, Masks(0xFF0000, 0xFF00, 0xFF)),
                 k32v5 = V("", 124, 32, 3, [](BmpVariant& v) {
                   Masks(0xFF0000, 0xFF00, 0xFF, 0xFF000000)(v);
                   v.profileBytes = 16;
                 });

struct RefusalCase {
  const char* name;
  BmpVariant base;
  std::function<void(Bytes&)> spoil;
  Status expected;
};

// Masks after a 40-byte header start at byte 54.
const RefusalCase kRefusals[] = {
    // Bit counts and compressions that do not go together.
    {"3 bits", kRgb24, [](Bytes& b) { Set16(b, 28, 3); }, Status::kBitCount},
    {"7 bits", kRgb24, [](Bytes& b) { Set16(b, 28, 7); }, Status::kBitCount},
    {"48 bits", kRgb24, [](Bytes& b) { Set16(b, 28, 48); }, Status::kBitCount},
    {"64 bits", kRgb24, [](Bytes& b) { Set16(b, 28, 64); }, Status::kBitCount},
    {"12-byte header, 16 bits", kCore8, [](Bytes& b) { Set16(b, 24, 16); }, Status::kCoreBitCount},
    {"12-byte header, 32 bits", kCore8, [](Bytes& b) { Set16(b, 24, 32); }, Status::kCoreBitCount},
    {"12-byte header, 0 bits", kCore8, [](Bytes& b) { Set16(b, 24, 0); }, Status::kBitCount},
    {"RLE8 at 4 bits", kPal4, [](Bytes& b) { Set32(b, 30, 1); }, Status::kCompressionBitCount},
    {"RLE4 at 8 bits", kPal8, [](Bytes& b) { Set32(b, 30, 2); }, Status::kCompressionBitCount},
    {"RLE4 at 24 bits", kRgb24, [](Bytes& b) { Set32(b, 30, 2); }, Status::kCompressionBitCount},
    {"bit fields at 8 bits", kPal8, [](Bytes& b) { Set32(b, 30, 3); }, Status::kCompressionBitCount},
    {"bit fields at 1 bit", kPal1, [](Bytes& b) { Set32(b, 30, 3); }, Status::kCompressionBitCount},
    {"JPEG", kRgb24, [](Bytes& b) { Set32(b, 30, 4); }, Status::kCompression},
    {"PNG", kRgb24, [](Bytes& b) { Set32(b, 30, 5); }, Status::kCompression},
    {"alpha bit fields", k32, [](Bytes& b) { Set32(b, 30, 6); }, Status::kCompression},
    {"CMYK", k32, [](Bytes& b) { Set32(b, 30, 11); }, Status::kCompression},
    {"compression 2^31", kPal8, [](Bytes& b) { Set32(b, 30, 0x80000000u); }, Status::kCompression},
    {"OS/2 2.x header, Huffman 1D", kPal1,
     [](Bytes& b) { Set32(b, 14, 64); Set32(b, 30, 3); }, Status::kCompression},
    {"OS/2 2.x header, RLE24", kRgb24,
     [](Bytes& b) { Set32(b, 14, 64); Set32(b, 30, 4); }, Status::kCompression},
    {"bit fields after an unknown header size", k565,
     [](Bytes& b) { Set32(b, 14, 44); }, Status::kCompression},
    {"header size 16", kPal8, [](Bytes& b) { Set32(b, 14, 16); }, Status::kHeaderSize},
    {"header size 13", kCore8, [](Bytes& b) { Set32(b, 14, 13); }, Status::kHeaderSize},

    // Bit-field masks.
    {"empty red mask", k565, [](Bytes& b) { Set32(b, 54, 0); }, Status::kMaskShape},
    {"empty blue mask", k32, [](Bytes& b) { Set32(b, 62, 0); }, Status::kMaskShape},
    {"green mask with a hole", k565, [](Bytes& b) { Set32(b, 58, 0x06E0); }, Status::kMaskShape},
    {"alpha mask with a hole", k4444v3, [](Bytes& b) { Set32(b, 66, 0x9000); }, Status::kMaskShape},
    {"red over green", k565, [](Bytes& b) { Set32(b, 54, 0xFC00); }, Status::kMaskOverlap},
    {"the same mask twice", k32, [](Bytes& b) { Set32(b, 58, 0xFF); }, Status::kMaskOverlap},
    {"alpha over blue", k4444v3, [](Bytes& b) { Set32(b, 66, 0x000F); }, Status::kMaskOverlap},
    {"blue mask past 16 bits", k565, [](Bytes& b) { Set32(b, 62, 0x1F0000); }, Status::kMaskRange},
    {"alpha mask past 16 bits", k4444v3, [](Bytes& b) { Set32(b, 66, 0xF0000); }, Status::kMaskRange},
    {"9-bit red at 16 bits", k565,
     [](Bytes& b) { Set32(b, 54, 0xFF80); Set32(b, 58, 0x0078); Set32(b, 62, 0x0007); },
     Status::kMaskWidth},
    {"10-10-10 at 32 bits", k32,
     [](Bytes& b) { Set32(b, 54, 0x3FF00000); Set32(b, 58, 0x000FFC00); Set32(b, 62, 0x3FF); },
     Status::kMaskWidth},
    {"32-bit masks off the byte grid", k32,
     [](Bytes& b) { Set32(b, 54, 0x0FF00000); Set32(b, 58, 0xFF00); Set32(b, 62, 0xFF); },
     Status::kMaskWidth},
    {"5-6-5 masks at 32 bits", k32,
     [](Bytes& b) { Set32(b, 54, 0xF800); Set32(b, 58, 0x07E0); Set32(b, 62, 0x1F); },
     Status::kMaskWidth},
    {"masks after a 40-byte header overlap the pixels", k565,
     [](Bytes& b) { Set32(b, 10, 60); }, Status::kPixelOffset},
    {"masks of a 52-byte header cut off", k565v2, [](Bytes& b) { b.resize(60); }, Status::kTruncated},

    // Colour tables.
    {"3 colours at 1 bit", kPal1, [](Bytes& b) { Set32(b, 46, 3); }, Status::kColourCount},
    {"17 colours at 4 bits", kPal4, [](Bytes& b) { Set32(b, 46, 17); }, Status::kColourCount},
    {"257 colours at 8 bits", kPal8, [](Bytes& b) { Set32(b, 46, 257); }, Status::kColourCount},
    {"table runs into the pixels", kPal8,
     [](Bytes& b) { Set32(b, 10, Get32(b, 10) - 4); }, Status::kColourTable},
    {"one colour more than the table holds", kUsed8,
     [](Bytes& b) { Set32(b, 46, Get32(b, 46) + 1); }, Status::kColourTable},
    {"no table at all", kPal8, [](Bytes& b) { Set32(b, 10, 54); }, Status::kColourTable},
    {"12-byte header, table cut short", kCore8,
     [](Bytes& b) { Set32(b, 10, Get32(b, 10) - 3); }, Status::kColourTable},
    {"12-byte header cut off", kCore8, [](Bytes& b) { b.resize(25); }, Status::kTruncated},
    {"table past the end of the file", kPal8, [](Bytes& b) { b.resize(600); }, Status::kTruncated},

    // Compressed streams, kept as they are: only their size is checked.
    {"RLE8 without a size", kRle8, [](Bytes& b) { Set32(b, 34, 0); }, Status::kCompressedSize},
    {"RLE8 stream past the end", kRle8,
     [](Bytes& b) { Set32(b, 34, Get32(b, 34) + 1); }, Status::kTruncated},
    {"RLE8 size of 4 GiB", kRle8, [](Bytes& b) { Set32(b, 34, 0xFFFFFFFF); }, Status::kTruncated},

    // A colour profile of a 124-byte header.
    {"profile over the pixels", k32v5,
     [](Bytes& b) { Set32(b, 14 + 112, Get32(b, 10) - 14 - 4); }, Status::kProfile},
    {"profile past the end", k32v5,
     [](Bytes& b) { Set32(b, 14 + 116, Get32(b, 14 + 116) + 1); }, Status::kTruncated},
    {"profile 4 GiB past the end", k32v5,
     [](Bytes& b) { Set32(b, 14 + 112, 0xFFFFFFF0); Set32(b, 14 + 116, 0xFFFFFFF0); },
     Status::kTruncated},
    {"V5 header cut off", k32v5, [](Bytes& b) { b.resize(100); }, Status::kTruncated},
};

TEST(Variants, RefusesEachBrokenCombination) {
  for (const RefusalCase& c : kRefusals) {
    SCOPED_TRACE(c.name);
    Bytes file = File(c.base);
    Status status;
    Charcoal(file, &status);
    ASSERT_EQ(status, Status::kOk) << "the unspoiled file: " << StatusText(status);
    c.spoil(file);
    Bytes out{1, 2, 3};
    EXPECT_EQ(CharcoalMemory(file.data(), file.size(), &out), c.expected)
        << StatusText(c.expected);
    EXPECT_TRUE(out.empty());
  }
}

// Every refusal of a file's content is reported with the one message for
// unsupported files, and each has a text of its own for the tool.
TEST(Variants, EachRefusalHasItsOwnTextAndTheUnsupportedMessage) {
  const Status refusals[] = {
      Status::kNotBMP,        Status::kHeaderSize,  Status::kBitCount,
      Status::kCoreBitCount,  Status::kCompression, Status::kCompressionBitCount,
      Status::kCompressedSize, Status::kDimensions, Status::kTooLarge,
      Status::kPixelOffset,   Status::kMaskShape,   Status::kMaskRange,
      Status::kMaskOverlap,   Status::kMaskWidth,   Status::kColourCount,
      Status::kColourTable,   Status::kProfile,
  };
  std::vector<std::string> texts;
  for (Status s : refusals) {
    EXPECT_STREQ(StatusMessage(s), "Input file is not a supported BMP.\n") << StatusText(s);
    EXPECT_EQ(std::find(texts.begin(), texts.end(), StatusText(s)), texts.end()) << StatusText(s);
    texts.push_back(StatusText(s));
  }
}

}  // namespace
}  // namespace zelvane
