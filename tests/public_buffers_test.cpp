// The public calls on memory, through the shared library: ZvCharcoalMemory
// gives the pipeline's bytes (the internal PipelineOverMemory) and the tests'
// own model's in every layout the encoder writes, into another buffer and
// in place, on one thread and on several; ZvCharcoalPixels gives each
// colour of every format what a BMP gives it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "testing/pipeline_over_memory.h"
#include "lib/kernels/charcoal.h"
#include "lib/pipeline/charcoal_stream.h"
#include "testing/bmp_builder.h"
#include "testing/bmp_variants.h"
#include "zelvane.h"

namespace {

using zvtest::BmpVariant;
using zvtest::Bytes;
using zvtest::Colour;
using zvtest::Picture;

uint8_t Formula(uint8_t b, uint8_t g, uint8_t r) { return zelvane::CharcoalValue(b, g, r); }

// Up to `colours` distinct colours (as many as the layout holds), in no
// symmetric pattern.
Picture MakePicture(int32_t width, int32_t height, size_t colours) {
  static const Colour kColours[] = {{10, 20, 30},   {100, 150, 200}, {252, 252, 252}, {119, 39, 63},
                                    {153, 143, 56}, {1, 2, 3},       {254, 128, 0},   {0, 100, 0},
                                    {77, 77, 200},  {200, 77, 77},   {255, 255, 255}, {0, 0, 0},
                                    {41, 41, 41},   {187, 247, 49},  {77, 200, 77},   {23, 23, 23}};
  Picture p;
  p.width = width;
  p.height = height;
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      p.pixels.push_back(kColours[static_cast<size_t>(x * 3 + y * 5 + x * y) % colours]);
    }
  }
  return p;
}

size_t ColoursOf(const BmpVariant& v) {
  if (v.bitCount > 8) return 16;
  size_t n = size_t{1} << v.bitCount;
  if (v.storedColours && *v.storedColours < n) n = *v.storedColours;
  return n < 16 ? n : 16;
}

// ZvCharcoalMemory's output in every way of calling it, each checked
// against `expected`.
void ExpectEveryCallGives(const Bytes& in, const Bytes& expected) {
  for (unsigned threads : {0u, 1u, 3u}) {
    SCOPED_TRACE(testing::Message() << threads << " threads");
    ZvOptions options = {};
    options.size = sizeof options;
    options.threads = threads;
    Bytes out(in.size() + 8, 0xEE);
    size_t size = 0;
    ASSERT_EQ(ZvCharcoalMemory(in.data(), in.size(), out.data(), in.size(), &size, &options),
              ZV_OK);
    ASSERT_EQ(size, expected.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), out.begin()));
    for (size_t i = size; i < out.size(); ++i) ASSERT_EQ(out[i], 0xEE) << "byte " << i;

    Bytes inPlace = in;
    ASSERT_EQ(ZvCharcoalMemory(inPlace.data(), inPlace.size(), inPlace.data(), inPlace.size(),
                               &size, &options),
              ZV_OK);
    ASSERT_EQ(size, expected.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), inPlace.begin()));
  }
}

// Odd widths give every row padding; 41 x 40 makes rows wider than a
// cache line and many of them; bytes after the picture are dropped.
TEST(PublicMemory, EveryLayoutGivesThePipelinesBytes) {
  struct Geometry {
    int32_t width, height;
  } const geometries[] = {{1, 1}, {5, 3}, {9, 2}, {41, 40}};
  for (const BmpVariant& v : zvtest::AllBmpVariants()) {
    for (const Geometry& g : geometries) {
      for (size_t trailing : {0, 5}) {
        SCOPED_TRACE(testing::Message() << v.name << ", " << g.width << " x " << g.height << ", "
                                        << trailing << " bytes after");
        Bytes in = zvtest::EncodeBmp(MakePicture(g.width, g.height, ColoursOf(v)), v, 3);
        const Bytes model = zvtest::ExpectedCharcoal(in, Formula);
        ASSERT_FALSE(model.empty());
        in.insert(in.end(), trailing, 0x3C);
        Bytes pipeline;
        ASSERT_EQ(zelvane::PipelineOverMemory(in.data(), in.size(), &pipeline),
                  zelvane::Status::kOk);
        ASSERT_TRUE(pipeline == model);
        ExpectEveryCallGives(in, pipeline);
      }
    }
  }
}

// From 1 MiB the rows go to several threads, each with its own range; the
// bytes must not depend on where the ranges meet, nor, for 16-bit pixels,
// on the table of every value that large pictures use.
TEST(PublicMemory, LargePicturesOnThreadsGiveThePipelinesBytes) {
  const auto& variants = zvtest::AllBmpVariants();
  for (const char* name :
       {"8 bits", "16 bits 5-6-5 bit fields", "24 bits, RLE24, OS/2 2.x 24-byte header",
        "24 bits, V5 header, embedded profile", "32 bits 10-10-10", "32 bits BGRA, V3 header"}) {
    const BmpVariant* v = nullptr;
    for (const BmpVariant& each : variants) {
      if (std::strcmp(each.name, name) == 0) v = &each;
    }
    ASSERT_NE(v, nullptr) << name;
    SCOPED_TRACE(name);
    const Bytes in = zvtest::EncodeBmp(MakePicture(1501, 720, ColoursOf(*v)), *v, 9);
    ASSERT_GE(in.size(), size_t{1} << 20);
    Bytes pipeline;
    ASSERT_EQ(zelvane::PipelineOverMemory(in.data(), in.size(), &pipeline), zelvane::Status::kOk);
    ExpectEveryCallGives(in, pipeline);
  }
}

