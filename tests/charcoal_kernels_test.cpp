// Every kernel this processor can run against the per-pixel binary64
// reference: all 2^24 colours, and runs and rows of every awkward length.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "lib/kernels/charcoal.h"
#include "lib/kernels/charcoal_kernels.h"

namespace zelvane {

// Test names and messages show a kernel by its name.
void PrintTo(const CharcoalKernel& kernel, std::ostream* os) { *os << kernel.name; }

namespace {

std::vector<CharcoalKernel> AvailableKernels() {
  CharcoalKernel kernels[kMaxCharcoalKernels];
  size_t n = CharcoalAvailableKernels(kernels);
  return std::vector<CharcoalKernel>(kernels, kernels + n);
}

// All but the reference, which is CharcoalValue itself.
std::vector<CharcoalKernel> FastKernels() {
  std::vector<CharcoalKernel> kernels = AvailableKernels();
  kernels.erase(kernels.begin());
  return kernels;
}

std::string KernelName(const testing::TestParamInfo<CharcoalKernel>& info) {
  return info.param.name;
}

// CharcoalValue of every colour, indexed by B | G << 8 | R << 16; computed
// once, as under emulation it is the slow part.
const std::vector<uint8_t>& ReferenceValues() {
  static const std::vector<uint8_t> values = [] {
    std::vector<uint8_t> v(size_t{1} << 24);
    for (uint32_t c = 0; c < v.size(); ++c) {
      v[c] = CharcoalValue(static_cast<uint8_t>(c), static_cast<uint8_t>(c >> 8),
                           static_cast<uint8_t>(c >> 16));
    }
    return v;
  }();
  return values;
}

class CharcoalKernelTest : public testing::TestWithParam<CharcoalKernel> {};
class CharcoalFastKernelTest : public testing::TestWithParam<CharcoalKernel> {};

// All colours, laid out in padded rows, twice: rows of an odd width, so
// that each one ends in a partial vector block after 32- and 16-pixel
// blocks (4115 = 128 * 32 + 16 + 3), and rows of exactly 16 pixels, so that
// every colour also passes through a kernel's 16-pixel block on its own.
TEST_P(CharcoalFastKernelTest, GivesTheReferenceBytesForAllColours) {
  const CharcoalKernel kernel = GetParam();
  constexpr uint32_t kColours = uint32_t{1} << 24;
  constexpr uint8_t kPad = 0xA5;
  const std::vector<uint8_t>& reference = ReferenceValues();
  for (const int32_t width : {4115, 16}) {
    SCOPED_TRACE(testing::Message() << kernel.name << ", rows of " << width);
    const int32_t stride = 3 * width + 3;  // 3 bytes of padding
    const int32_t height = static_cast<int32_t>((kColours + width - 1) / width);
    const uint32_t pixels = static_cast<uint32_t>(width) * static_cast<uint32_t>(height);
    std::vector<uint8_t> buffer(static_cast<size_t>(stride) * height, kPad);
    for (uint32_t i = 0; i < pixels; ++i) {
      const uint32_t c = i % kColours;
      uint8_t* p = &buffer[(i / width) * size_t(stride) + (i % width) * size_t{3}];
      p[0] = static_cast<uint8_t>(c);
      p[1] = static_cast<uint8_t>(c >> 8);
      p[2] = static_cast<uint8_t>(c >> 16);
    }

    CharcoalPixelsWith(kernel.row, buffer.data(), width, height, stride);

    uint32_t wrong = 0;
    for (uint32_t i = 0; i < pixels; ++i) {
      const uint32_t c = i % kColours;
      const uint8_t* p = &buffer[(i / width) * size_t(stride) + (i % width) * size_t{3}];
      const uint8_t want = reference[c];
      if (p[0] != want || p[1] != want || p[2] != want) {
        if (++wrong <= 10) {
          ADD_FAILURE() << "B=" << (c & 255) << " G=" << ((c >> 8) & 255) << " R=" << (c >> 16)
                        << " gave " << int(p[0]) << "," << int(p[1]) << "," << int(p[2])
                        << ", want " << int(want);
        }
      }
    }
    EXPECT_EQ(wrong, 0u) << "colours wrong";
    for (int32_t r = 0; r < height; ++r) {
      for (int32_t i = 3 * width; i < stride; ++i) {
        ASSERT_EQ(buffer[static_cast<size_t>(r) * stride + i], kPad) << "padding of row " << r;
      }
    }
  }
}

// Runs of every length around the vector block sizes, each in an
// allocation of exactly its size so that a sanitizer sees any access past
// its end; the colours differ per pixel so that a misplaced byte shows.
TEST_P(CharcoalKernelTest, RunsOfEveryLengthStayInTheirBytes) {
  const CharcoalKernel kernel = GetParam();
  for (size_t count = 0; count <= 100; ++count) {
    SCOPED_TRACE(testing::Message() << kernel.name << ", " << count << " pixels");
    const size_t bytes = 3 * count;
    std::unique_ptr<uint8_t[]> run(new uint8_t[bytes > 0 ? bytes : 1]);
    std::vector<uint8_t> before(bytes);
    for (size_t i = 0; i < bytes; ++i) before[i] = run[i] = static_cast<uint8_t>(i * 101 + count * 7);
    kernel.row(run.get(), count);
    for (size_t i = 0; i < bytes; ++i) {
      const size_t px = i - i % 3;
      ASSERT_EQ(run[i], CharcoalValue(before[px], before[px + 1], before[px + 2])) << "byte " << i;
    }
  }
}

// Padded and unpadded rows, one and several: padding is never written and
// unpadded rows (taken as one run) come out as row by row would.
TEST_P(CharcoalKernelTest, RowsKeepTheirPadding) {
  const CharcoalKernel kernel = GetParam();
  struct Geometry {
    int32_t width, height, stride;
  };
  const Geometry geometries[] = {{1, 3, 4},   {5, 2, 16},  {16, 3, 48},  {17, 3, 52},
                                 {21, 2, 64}, {32, 4, 96}, {33, 2, 100}, {40, 3, 120}};
  for (const Geometry& g : geometries) {
    SCOPED_TRACE(testing::Message() << kernel.name << ", " << g.width << "x" << g.height
                                    << " stride " << g.stride);
    // Ends with the last row's pixels, no padding after them.
    const size_t size = static_cast<size_t>(g.height - 1) * g.stride + 3 * static_cast<size_t>(g.width);
    std::vector<uint8_t> before(size);
    for (size_t i = 0; i < size; ++i) before[i] = static_cast<uint8_t>(i * 37 + 11);
    std::vector<uint8_t> after = before;
    CharcoalPixelsWith(kernel.row, after.data(), g.width, g.height, g.stride);
    for (size_t at = 0; at < size; ++at) {
      const size_t i = at % static_cast<size_t>(g.stride);
      if (i >= 3 * static_cast<size_t>(g.width)) {
        ASSERT_EQ(after[at], before[at]) << "padding byte " << at;
      } else {
        const size_t px = at - i % 3;
        ASSERT_EQ(after[at], CharcoalValue(before[px], before[px + 1], before[px + 2])) << "byte " << at;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Available, CharcoalKernelTest, testing::ValuesIn(AvailableKernels()),
                         KernelName);
INSTANTIATE_TEST_SUITE_P(Available, CharcoalFastKernelTest, testing::ValuesIn(FastKernels()),
                         KernelName);

// The 4-byte kernels: all colours in every arrangement of the three
// channels that bit fields allow, the fourth byte varied and kept, and
// runs of every length up to two blocks past the last whole one.
TEST(CharcoalKernels32, EveryKernelGivesTheReferenceBytesForAllColoursInEveryByteOrder) {
  CharcoalKernel32 kernels[kMaxCharcoalKernels32];
  const size_t n = CharcoalAvailableKernels32(kernels);
  ASSERT_STREQ(kernels[0].name, "double");
  const std::vector<uint8_t>& reference = ReferenceValues();
  const PixelBytes orders[] = {{0, 1, 2}, {2, 1, 0}, {1, 2, 3}, {3, 0, 2}};
  std::vector<uint8_t> pixels(4 * reference.size());
  for (size_t k = 1; k < n; ++k) {
    for (const PixelBytes& order : orders) {
      SCOPED_TRACE(testing::Message() << kernels[k].name << ", bytes " << order.blue << order.green
                                      << order.red);
      const int kept = 6 - order.blue - order.green - order.red;
      for (uint32_t c = 0; c < reference.size(); ++c) {
        uint8_t* p = &pixels[4 * size_t{c}];
        p[order.blue] = static_cast<uint8_t>(c);
        p[order.green] = static_cast<uint8_t>(c >> 8);
        p[order.red] = static_cast<uint8_t>(c >> 16);
        p[kept] = static_cast<uint8_t>(c * 7 + 3);
      }
      // Odd lengths, so that runs also end inside a block.
      for (size_t at = 0, run = 1; at < reference.size(); at += run, run = run % 97 + 1) {
        const size_t count = std::min(run, reference.size() - at);
        kernels[k].row(&pixels[4 * at], count, order);
      }
      for (uint32_t c = 0; c < reference.size(); ++c) {
        const uint8_t* p = &pixels[4 * size_t{c}];
        const uint8_t want = reference[c];
        if (p[order.blue] != want || p[order.green] != want || p[order.red] != want ||
            p[kept] != static_cast<uint8_t>(c * 7 + 3)) {
          FAIL() << "colour " << c << " gives " << int(p[order.blue]) << "," << int(p[order.green])
                 << "," << int(p[order.red]) << " and " << int(p[kept]) << ", not " << int(want);
        }
      }
    }
  }
}

TEST(CharcoalKernels, CharcoalPixelsUsesTheLastAvailableKernel) {
  const std::vector<CharcoalKernel> kernels = AvailableKernels();
  ASSERT_GE(kernels.size(), 2u);
  EXPECT_STREQ(kernels.front().name, "double");
  EXPECT_EQ(CharcoalFastestKernel().row, kernels.back().row);
  std::string names;
  for (const CharcoalKernel& k : kernels) names += std::string(" ") + k.name;
  std::printf("kernels on this processor:%s\n", names.c_str());
}

#if defined(ZELVANE_EXPECTED_KERNEL)
// A build for a processor that always has a vector kernel: losing it (a
// missing compiler flag, a changed feature macro) would leave every test
// above passing on the integer kernel alone.
TEST(CharcoalKernels, ThisBuildUsesTheKernelItIsFor) {
  EXPECT_STREQ(CharcoalFastestKernel().name, ZELVANE_EXPECTED_KERNEL);
}
#endif

}  // namespace
}  // namespace zelvane
