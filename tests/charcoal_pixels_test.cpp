#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <vector>

#include "lib/kernels/charcoal.h"

namespace zelvane {
namespace {

struct ColourCase {
  uint8_t blue, green, red;
  uint8_t expected;
};

// Weighted sums: 0, exactly 255, just below 23, 76.5, 150.45, 28.05, 159.5,
// 21.9, then a few more, the last three colours whose exact sum is whole
// (55, 118, 181) but whose binary64 sum lands just below it.
const ColourCase kColourCases[] = {
    {0, 0, 0, 255},     {255, 255, 255, 0},  {23, 23, 23, 233},   {0, 0, 255, 179},
    {0, 255, 0, 105},   {255, 0, 0, 227},    {100, 150, 200, 96}, {10, 20, 30, 234},
    {252, 252, 252, 4}, {1, 1, 1, 254},      {254, 254, 254, 1},  {0, 100, 0, 196},
    {119, 39, 63, 201}, {153, 143, 56, 138}, {187, 247, 49, 75},
};

TEST(CharcoalValue, GivesTheTabulatedValues) {
  for (const ColourCase& c : kColourCases) {
    EXPECT_EQ(CharcoalValue(c.blue, c.green, c.red), c.expected)
        << "B=" << int(c.blue) << " G=" << int(c.green) << " R=" << int(c.red);
  }
}

// The 26 gray levels whose binary64 sum falls just below the level itself.
// Another grouping of the sum, a fused multiply-add or wider intermediates
// change this set, so the sweep guards the arithmetic under every build.
TEST(CharcoalValue, AllGrayLevelsTruncateExactlyWhereBinary64Says) {
  const std::set<int> justBelow = {23,  41,  46,  55,  63,  82,  92,  97,  101, 110, 111, 126, 159,
                                   164, 184, 189, 194, 197, 202, 209, 220, 222, 237, 245, 247, 252};
  std::set<int> seen;
  for (int level = 0; level < 256; ++level) {
    auto l = static_cast<uint8_t>(level);
    int out = CharcoalValue(l, l, l);
    if (out == 256 - level) {
      seen.insert(level);
    } else {
      EXPECT_EQ(out, 255 - level) << "gray level " << level;
    }
  }
  EXPECT_EQ(seen, justBelow);
}

// Rows of `stride` bytes, each pixel's bytes distinct so that a misplaced
// read shows.
std::vector<uint8_t> Buffer(int32_t stride, int32_t height) {
  std::vector<uint8_t> b(static_cast<size_t>(stride) * height);
  for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(i * 37 + 11);
  return b;
}

struct GeometryCase {
  int32_t width, height, stride;
};

// Every padding remainder, one row and several, a wider stride than needed,
// and the empty geometries.
const GeometryCase kGeometries[] = {
    {1, 3, 4}, {2, 3, 8},  {3, 2, 12}, {4, 2, 12}, {5, 2, 16},
    {1, 1, 4}, {7, 1, 24}, {3, 3, 16}, {0, 4, 4},  {4, 0, 12},
};

// In place, and into another buffer (whose bytes outside the pixels, set
// to something else first, stay as they were).
TEST(CharcoalRows24, RewritesPixelsAndNeverTouchesPadding) {
  for (const bool apart : {false, true}) {
    for (const GeometryCase& g : kGeometries) {
      SCOPED_TRACE(testing::Message() << g.width << "x" << g.height << " stride " << g.stride
                                      << (apart ? " into another buffer" : " in place"));
      const int32_t rows = g.height > 0 ? g.height : 2;
      const std::vector<uint8_t> before = Buffer(g.stride, rows);
      std::vector<uint8_t> in = before;
      std::vector<uint8_t> after = apart ? std::vector<uint8_t>(before.size(), 0x5A) : before;
      CharcoalRows24(apart ? in.data() : after.data(), after.data(), g.width, g.height, g.stride);
      EXPECT_EQ(in, before) << "the input changed";
      for (int32_t r = 0; r < rows; ++r) {
        for (int32_t i = 0; i < g.stride; ++i) {
          size_t at = static_cast<size_t>(r) * g.stride + i;
          bool inPixel = r < g.height && i < 3 * g.width;
          if (!inPixel) {
            ASSERT_EQ(after[at], apart ? 0x5A : before[at]) << "row " << r << " byte " << i;
          } else {
            size_t px = at - i % 3;
            ASSERT_EQ(after[at], CharcoalValue(before[px], before[px + 1], before[px + 2]))
                << "row " << r << " byte " << i;
          }
        }
      }
    }
  }
}

TEST(CharcoalRows24, NegativeDimensionsLeaveTheBufferAlone) {
  std::vector<uint8_t> before = Buffer(12, 2), after = before;
  CharcoalRows24(after.data(), after.data(), -4, 2, 12);
  CharcoalRows24(after.data(), after.data(), 4, -2, 12);
  EXPECT_EQ(after, before);
}

}  // namespace
}  // namespace zelvane