// A header's pixel array may end past 4 GiB (bfOffBits and biSizeImage are
// each 32 bits), beyond what a 32-bit size_t counts: there the end must be
// refused as past the input, never wrapped into a small size that a call
// would go on to copy. Each header is given with an inputSize of SIZE_MAX
// over a buffer of the head's 138 bytes alone, and no output: the call
// reads the head, and then either refuses it or asks for the exact output
// size, before any pixel would be read.
TEST(PublicMemory, AnEndPastSizeMaxIsRefusedNotWrapped) {
  struct Case {
    const char* name;
    uint32_t offBits;
    int32_t width, height;
    uint64_t end;  // bfOffBits + the pixel array
  } const cases[] = {
      // Rows of 0x7FFFFFFC bytes, the widest a stride may be.
      {"two widest rows", 54, 715827881, 2, 54 + uint64_t{0xFFFFFFF8}},
      {"pixels at the last offset", 0xFFFFFFFC, 1, 2, 0xFFFFFFFC + uint64_t{8}},
      {"an end at 4 GiB - 1", 0xFFFFFFFB, 1, 1, 0xFFFFFFFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> head(138, 0);
    auto put32 = [&head](size_t at, uint32_t v) {
      for (int i = 0; i < 4; ++i) head[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    head[0] = 'B';
    head[1] = 'M';
    put32(10, c.offBits);
    put32(14, 40);
    put32(18, static_cast<uint32_t>(c.width));
    put32(22, static_cast<uint32_t>(c.height));
    head[26] = 1;   // planes
    head[28] = 24;  // bits per pixel
    size_t size = 12345;
    const ZvStatus status = ZvCharcoalMemory(head.data(), SIZE_MAX, nullptr, 0, &size, nullptr);
    if (c.end > SIZE_MAX) {
      EXPECT_EQ(status, ZV_TRUNCATED);
      EXPECT_EQ(size, 0u);
    } else {
      EXPECT_EQ(status, ZV_BAD_ARGUMENT);
      EXPECT_EQ(uint64_t{size}, c.end);
    }
  }
}

struct Format {
  ZvPixelFormat format;
  const char* name;
  int bytes;
  int blue, green, red;  // byte offsets, all 0 for gray
};

const Format kFormats[] = {
    {ZV_BGR24, "BGR24", 3, 0, 1, 2},   {ZV_RGB24, "RGB24", 3, 2, 1, 0},
    {ZV_BGRA32, "BGRA32", 4, 0, 1, 2}, {ZV_RGBA32, "RGBA32", 4, 2, 1, 0},
    {ZV_ARGB32, "ARGB32", 4, 3, 2, 1}, {ZV_ABGR32, "ABGR32", 4, 1, 2, 3},
    {ZV_GRAY8, "GRAY8", 1, 0, 0, 0},
};

// Each format, in a picture of odd width with padded rows, small and over
// 1 MiB (threads), top row first and bottom row first: every colour gets
// its charcoal, and alpha and padding stay.
TEST(PublicPixels, EveryFormatAsItsColoursInABmp) {
  struct Geometry {
    uint32_t width, height;
  } const geometries[] = {{7, 3}, {1001, 400}};
  for (const Format& f : kFormats) {
    for (const Geometry& g : geometries) {
      for (bool bottomUp : {false, true}) {
        SCOPED_TRACE(testing::Message() << f.name << ", " << g.width << " x " << g.height
                                        << (bottomUp ? ", bottom-up" : ""));
        const ptrdiff_t stride = static_cast<ptrdiff_t>(g.width) * f.bytes + 5;
        std::vector<uint8_t> memory(static_cast<size_t>(stride) * g.height);
        uint32_t state = 99;
        for (uint8_t& b : memory) {
          state = state * 1664525u + 1013904223u;
          b = static_cast<uint8_t>(state >> 24);
        }
        std::vector<uint8_t> expected = memory;
        for (uint32_t y = 0; y < g.height; ++y) {
          for (uint32_t x = 0; x < g.width; ++x) {
            uint8_t* p = expected.data() + y * static_cast<size_t>(stride) + x * size_t(f.bytes);
            p[f.blue] = p[f.green] = p[f.red] = Formula(p[f.blue], p[f.green], p[f.red]);
          }
        }
        uint8_t* first = bottomUp ? memory.data() + (g.height - 1) * static_cast<size_t>(stride)
                                  : memory.data();
        ASSERT_EQ(ZvCharcoalPixels(first, g.width, g.height, bottomUp ? -stride : stride, f.format,
                                   nullptr),
                  ZV_OK);
        EXPECT_TRUE(memory == expected);
      }
    }
  }
}

}  // namespace
