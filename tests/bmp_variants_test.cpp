// Every stored layout: colour tables (plain, RLE8, RLE4, Huffman 1D) of any
// stored length, 16-bit and 32-bit bit fields of any width (alpha bit fields
// too), RLE24, the larger info headers, the 12-byte OS/2 one and the OS/2
// 2.x ones of every length. Files are made by the tests' own encoder and
// checked with their own decoder.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "testing/pipeline_over_memory.h"
#include "lib/format/bmp.h"
#include "lib/kernels/charcoal.h"
#include "lib/api/paths.h"
#include "lib/pipeline/charcoal_stream.h"
#include "lib/format/status.h"
#include "testing/bmp_builder.h"
#include "testing/bmp_variants.h"
#include "testing/broken_files.h"
#include "testing/charcoal_oracle.h"

namespace zelvane {
namespace {

using zvtest::BmpVariant;
using zvtest::Bytes;
using zvtest::Charcoal;
using zvtest::Colour;
using zvtest::Masks;
using zvtest::Picture;
using zvtest::Set16;
using zvtest::Set32;
using zvtest::Variant;

const std::vector<BmpVariant>& kVariants = zvtest::AllBmpVariants();

void TopDown(BmpVariant& v) { v.topDown = true; }

bool IsHuffman(const BmpVariant& v) { return v.compression == 3 && v.bitCount == 1; }

// How many colours a picture in the layout can have.
size_t Capacity(const BmpVariant& v) {
  if (v.bitCount > 8) return SIZE_MAX;
  return std::min<size_t>(size_t{1} << v.bitCount, v.storedColours.value_or(UINT32_MAX));
}

int Bits(uint32_t mask) {
  int n = 0;
  for (; mask != 0; mask >>= 1) n += mask & 1;
  return n;
}

// Bits of blue, green, red as the variant stores them.
std::array<int, 3> ChannelBits(const BmpVariant& v) {
  if ((v.compression == 3 && v.bitCount >= 16) || v.compression == 6) {
    return {Bits(v.blueMask), Bits(v.greenMask), Bits(v.redMask)};
  }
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
  for (size_t i = 0; i < colours && i < p.pixels.size(); ++i)
    p.pixels[i * 7 % p.pixels.size()] = palette[i];
  return p;
}

// The eight colours every layout holds exactly, with eight different
// charcoal values, so that a swapped channel shows.
const std::vector<Colour> kPrimaries = {
    {0, 0, 255}, {255, 0, 0},   {0, 255, 0},   {255, 255, 255},
    {0, 0, 0},   {255, 255, 0}, {255, 0, 255}, {0, 255, 255},
};

// Colours of every kind, for the layouts with 8 bits a channel and room for 16.
const std::vector<Colour> kRich = {
    {10, 20, 30},   {100, 150, 200}, {23, 23, 23},  {252, 252, 252}, {119, 39, 63}, {153, 143, 56},
    {187, 247, 49}, {1, 2, 3},       {254, 128, 0}, {0, 100, 0},     {77, 77, 200}, {200, 77, 77},
    {77, 200, 77},  {255, 255, 255}, {0, 0, 0},     {41, 41, 41},
};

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
        SCOPED_TRACE(testing::Message()
                     << v.name << ", " << g.width << "x" << g.height << ", seed " << seed);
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
// gives exactly the bytes it gives read whole; so do rows in parts on
// several threads, each read and written at its offset.
TEST(Variants, EveryCutOfTheStreamGivesTheSameBytes) {
  constexpr WriterThread kThread = WriterThread::kAlways;
  constexpr WriterThread kNone = WriterThread::kNever;
  const CallOptions shapes[] = {{16, 0},
                                {17, 0, kThread},
                                {23, 7},
                                {64, 12345, kThread},
                                {1000, 3},
                                {4096, 0, kThread},
                                {64, 0, kNone, nullptr, 2},
                                {200, 777, kNone, nullptr, 3},
                                {4096, 0, kNone, nullptr, 4}};
  for (const BmpVariant& v : kVariants) {
    // 41 pixels make rows wider than the small buffers at every bit count
    // from 4 up, with padding at 24 bits; 40 rows of them make many parts
    // after the head's rows.
    for (const auto& [width, height] : {std::pair<int32_t, int32_t>{3, 3}, {41, 3}, {41, 40}}) {
      const size_t colours = std::min<size_t>(Capacity(v), kRich.size());
      Bytes in = zvtest::EncodeBmp(MakePicture(width, height, kRich, colours), v, 5);
      const Bytes expected = zvtest::ExpectedCharcoal(in, Formula);
      for (const CallOptions& shape : shapes) {
        SCOPED_TRACE(testing::Message() << v.name << ", " << width << " x " << height << ", chunk "
                                        << shape.chunkBytes << ", short reads " << shape.shortReads
                                        << (shape.writerThread == kThread ? ", writer thread" : "")
                                        << ", " << shape.threads << " threads");
        Bytes out;
        ASSERT_EQ(PipelineOverMemory(in.data(), in.size(), &out, nullptr, shape), Status::kOk);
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
      if (IsHuffman(v)) continue;  // the tests' decoder does not read it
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
    if (IsHuffman(kVariants[i])) continue;
    EXPECT_GE(checked[i], 2) << kVariants[i].name << " was compared too rarely";
  }
}

// All 65536 values of a 16-bit pixel, for layouts of every channel width:
// widening, the formula, rounding back and the kept bits, exhaustively.
TEST(Variants, EverySixteenBitPixelValue) {
  const BmpVariant layouts[] = {
      Variant("5-5-5", 40, 16),
      Variant("5-6-5", 40, 16, 3, Masks(0xF800, 0x07E0, 0x001F)),
      Variant("4-4-4", 56, 16, 3, Masks(0x0F00, 0x00F0, 0x000F, 0xF000)),
      Variant("3-3-2 low byte", 40, 16, 3, Masks(0x00E0, 0x001C, 0x0003)),
      Variant("1-7-8", 40, 16, 3, Masks(0x8000, 0x7F00, 0x00FF)),
      Variant("6-1-3 with gaps", 40, 16, 3, Masks(0xFC00, 0x0100, 0x0038)),
      Variant("9-4-3", 40, 16, 3, Masks(0xFF80, 0x0078, 0x0007)),
      Variant("3-10-3", 40, 16, 3, Masks(0xE000, 0x1FF8, 0x0007)),
      Variant("1-14-1", 40, 16, 3, Masks(0x8000, 0x7FFE, 0x0001)),
      Variant("1-5-5-5 alpha bit fields", 40, 16, 6, Masks(0x7C00, 0x03E0, 0x001F, 0x8000)),
  };
  Picture picture = MakePicture(256, 256, kPrimaries, 1);
  for (const BmpVariant& v : layouts) {
    SCOPED_TRACE(v.name);
    Bytes in = zvtest::EncodeBmp(picture, v);
    const size_t offBits = zvtest::Le32(in, 10);
    for (uint32_t value = 0; value < 65536; ++value)
      zvtest::SetLe16(&in, offBits + 2 * value, static_cast<uint16_t>(value));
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

// 32-bit bit fields that are not whole bytes, narrower and wider than 8
// bits, through pixel values of every kind: pseudo-random words, and each
// channel at 0, at its top and halfway, where rounding to 8 bits and back
// shows.
TEST(Variants, ThirtyTwoBitBitFieldsOfAnyWidth) {
  const BmpVariant layouts[] = {
      Variant("10-10-10-2 alpha bit fields", 40, 32, 6,
              Masks(0x3FF00000, 0x000FFC00, 0x000003FF, 0xC0000000)),
      Variant("11-11-10", 40, 32, 3, Masks(0xFFE00000, 0x001FFC00, 0x000003FF)),
      Variant("7-18-7", 40, 32, 3, Masks(0xFE000000, 0x01FFFF80, 0x0000007F)),
      Variant("8-8-4 off the byte grid", 40, 32, 3, Masks(0x0FF00000, 0x00000FF0, 0x0000000F)),
      Variant("1-30-1", 40, 32, 3, Masks(0x80000000, 0x7FFFFFFE, 0x00000001)),
      Variant("5-6-5 in the top half", 56, 32, 3, Masks(0xF8000000, 0x07E00000, 0x001F0000, 0xFF)),
  };
  Picture picture = MakePicture(4099, 3, kPrimaries, 1);
  for (const BmpVariant& v : layouts) {
    SCOPED_TRACE(v.name);
    Bytes in = zvtest::EncodeBmp(picture, v);
    const size_t offBits = zvtest::Le32(in, 10);
    const uint32_t masks[3] = {v.redMask, v.greenMask, v.blueMask};
    uint32_t x = 0x12345678;
    for (size_t i = 0; i < 4099 * 3; ++i) {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      uint32_t value = x;
      if (i < 27) {  // every mix of 0, top and half in the three channels
        int level = static_cast<int>(i);
        for (uint32_t mask : masks) {
          const uint32_t lowest = mask & (~mask + 1);
          const uint32_t half = (mask / lowest / 2) * lowest;
          value = (value & ~mask) | (level % 3 == 0 ? 0 : level % 3 == 1 ? mask : half);
          level /= 3;
        }
      }
      zvtest::SetLe32(&in, offBits + 4 * i, value);
    }
    const Bytes expected = zvtest::ExpectedCharcoal(in, Formula);
    Status status;
    Bytes out = Charcoal(in, &status);
    ASSERT_EQ(status, Status::kOk) << StatusText(status);
    ASSERT_EQ(out.size(), expected.size());
    for (size_t i = 0; i < 4099 * 3; ++i) {
      ASSERT_EQ(zvtest::Le32(out, offBits + 4 * i), zvtest::Le32(expected, offBits + 4 * i))
          << "pixel " << i << ", value " << std::hex << zvtest::Le32(in, offBits + 4 * i);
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
        SCOPED_TRACE(testing::Message() << v.name << ", " << size << "x" << size << ", " << trailing
                                        << " bytes after");
        Bytes file =
            zvtest::EncodeBmp(MakePicture(size, size, kRich, std::min<size_t>(Capacity(v), 16)), v);
        const Bytes expected = zvtest::ExpectedCharcoal(file, Formula);
        file.insert(file.end(), trailing, 0xEE);
        zvtest::WriteFile(in, file);
        int osError = 0;
        ASSERT_EQ(
            CharcoalWideFile(zvtest::WidePath(in).c_str(), zvtest::WidePath(out).c_str(), &osError),
            Status::kOk);
        ASSERT_TRUE(zvtest::ReadFileOrDie(out) == expected);
      }
    }
  }
}

// Indices of a large indexed picture go from file to file inside the
// system where it can (a plain copy elsewhere, as under Wine), after the
// transformed table and before a profile, a large 16-bit picture goes
// through a table of every pixel value, an RLE24 stream's triplets are cut
// by the ends of full-sized buffers, and the rows of large pictures are
// read, transformed and written at their offsets on several threads, with
// what follows them written after: the same bytes as small files get.
TEST(Variants, LargeFilesAsSmallOnes) {
  zvtest::TempDir dir;
  const std::string in = dir / "in.bmp", out = dir / "out.bmp";
  const auto profileAfter = [](BmpVariant& x) {
    x.profileBytes = 40;
    x.gap = 3;
  };
  for (const BmpVariant& v : {Variant("8 bits", 40, 8), Variant("8 bits, RLE8", 40, 8, 1),
                              Variant("16 bits, 5-6-5", 40, 16, 3, Masks(0xF800, 0x07E0, 0x001F)),
                              Variant("24 bits, RLE24", 40, 24, 4),
                              Variant("4 bits, V5 header and profile", 124, 4, 0, profileAfter),
                              Variant("24 bits, V5 header and profile", 124, 24, 0, profileAfter),
                              Variant("32 bits 10-10-10-2 bit fields", 40, 32, 3,
                                      Masks(0x3FF00000, 0x000FFC00, 0x000003FF)),
                              Variant("32 bits, top-down", 40, 32, 0, TopDown)}) {
    SCOPED_TRACE(v.name);
    const Bytes file = zvtest::EncodeBmp(MakePicture(1501, 1400, kRich, 16), v, 9);
    ASSERT_GT(file.size(), size_t{1} << 20);
    zvtest::WriteFile(in, file);
    ASSERT_EQ(
        CharcoalWideFile(zvtest::WidePath(in).c_str(), zvtest::WidePath(out).c_str(), nullptr),
        Status::kOk);
    ASSERT_TRUE(zvtest::ReadFileOrDie(out) == zvtest::ExpectedCharcoal(file, Formula));
  }
}

// An RLE24 stream, 3 x 2 pixels, with the stream's own bytes: each triplet
// (at the listed offsets in the stream) becomes its charcoal, and nothing
// else does: counts, escapes, a move's two bytes, padding, and whatever
// follows the end of the bitmap, though it looks like runs. Where the runs
// lead does not matter; a record cut by the stated size is refused however
// the stream is cut into reads.
TEST(Variants, RLE24StreamsAreWalkedWithinTheirSize) {
  struct Case {
    const char* name;
    Bytes stream;
    std::vector<size_t> triplets;
    Status status;
  } cases[] = {
      {"encoded run, absolute runs of 3 (padded) and 4, end of row and bitmap",
       {2, 10, 20, 30, 0,  3,  1,  2,  3,  4,  5,  6,  7,  8,  9,  0xEE, 0,
        0, 0,  4,  11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 0,    1},
       {1, 6, 9, 12, 20, 23, 26, 29},
       Status::kOk},
      {"a move's two bytes are kept", {0, 2, 200, 100, 1, 1, 2, 3, 0, 1}, {5}, Status::kOk},
      {"no end of bitmap", {3, 9, 9, 9, 0, 0, 1, 40, 50, 60}, {1, 7}, Status::kOk},
      {"runs past the row and the last row",
       {255, 1, 2, 3, 255, 4, 5, 6, 0, 0, 0, 0, 0, 0, 9, 7, 8, 9, 0, 1},
       {1, 5, 15},
       Status::kOk},
      {"what follows the end of the bitmap is kept",
       {1, 5, 6, 7, 0, 1, 4, 1, 2, 3, 0, 3, 1, 1, 1},
       {1},
       Status::kOk},
      {"an odd absolute run padded at the very end",
       {0, 5, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0x77},
       {2, 5, 8, 11, 14},
       Status::kOk},
      {"an encoded run's colour cut", {1, 5, 6, 7, 1, 5, 6}, {}, Status::kCompressedRun},
      {"an escape as the last byte", {1, 5, 6, 7, 0}, {}, Status::kCompressedRun},
      {"a count as the last byte", {0, 0, 7}, {}, Status::kCompressedRun},
      {"a move cut", {0, 2, 1}, {}, Status::kCompressedRun},
      {"an absolute run cut inside a triplet",
       {0, 3, 1, 2, 3, 4, 5, 6, 7, 8},
       {},
       Status::kCompressedRun},
      {"an absolute run's padding past the size",
       {0, 3, 1, 2, 3, 4, 5, 6, 7, 8, 9},
       {},
       Status::kCompressedRun},
  };
  const CallOptions shapes[] = {{}, {16, 0}, {17, 3, WriterThread::kAlways}, {19, 77}};
  for (const Case& c : cases) {
    // A 40-byte header and no gap: the stream starts at byte 54.
    zvtest::BmpFields fields;
    fields.width = 3;
    fields.height = 2;
    fields.compression = 4;
    fields.trailing = 5;  // dropped from the output
    const Bytes in = zvtest::MakeBmp(fields, c.stream);
    Bytes expected(in.begin(), in.end() - 5);
    zvtest::SetLe32(&expected, 2, static_cast<uint32_t>(expected.size()));  // bfSize counted them
    for (size_t at : c.triplets) {
      uint8_t* p = expected.data() + 54 + at;
      p[0] = p[1] = p[2] = CharcoalValue(p[0], p[1], p[2]);
    }
    // The tests' own model agrees, refusals included.
    const Bytes model = zvtest::ExpectedCharcoal(in, Formula);
    if (c.status == Status::kOk) {
      EXPECT_TRUE(model == expected);
    } else {
      EXPECT_TRUE(model.empty());
    }
    for (const CallOptions& shape : shapes) {
      SCOPED_TRACE(testing::Message() << c.name << ", chunk " << shape.chunkBytes);
      Bytes out{1, 2, 3};
      ASSERT_EQ(PipelineOverMemory(in.data(), in.size(), &out, nullptr, shape), c.status)
          << StatusText(c.status);
      if (c.status != Status::kOk) {
        EXPECT_TRUE(out.empty());
        continue;
      }
      ASSERT_EQ(out.size(), expected.size());
      for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], expected[i]) << "byte " << i;
    }
  }
}

// The 12-byte header's width and height are unsigned 16-bit: 40000 rows
// are 40000 rows, not a top-down picture of 25536.
TEST(Variants, TwelveByteHeaderSizesAreUnsigned) {
  Picture tall = MakePicture(1, 40000, kRich, 16);
  Picture wide = MakePicture(65535, 1, kRich, 16);
  for (const Picture* p : {&tall, &wide}) {
    Bytes in = zvtest::EncodeBmp(*p, Variant("24 bits, OS/2", 12, 24));
    Status status;
    Bytes out = Charcoal(in, &status);
    ASSERT_EQ(status, Status::kOk) << StatusText(status);
    EXPECT_TRUE(out == zvtest::ExpectedCharcoal(in, Formula));
  }
}

// 2 x 2 bottom-up files of the given layout, to be spoiled.
Bytes File(const BmpVariant& v) { return zvtest::EncodeBmp(MakePicture(2, 2, kPrimaries, 2), v); }

uint32_t Get32(const Bytes& b, size_t at) { return zvtest::Le32(b, at); }

const BmpVariant kPal1 = Variant("", 40, 1), kPal4 = Variant("", 40, 4), kPal8 = Variant("", 40, 8),
                 kPal2 = Variant("", 40, 2), kCore8 = Variant("", 12, 8),
                 kRgb24 = Variant("", 40, 24), kRle8 = Variant("", 40, 8, 1),
                 kRle24 = Variant("", 40, 24, 4), kHuffman = Variant("", 64, 1, 3),
                 k565 = Variant("", 40, 16, 3, Masks(0xF800, 0x07E0, 0x001F)),
                 k565v2 = Variant("", 52, 16, 3, Masks(0xF800, 0x07E0, 0x001F)),
                 k4444v3 = Variant("", 56, 16, 3, Masks(0x0F00, 0x00F0, 0x000F, 0xF000)),
                 k32 = Variant("", 40, 32, 3, Masks(0xFF0000, 0xFF00, 0xFF)),
                 k32v5 = Variant("", 124, 32, 3, [](BmpVariant&v) {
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
    {"64 bits", kRgb24, [](Bytes& b) { Set16(b, 28, 64); }, Status::kBitCountUnsupported},
    {"12-byte header, 16 bits", kCore8, [](Bytes& b) { Set16(b, 24, 16); }, Status::kCoreBitCount},
    {"12-byte header, 32 bits", kCore8, [](Bytes& b) { Set16(b, 24, 32); }, Status::kCoreBitCount},
    {"12-byte header, 0 bits", kCore8, [](Bytes& b) { Set16(b, 24, 0); }, Status::kBitCount},
    {"RLE8 at 4 bits", kPal4, [](Bytes& b) { Set32(b, 30, 1); }, Status::kCompressionBitCount},
    {"RLE4 at 8 bits", kPal8, [](Bytes& b) { Set32(b, 30, 2); }, Status::kCompressionBitCount},
    {"RLE4 at 24 bits", kRgb24, [](Bytes& b) { Set32(b, 30, 2); }, Status::kCompressionBitCount},
    {"bit fields at 8 bits", kPal8, [](Bytes& b) { Set32(b, 30, 3); },
     Status::kCompressionBitCount},
    {"bit fields at 2 bits", kPal2, [](Bytes& b) { Set32(b, 30, 3); },
     Status::kCompressionBitCount},
    {"RLE24 at 8 bits", kPal8, [](Bytes& b) { Set32(b, 30, 4); }, Status::kCompressionBitCount},
    {"RLE24 at 32 bits", k32, [](Bytes& b) { Set32(b, 30, 4); }, Status::kCompressionBitCount},
    {"alpha bit fields at 8 bits", kPal8, [](Bytes& b) { Set32(b, 30, 6); },
     Status::kCompressionBitCount},
    {"alpha bit fields at 24 bits", kRgb24, [](Bytes& b) { Set32(b, 30, 6); },
     Status::kCompressionBitCount},
    // Compression 4 is JPEG at 0 bits, and 24 bits is RLE24 but behind a V4
    // or V5 header, which OS/2 never wrote.
    {"compression 4 at 24 bits after a V4 header", kRle24, [](Bytes& b) { Set32(b, 14, 108); },
     Status::kCompression},
    {"compression 4 at 24 bits after a V5 header", kRle24, [](Bytes& b) { Set32(b, 14, 124); },
     Status::kCompression},
    {"JPEG", kRgb24,
     [](Bytes& b) {
       Set16(b, 28, 0);
       Set32(b, 30, 4);
     },
     Status::kCompression},
    {"PNG", kRgb24,
     [](Bytes& b) {
       Set16(b, 28, 0);
       Set32(b, 30, 5);
     },
     Status::kCompression},
    {"PNG at 24 bits", kRgb24, [](Bytes& b) { Set32(b, 30, 5); }, Status::kCompression},
    {"0 bits uncompressed", kRgb24, [](Bytes& b) { Set16(b, 28, 0); }, Status::kBitCount},
    {"0 bits, bit fields", k32, [](Bytes& b) { Set16(b, 28, 0); }, Status::kBitCount},
    {"JPEG at 64 bits", kRgb24,
     [](Bytes& b) {
       Set16(b, 28, 64);
       Set32(b, 30, 4);
     },
     Status::kBitCount},
    {"alpha bit fields after a 40-byte header overlap the pixels", k32,
     [](Bytes& b) { Set32(b, 30, 6); }, Status::kPixelOffset},
    {"alpha bit fields in a 52-byte header", k565v2, [](Bytes& b) { Set32(b, 30, 6); },
     Status::kCompression},
    {"CMYK", k32, [](Bytes& b) { Set32(b, 30, 11); }, Status::kCompression},
    {"compression 2^31", kPal8, [](Bytes& b) { Set32(b, 30, 0x80000000u); }, Status::kCompression},
    {"OS/2 2.x header, compression 3 at 4 bits", kPal4,
     [](Bytes& b) {
       Set32(b, 14, 64);
       Set32(b, 30, 3);
     },
     Status::kCompressionBitCount},
    {"OS/2 2.x header, compression 4 at 8 bits", kPal8,
     [](Bytes& b) {
       Set32(b, 14, 64);
       Set32(b, 30, 4);
     },
     Status::kCompressionBitCount},
    {"bit fields after an unknown header size", k565, [](Bytes& b) { Set32(b, 14, 44); },
     Status::kCompression},
    {"bit fields after a short OS/2 2.x header", k565, [](Bytes& b) { Set32(b, 14, 36); },
     Status::kCompression},
    {"32-bit bit fields after a 64-byte header", k32v5, [](Bytes& b) { Set32(b, 14, 64); },
     Status::kCompression},
    {"alpha bit fields after a short OS/2 2.x header", k565,
     [](Bytes& b) {
       Set32(b, 14, 24);
       Set32(b, 30, 6);
     },
     Status::kCompression},
    {"header size 15", kPal8, [](Bytes& b) { Set32(b, 14, 15); }, Status::kHeaderSize},
    {"header size 13", kCore8, [](Bytes& b) { Set32(b, 14, 13); }, Status::kHeaderSize},
    {"header size 4", kPal8, [](Bytes& b) { Set32(b, 14, 4); }, Status::kHeaderSize},
    {"header ends inside the compression", kPal8, [](Bytes& b) { Set32(b, 14, 18); },
     Status::kHeaderField},
    {"header ends inside biClrImportant", kPal8, [](Bytes& b) { Set32(b, 14, 39); },
     Status::kHeaderField},
    {"header ends inside biSizeImage", kPal8, [](Bytes& b) { Set32(b, 14, 21); },
     Status::kHeaderField},

    // Bit-field masks.
    {"empty red mask", k565, [](Bytes& b) { Set32(b, 54, 0); }, Status::kMaskShape},
    {"empty blue mask", k32, [](Bytes& b) { Set32(b, 62, 0); }, Status::kMaskShape},
    {"green mask with a hole", k565, [](Bytes& b) { Set32(b, 58, 0x06E0); }, Status::kMaskShape},
    {"alpha mask with a hole", k4444v3, [](Bytes& b) { Set32(b, 66, 0x9000); }, Status::kMaskShape},
    {"red over green", k565, [](Bytes& b) { Set32(b, 54, 0xFC00); }, Status::kMaskOverlap},
    {"the same mask twice", k32, [](Bytes& b) { Set32(b, 58, 0xFF); }, Status::kMaskOverlap},
    {"alpha over blue", k4444v3, [](Bytes& b) { Set32(b, 66, 0x000F); }, Status::kMaskOverlap},
    {"blue mask past 16 bits", k565, [](Bytes& b) { Set32(b, 62, 0x1F0000); }, Status::kMaskRange},
    {"alpha mask past 16 bits", k4444v3, [](Bytes& b) { Set32(b, 66, 0xF0000); },
     Status::kMaskRange},
    {"16-bit red over all of the pixel", k565, [](Bytes& b) { Set32(b, 54, 0xFFFF); },
     Status::kMaskOverlap},
    {"32-bit green with a hole", k32, [](Bytes& b) { Set32(b, 58, 0x0000FEF0); },
     Status::kMaskShape},
    {"alpha bit fields, alpha over red", k4444v3,
     [](Bytes& b) {
       Set32(b, 30, 6);
       Set32(b, 66, 0x0F00);
     },
     Status::kMaskOverlap},
    {"alpha bit fields, alpha mask with a hole", k4444v3,
     [](Bytes& b) {
       Set32(b, 30, 6);
       Set32(b, 66, 0xB000);
     },
     Status::kMaskShape},
    {"masks after a 40-byte header overlap the pixels", k565, [](Bytes& b) { Set32(b, 10, 60); },
     Status::kPixelOffset},
    {"masks of a 52-byte header cut off", k565v2, [](Bytes& b) { b.resize(60); },
     Status::kTruncated},

    // Colour tables.
    {"no table at all", kPal8, [](Bytes& b) { Set32(b, 10, 54); }, Status::kColourTable},
    {"Huffman 1D without a table", kPal1,
     [](Bytes& b) {
       Set32(b, 30, 3);
       Set32(b, 10, 54);
     },
     Status::kColourTable},
    {"only part of one entry", kPal8, [](Bytes& b) { Set32(b, 10, 57); }, Status::kColourTable},
    {"12-byte header, only part of one entry", kCore8, [](Bytes& b) { Set32(b, 10, 28); },
     Status::kColourTable},
    {"16-byte header, no table", kPal8,
     [](Bytes& b) {
       Set32(b, 14, 16);
       Set32(b, 10, 30);
     },
     Status::kColourTable},
    {"12-byte header cut off", kCore8, [](Bytes& b) { b.resize(25); }, Status::kTruncated},
    {"table past the end of the file", kPal8, [](Bytes& b) { b.resize(600); }, Status::kTruncated},

    // Compressed streams, kept as they are: only their size is checked.
    {"RLE8 without a size, its offset at the end of the file", kRle8,
     [](Bytes& b) {
       Set32(b, 34, 0);
       Set32(b, 10, static_cast<uint32_t>(b.size()));
     },
     Status::kCompressedSize},
    {"RLE8 stream past the end", kRle8, [](Bytes& b) { Set32(b, 34, Get32(b, 34) + 1); },
     Status::kTruncated},
    {"RLE8 size of 4 GiB", kRle8, [](Bytes& b) { Set32(b, 34, 0xFFFFFFFF); }, Status::kTruncated},
    {"Huffman 1D stream past the end", kHuffman, [](Bytes& b) { Set32(b, 34, Get32(b, 34) + 1); },
     Status::kTruncated},

    // RLE24 streams are walked within their stated size.
    {"RLE24 stream past the end", kRle24, [](Bytes& b) { Set32(b, 34, Get32(b, 34) + 1); },
     Status::kTruncated},
    {"RLE24 end of bitmap cut by the size", kRle24,
     [](Bytes& b) { Set32(b, 34, Get32(b, 34) - 1); }, Status::kCompressedRun},

    // A colour profile of a 124-byte header.
    {"profile over the pixels", k32v5, [](Bytes& b) { Set32(b, 14 + 112, Get32(b, 10) - 14 - 4); },
     Status::kProfile},
    {"profile past the end", k32v5, [](Bytes& b) { Set32(b, 14 + 116, Get32(b, 14 + 116) + 1); },
     Status::kTruncated},
    {"profile 4 GiB past the end", k32v5,
     [](Bytes& b) {
       Set32(b, 14 + 112, 0xFFFFFFF0);
       Set32(b, 14 + 116, 0xFFFFFFF0);
     },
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
    EXPECT_EQ(PipelineOverMemory(file.data(), file.size(), &out), c.expected)
        << StatusText(c.expected);
    EXPECT_TRUE(out.empty());
  }
}

// Every refusal of a file's content (the statuses from kNotBMP to kProfile)
// is reported with the one message for unsupported files, no other status
// is, and each refusal has a text of its own for the tool.
TEST(Variants, EachRefusalHasItsOwnTextAndTheUnsupportedMessage) {
  const std::string unsupported = "Input file is not a supported BMP.\n";
  std::vector<std::string> texts;
  for (const StatusRow& row : kStatusRows) {
    const Status s = row.status;
    SCOPED_TRACE(StatusText(s));
    if (s < Status::kNotBMP || s > Status::kProfile) {
      EXPECT_NE(StatusMessage(s), unsupported);
      continue;
    }
    EXPECT_EQ(StatusMessage(s), unsupported);
    EXPECT_EQ(std::find(texts.begin(), texts.end(), StatusText(s)), texts.end());
    texts.push_back(StatusText(s));
  }
}

// Compressed pictures whose size is not stated (biSizeImage 0, as some
// writers leave it, or a header too short to hold it), as readers take
// them. An RLE stream ends with its end-of-bitmap record, whatever bfSize
// says (FreeImage writes one that falls inside the stream); a Huffman 1D
// stream, which has no such record, runs to the file's end, or to bfSize
// where that is past the pixels' offset and ends it sooner. Either goes out
// as it came in, and the output's bfSize is its length where the one read
// was larger.
TEST(Variants, CompressedStreamsWithoutAStatedSizeRunToTheirEnd) {
  const BmpVariant bases[] = {Variant("RLE8", 40, 8, 1), Variant("RLE4", 40, 4, 2),
                              Variant("Huffman 1D", 64, 1, 3), Variant("RLE24", 40, 24, 4),
                              Variant("RLE24, OS/2 2.x 64-byte header", 64, 24, 4)};
  constexpr size_t kJunk = 7;  // bytes after the stream
  struct Size {
    const char* name;
    bool shortHeader;                   // a 20-byte header, without biSizeImage
    uint32_t (*fileSize)(size_t size);  // bfSize for a file of `size` bytes
    size_t huffmanDropped;              // bytes at the end a Huffman stream's output leaves out
  } sizes[] = {
      {"bfSize the file's", false, [](size_t n) { return uint32_t(n); }, 0},
      {"bfSize 0", false, [](size_t) { return 0u; }, 0},
      {"bfSize past the end", false, [](size_t n) { return uint32_t(n + 100); }, 0},
      {"bfSize where the stream ends", false, [](size_t n) { return uint32_t(n - kJunk); }, kJunk},
      {"bfSize inside the stream", false, [](size_t n) { return uint32_t(n - kJunk - 3); },
       kJunk + 3},
      {"a 20-byte header", true, [](size_t n) { return uint32_t(n); }, 0},
  };
  for (const BmpVariant& base : bases) {
    for (const Size& size : sizes) {
      SCOPED_TRACE(std::string(base.name) + ", " + size.name);
      Bytes file = File(base);
      for (size_t i = 0; i < kJunk; ++i) file.push_back(static_cast<uint8_t>(0x31 * i + 5));
      if (size.shortHeader) {
        if (base.infoSize != 40) continue;
        Set32(file, 14, 20);  // the rest of the 40 bytes is a gap before the table
      }
      Set32(file, 34, 0);
      const uint32_t fileSize = size.fileSize(file.size());
      Set32(file, 2, fileSize);
      const bool huffman = base.compression == 3;
      const size_t length = file.size() - (huffman ? size.huffmanDropped : kJunk);
      const Bytes model = zvtest::ExpectedCharcoal(file, Formula);
      ASSERT_EQ(model.size(), length);
      EXPECT_EQ(zvtest::Le32(model, 2), fileSize > length ? length : fileSize);
      for (const CallOptions& shape : {CallOptions{}, CallOptions{16, 5}}) {
        Bytes out;
        ASSERT_EQ(PipelineOverMemory(file.data(), file.size(), &out, nullptr, shape), Status::kOk);
        ASSERT_EQ(out.size(), model.size());
        for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], model[i]) << "byte " << i;
      }
    }
  }
}

// A JPEG or a PNG stored as the pixels, with compression 4 at 24 bits behind
// a 40-byte header (as Java's writer makes them), is not RLE24: an RLE24
// stream may begin with those bytes only by chance, behind a header that
// can be either. Behind a header only OS/2 writes they are RLE24 records.
TEST(Variants, AnEmbeddedJPEGOrPNGIsNeverRewrittenAsRLE24) {
  const Bytes jpeg = zvtest::TinyJpeg();
  const Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  struct Case {
    const char* name;
    uint32_t infoSize;
    const Bytes* stream;
    Status status;
  } cases[] = {
      {"JPEG, 40-byte header", 40, &jpeg, Status::kCompression},
      {"JPEG, 52-byte header", 52, &jpeg, Status::kCompression},
      {"JPEG, 56-byte header", 56, &jpeg, Status::kCompression},
      {"PNG, 40-byte header", 40, &png, Status::kCompression},
      {"JPEG's bytes, 64-byte OS/2 header", 64, &jpeg, Status::kOk},
  };
  for (const Case& c : cases) {
    zvtest::BmpFields fields;
    fields.width = 3;
    fields.height = 2;
    fields.compression = 4;
    fields.infoSize = c.infoSize;
    const Bytes in = zvtest::MakeBmp(fields, *c.stream);
    for (const CallOptions& shape : {CallOptions{}, CallOptions{16, 3}, CallOptions{17, 0}}) {
      SCOPED_TRACE(testing::Message() << c.name << ", chunk " << shape.chunkBytes);
      Bytes out;
      ASSERT_EQ(PipelineOverMemory(in.data(), in.size(), &out, nullptr, shape), c.status)
          << StatusText(c.status);
      if (c.status == Status::kOk) {
        EXPECT_TRUE(out == zvtest::ExpectedCharcoal(in, Formula));
      }
    }
  }
}

}  // namespace
}  // namespace zelvane
