// Every kernel this processor can run against the per-pixel binary64
// reference: all 2^24 colours, and runs and rows of every awkward length,
// each written over its input and into another buffer (at the input's
// alignment and at an odd offset from it).
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "lib/kernels/charcoal.h"
#include "lib/kernels/charcoal_kernels.h"
#include "lib/kernels/charcoal_runnable.h"

namespace zelvane {

// Test names and messages show a kernel by its name.
void PrintTo(const CharcoalKernel& kernel, std::ostream* os) { *os << kernel.name; }

namespace {

std::vector<CharcoalKernel> AvailableKernels() { return CharcoalRunnable(CharcoalKernelsBGR()); }

std::string KernelName(const testing::TestParamInfo<CharcoalKernel>& info) {
  return info.param.name;
}

// Where a kernel's output goes: over its input, or into another buffer,
// aligned as the input is or one byte off, so that a kernel that read a
// byte back from its output, or assumed the two aligned alike, shows.
enum class Placement { kInPlace, kApart, kApartOdd };
const Placement kPlacements[] = {Placement::kInPlace, Placement::kApart, Placement::kApartOdd};

const char* PlacementName(Placement placement) {
  switch (placement) {
    case Placement::kInPlace: return "in place";
    case Placement::kApart: return "into another buffer";
    case Placement::kApartOdd: return "into another buffer at an odd offset";
  }
  return "?";
}

// A kernel's input and output of `bytes` bytes each, placed as asked, each
// in an allocation that ends where it ends, so that a sanitizer sees any
// access past either. An apart output starts filled with `fill`.
class Placed {
 public:
  Placed(size_t bytes, Placement placement, uint8_t fill = 0x5A)
      : inStore_(new uint8_t[bytes > 0 ? bytes : 1]), in_(inStore_.get()), out_(in_) {
    if (placement == Placement::kInPlace) return;
    const size_t offset = placement == Placement::kApartOdd ? 1 : 0;  // allocations are aligned
    outStore_.reset(new uint8_t[bytes + offset > 0 ? bytes + offset : 1]);
    out_ = outStore_.get() + offset;
    std::fill(out_, out_ + bytes, fill);
  }
  uint8_t* in() const { return in_; }
  uint8_t* out() const { return out_; }
  bool apart() const { return out_ != in_; }

 private:
  std::unique_ptr<uint8_t[]> inStore_, outStore_;
  uint8_t* in_;
  uint8_t* out_;
};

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

// All colours, laid out in padded rows, twice: rows of an odd width, so
// that each one ends in a partial vector block after 32- and 16-pixel
// blocks (4115 = 128 * 32 + 16 + 3), and rows of exactly 16 pixels, so that
// every colour also passes through a kernel's 16-pixel block on its own.
// Each in place and into another buffer (one at an odd offset, the other
// aligned as the input): apart, the input must come out as it went in and
// the output's padding unwritten. Four passes, not six, for the runs under
// an emulator.
TEST_P(CharcoalKernelTest, GivesTheReferenceBytesForAllColours) {
  const CharcoalKernel kernel = GetParam();
  constexpr uint32_t kColours = uint32_t{1} << 24;
  constexpr uint8_t kPad = 0xA5, kOutPad = 0x5A;
  const std::vector<uint8_t>& reference = ReferenceValues();
  const struct {
    int32_t width;
    Placement placement;
  } passes[] = {{4115, Placement::kInPlace},
                {4115, Placement::kApartOdd},
                {16, Placement::kInPlace},
                {16, Placement::kApart}};
  for (const auto& pass : passes) {
    const int32_t width = pass.width;
    const Placement placement = pass.placement;
    SCOPED_TRACE(testing::Message()
                 << kernel.name << ", rows of " << width << ", " << PlacementName(placement));
    const int32_t stride = 3 * width + 3;  // 3 bytes of padding
    const int32_t height = static_cast<int32_t>((kColours + width - 1) / width);
    const uint32_t pixels = static_cast<uint32_t>(width) * static_cast<uint32_t>(height);
    const size_t bytes = static_cast<size_t>(stride) * height;
    const Placed buffers(bytes, placement, kOutPad);
    uint8_t* const in = buffers.in();
    std::fill(in, in + bytes, kPad);
    for (uint32_t i = 0; i < pixels; ++i) {
      const uint32_t c = i % kColours;
      uint8_t* p = &in[(i / width) * size_t(stride) + (i % width) * size_t{3}];
      p[0] = static_cast<uint8_t>(c);
      p[1] = static_cast<uint8_t>(c >> 8);
      p[2] = static_cast<uint8_t>(c >> 16);
    }

    CharcoalRows24With(kernel.row, in, buffers.out(), width, height, stride);

    uint32_t wrong = 0;
    for (uint32_t i = 0; i < pixels; ++i) {
      const uint32_t c = i % kColours;
      const size_t at = (i / width) * size_t(stride) + (i % width) * size_t{3};
      const uint8_t* p = &buffers.out()[at];
      const uint8_t want = reference[c];
      const bool inputKept = !buffers.apart() || (in[at] == static_cast<uint8_t>(c) &&
                                                  in[at + 1] == static_cast<uint8_t>(c >> 8) &&
                                                  in[at + 2] == static_cast<uint8_t>(c >> 16));
      if (p[0] != want || p[1] != want || p[2] != want || !inputKept) {
        if (++wrong <= 10) {
          ADD_FAILURE() << "B=" << (c & 255) << " G=" << ((c >> 8) & 255) << " R=" << (c >> 16)
                        << " gave " << int(p[0]) << "," << int(p[1]) << "," << int(p[2])
                        << ", want " << int(want) << (inputKept ? "" : "; its input changed");
        }
      }
    }
    EXPECT_EQ(wrong, 0u) << "colours wrong";
    const uint8_t pad = buffers.apart() ? kOutPad : kPad;
    for (int32_t r = 0; r < height; ++r) {
      for (int32_t i = 3 * width; i < stride; ++i) {
        ASSERT_EQ(buffers.out()[static_cast<size_t>(r) * stride + i], pad)
            << "padding of row " << r;
      }
    }
  }
}

// Runs of every length around the vector block sizes, each in an
// allocation of exactly its size (the output's too) so that a sanitizer
// sees any access past its end; the colours differ per pixel so that a
// misplaced byte shows.
TEST_P(CharcoalKernelTest, RunsOfEveryLengthStayInTheirBytes) {
  const CharcoalKernel kernel = GetParam();
  for (const Placement placement : kPlacements) {
    for (size_t count = 0; count <= 100; ++count) {
      SCOPED_TRACE(testing::Message()
                   << kernel.name << ", " << count << " pixels " << PlacementName(placement));
      const size_t bytes = 3 * count;
      const Placed run(bytes, placement);
      std::vector<uint8_t> before(bytes);
      for (size_t i = 0; i < bytes; ++i)
        before[i] = run.in()[i] = static_cast<uint8_t>(i * 101 + count * 7);
      kernel.row(run.in(), run.out(), count);
      for (size_t i = 0; i < bytes; ++i) {
        const size_t px = i - i % 3;
        ASSERT_EQ(run.out()[i], CharcoalValue(before[px], before[px + 1], before[px + 2]))
            << "byte " << i;
        if (run.apart()) {
          ASSERT_EQ(run.in()[i], before[i]) << "input byte " << i;
        }
      }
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
    SCOPED_TRACE(testing::Message()
                 << kernel.name << ", " << g.width << "x" << g.height << " stride " << g.stride);
    // Ends with the last row's pixels, no padding after them.
    const size_t size =
        static_cast<size_t>(g.height - 1) * g.stride + 3 * static_cast<size_t>(g.width);
    std::vector<uint8_t> before(size);
    for (size_t i = 0; i < size; ++i) before[i] = static_cast<uint8_t>(i * 37 + 11);
    for (const Placement placement : kPlacements) {
      SCOPED_TRACE(PlacementName(placement));
      const Placed rows(size, placement, 0x5A);
      std::copy(before.begin(), before.end(), rows.in());
      CharcoalRows24With(kernel.row, rows.in(), rows.out(), g.width, g.height, g.stride);
      for (size_t at = 0; at < size; ++at) {
        const size_t i = at % static_cast<size_t>(g.stride);
        if (i >= 3 * static_cast<size_t>(g.width)) {
          ASSERT_EQ(rows.out()[at], rows.apart() ? 0x5A : before[at]) << "padding byte " << at;
        } else {
          const size_t px = at - i % 3;
          ASSERT_EQ(rows.out()[at], CharcoalValue(before[px], before[px + 1], before[px + 2]))
              << "byte " << at;
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Available, CharcoalKernelTest, testing::ValuesIn(AvailableKernels()),
                         KernelName);

// The 4-byte kernels: all colours in every arrangement of the three
// channels that bit fields allow, the fourth byte varied and kept (apart:
// copied to an output that held something else), and runs of every length
// up to two blocks past the last whole one; each arrangement placed
// otherwise, so that every placement meets all colours.
TEST(CharcoalKernels32, EveryKernelGivesTheReferenceBytesForAllColoursInEveryByteOrder) {
  const std::vector<CharcoalKernel32> kernels = CharcoalRunnable(CharcoalKernels32());
  const std::vector<uint8_t>& reference = ReferenceValues();
  const struct {
    PixelBytes order;
    Placement placement;
  } passes[] = {{{0, 1, 2}, Placement::kInPlace},
                {{2, 1, 0}, Placement::kApartOdd},
                {{1, 2, 3}, Placement::kApart},
                {{3, 0, 2}, Placement::kInPlace}};
  for (size_t k = 0; k < kernels.size(); ++k) {
    for (const auto& pass : passes) {
      const Placement placement = pass.placement;
      const Placed pixels(4 * reference.size(), placement);
      const PixelBytes& order = pass.order;
      SCOPED_TRACE(testing::Message() << kernels[k].name << ", bytes " << order.blue << order.green
                                      << order.red << ", " << PlacementName(placement));
      const int kept = 6 - order.blue - order.green - order.red;
      for (uint32_t c = 0; c < reference.size(); ++c) {
        uint8_t* p = &pixels.in()[4 * size_t{c}];
        p[order.blue] = static_cast<uint8_t>(c);
        p[order.green] = static_cast<uint8_t>(c >> 8);
        p[order.red] = static_cast<uint8_t>(c >> 16);
        p[kept] = static_cast<uint8_t>(c * 7 + 3);
      }
      // Odd lengths, so that runs also end inside a block.
      for (size_t at = 0, run = 1; at < reference.size(); at += run, run = run % 97 + 1) {
        const size_t count = std::min(run, reference.size() - at);
        kernels[k].row(&pixels.in()[4 * at], &pixels.out()[4 * at], count, order);
      }
      for (uint32_t c = 0; c < reference.size(); ++c) {
        const uint8_t* p = &pixels.out()[4 * size_t{c}];
        const uint8_t want = reference[c];
        if (p[order.blue] != want || p[order.green] != want || p[order.red] != want ||
            p[kept] != static_cast<uint8_t>(c * 7 + 3)) {
          FAIL() << "colour " << c << " gives " << int(p[order.blue]) << "," << int(p[order.green])
                 << "," << int(p[order.red]) << " and " << int(p[kept]) << ", not " << int(want);
        }
        if (pixels.apart() && pixels.in()[4 * size_t{c} + order.blue] != static_cast<uint8_t>(c)) {
          FAIL() << "colour " << c << ": the input changed";
        }
      }
    }
  }
}

// Every colour whose weighted sum is a whole number (where binary64 may fall
// just below it), off the gray axis, in stretches of 32 pixels: with
// random colours between its pixels (the first such pixel's value serves
// the others of its colour), and with a second such colour among them
// (which takes another way). Through every 3-byte and 4-byte kernel.
TEST(CharcoalKernels, EveryKernelGivesTheReferenceOnStretchesOfWholeSumColours) {
  std::vector<uint32_t> whole;
  for (uint32_t c = 0; c < (uint32_t{1} << 24); ++c) {
    const unsigned b = c & 255, g = (c >> 8) & 255, r = c >> 16;
    if ((11 * b + 59 * g + 30 * r) % 100 == 0 && !(b == g && g == r)) whole.push_back(c);
  }
  std::vector<uint32_t> colours;
  uint32_t seed = 12345;
  for (size_t k = 0; k < whole.size(); ++k) {
    const uint32_t second = whole[(k * 7919 + 1) % whole.size()];
    for (int layout = 0; layout < 2; ++layout) {
      for (int j = 0; j < 32; ++j) {
        seed = seed * 1103515245u + 12345u;
        const uint32_t random = seed >> 8;
        colours.push_back(j % 3 == 0 ? whole[k] : layout == 1 && j % 3 == 1 ? second : random);
      }
    }
  }
  const std::vector<uint8_t>& reference = ReferenceValues();
  const size_t count = colours.size();
  auto check = [&](const char* name, const uint8_t* out, size_t bytes) {
    size_t wrong = 0;
    for (size_t i = 0; i < count && wrong < 5; ++i) {
      const uint8_t want = reference[colours[i]];
      for (size_t b = 0; b < 3; ++b) {
        if (out[bytes * i + b] != want) {
          ++wrong;
          ADD_FAILURE() << name << ": colour " << colours[i] << " at pixel " << i << " gives "
                        << int(out[bytes * i + b]) << ", not " << int(want);
          break;
        }
      }
    }
  };
  for (const Placement placement : {Placement::kInPlace, Placement::kApartOdd}) {
    SCOPED_TRACE(PlacementName(placement));
    for (const CharcoalKernel& kernel : AvailableKernels()) {
      const Placed bgr(3 * count, placement);
      for (size_t i = 0; i < count; ++i) {
        for (size_t b = 0; b < 3; ++b)
          bgr.in()[3 * i + b] = static_cast<uint8_t>(colours[i] >> (8 * b));
      }
      kernel.row(bgr.in(), bgr.out(), count);
      check(kernel.name, bgr.out(), 3);
    }
    const std::vector<CharcoalKernel32> kernels32 = CharcoalRunnable(CharcoalKernels32());
    for (size_t k = 0; k < kernels32.size(); ++k) {
      const Placed bgra(4 * count, placement);
      for (size_t i = 0; i < count; ++i) {
        for (size_t b = 0; b < 3; ++b)
          bgra.in()[4 * i + b] = static_cast<uint8_t>(colours[i] >> (8 * b));
        bgra.in()[4 * i + 3] = static_cast<uint8_t>(i);
      }
      kernels32[k].row(bgra.in(), bgra.out(), count, {0, 1, 2});
      check(kernels32[k].name, bgra.out(), 4);
    }
  }
}

// The choice, made for processors of every kind this build knows and with
// every sort of name asked for: the best kernel the processor runs, the one
// named where it runs it, and otherwise the best with the refusal said.
TEST(CharcoalKernelChoice, IsTheBestKernelTheProcessorRunsOrTheOneNamed) {
  struct Case {
    uint32_t has;
    const char* requested;
    const char *bgr, *rgb, *four, *gray;
    const char* refusal;  // a part of it, or "" for none
  };
  const uint32_t all = ~uint32_t{0};
  std::vector<Case> cases = {
      {all, "no_such_kernel", nullptr, nullptr, nullptr, nullptr, "no kernel of that name"},
      {all, "", nullptr, nullptr, nullptr, nullptr, ""},
  };
#if ZELVANE_CHARCOAL_X86
#if ZELVANE_CHARCOAL_AVX512
  const char* const bestGray = "avx512";
#else
  const char* const bestGray = "avx2";
#endif
  const Case x86[] = {
    {all, nullptr, "avx2_integer", "avx2_integer", "avx2_integer", bestGray, ""},
    {kNeedsAVX2, nullptr, "avx2_integer", "avx2_integer", "avx2_integer", "avx2", ""},
    {0, nullptr, "sse2", "swapped", "double", "table", ""},
    {all, "sse2", "sse2", "avx2_integer", "avx2_integer", bestGray, ""},
    {all, "integer", "integer", "avx2_integer", "avx2_integer", bestGray, ""},
    {all, "double", "avx2_integer", "avx2_integer", "double", bestGray, ""},
    {all, "swapped", "avx2_integer", "swapped", "avx2_integer", bestGray, ""},
    {kNeedsAVX2, "table", "avx2_integer", "avx2_integer", "avx2_integer", "table", ""},
    {0, "avx2_integer", "sse2", "swapped", "double", "table",
     "ZELVANE_KERNEL=avx2_integer refused: this processor lacks AVX2"},
    {0, "avx2", "sse2", "swapped", "double", "table", "lacks AVX2"},
#if ZELVANE_CHARCOAL_AVX512
    {kNeedsAVX2, "avx512", "avx2_integer", "avx2_integer", "avx2_integer", "avx2", "lacks AVX-512"},
#endif
  };
  cases.insert(cases.end(), std::begin(x86), std::end(x86));
#endif
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "processor " << c.has << ", ZELVANE_KERNEL="
                                    << (c.requested ? c.requested : "(none)"));
    const CharcoalChoice choice = CharcoalChoose(c.has, c.requested);
    const CharcoalChoice unasked = CharcoalChoose(c.has, nullptr);
    // A null name in a case: the choice with none asked for.
    EXPECT_STREQ(choice.bgr.name, c.bgr ? c.bgr : unasked.bgr.name);
    EXPECT_STREQ(choice.rgb.name, c.rgb ? c.rgb : unasked.rgb.name);
    EXPECT_STREQ(choice.four.name, c.four ? c.four : unasked.four.name);
    EXPECT_STREQ(choice.gray.name, c.gray ? c.gray : unasked.gray.name);
    if (*c.refusal) {
      EXPECT_NE(std::string(choice.refusal).find(c.refusal), std::string::npos) << choice.refusal;
    } else {
      EXPECT_STREQ(choice.refusal, "");
    }
  }
}

// Every kernel of every table can be named, so that a benchmark or a test
// can run the calls with it, and is then its kind's choice where the
// processor has all it needs.
TEST(CharcoalKernelChoice, EveryKernelCanBeNamed) {
  const uint32_t all = ~uint32_t{0};
  auto check = [&](auto table, auto kindOf) {
    for (size_t i = 0; i < table.count; ++i) {
      const CharcoalChoice choice = CharcoalChoose(all, table.kernels[i].name);
      EXPECT_EQ(kindOf(choice).row, table.kernels[i].row) << table.kernels[i].name;
      EXPECT_STREQ(choice.refusal, "") << table.kernels[i].name;
    }
  };
  check(CharcoalKernelsBGR(), [](const CharcoalChoice& c) { return c.bgr; });
  check(CharcoalKernelsRGB(), [](const CharcoalChoice& c) { return c.rgb; });
  check(CharcoalKernels32(), [](const CharcoalChoice& c) { return c.four; });
  check(CharcoalKernelsGray(), [](const CharcoalChoice& c) { return c.gray; });
}

// The kernels of this build that the processor lacks, each said by name,
// so that a run on an older processor cannot pass for a run of them all.
TEST(CharcoalKernels, SaysWhichKernelsThisProcessorCannotRun) {
  std::string skipped;
  auto list = [&](auto table, const char* kind) {
    for (size_t i = 0; i < table.count; ++i) {
      const uint32_t lacks = table.kernels[i].needs & ~CharcoalProcessorHas();
      if (lacks != 0) {
        std::printf("kernel %s (%s) not tested here: the processor lacks %s\n",
                    table.kernels[i].name, kind, CharcoalNeedsText(lacks));
        skipped += std::string(" ") + table.kernels[i].name + " (" + kind + ")";
      }
    }
  };
  list(CharcoalKernelsBGR(), "3-byte");
  list(CharcoalKernelsRGB(), "red first");
  list(CharcoalKernels32(), "4-byte");
  list(CharcoalKernelsGray(), "gray");
  if (!skipped.empty()) GTEST_SKIP() << "kernels this processor cannot run:" << skipped;
}

// Red, green, blue order: every colour, through each kernel for it, in
// odd runs so that blocks end anywhere.
TEST(CharcoalKernelsRGB, EveryKernelGivesTheReferenceBytesForAllColours) {
  const std::vector<CharcoalKernel> kernels = CharcoalRunnable(CharcoalKernelsRGB());
  const std::vector<uint8_t>& reference = ReferenceValues();
  for (size_t k = 0; k < kernels.size(); ++k) {
    for (const Placement placement : kPlacements) {
      SCOPED_TRACE(testing::Message() << kernels[k].name << ", " << PlacementName(placement));
      const Placed pixels(3 * reference.size(), placement);
      for (uint32_t c = 0; c < reference.size(); ++c) {
        pixels.in()[3 * size_t{c}] = static_cast<uint8_t>(c >> 16);  // red first
        pixels.in()[3 * size_t{c} + 1] = static_cast<uint8_t>(c >> 8);
        pixels.in()[3 * size_t{c} + 2] = static_cast<uint8_t>(c);
      }
      for (size_t at = 0, run = 1; at < reference.size(); at += run, run = run % 131 + 1) {
        kernels[k].row(&pixels.in()[3 * at], &pixels.out()[3 * at],
                       std::min(run, reference.size() - at));
      }
      for (uint32_t c = 0; c < reference.size(); ++c) {
        const uint8_t* p = &pixels.out()[3 * size_t{c}];
        if (p[0] != reference[c] || p[1] != reference[c] || p[2] != reference[c]) {
          FAIL() << "colour " << c << " gives " << int(p[0]) << "," << int(p[1]) << "," << int(p[2])
                 << ", not " << int(reference[c]);
        }
        if (pixels.apart() && pixels.in()[3 * size_t{c}] != static_cast<uint8_t>(c >> 16)) {
          FAIL() << "colour " << c << ": the input changed";
        }
      }
    }
  }
}

// Gray levels: all 256 in every position of runs of every length up to
// two blocks and a half, each run in an allocation of its exact size.
TEST(CharcoalKernelsGray, EveryKernelGivesTheReferenceForEveryLevelAndLength) {
  const std::vector<CharcoalKernel> kernels = CharcoalRunnable(CharcoalKernelsGray());
  for (size_t k = 0; k < kernels.size(); ++k) {
    for (const Placement placement : kPlacements) {
      for (size_t count = 0; count <= 160; ++count) {
        SCOPED_TRACE(testing::Message()
                     << kernels[k].name << ", " << count << " levels " << PlacementName(placement));
        for (unsigned shift = 0; shift<256; shift += count> 0 ? 1 : 256) {
          const Placed run(count, placement);
          for (size_t i = 0; i < count; ++i) run.in()[i] = static_cast<uint8_t>(i * 97 + shift);
          kernels[k].row(run.in(), run.out(), count);
          for (size_t i = 0; i < count; ++i) {
            const auto level = static_cast<uint8_t>(i * 97 + shift);
            ASSERT_EQ(run.out()[i], CharcoalValue(level, level, level)) << "level " << int(level);
            if (run.apart()) {
              ASSERT_EQ(run.in()[i], level) << "input changed";
            }
          }
        }
      }
    }
  }
}

// The colours whose exact weighted sum is whole, where binary64 may fall
// below it, and a spread of others, through the kernels each call uses:
// what a run under an emulated processor checks of the choice made there.
TEST(CharcoalKernels, TheChosenKernelsGiveTheReferenceOnWholeSumsAndASpreadOfColours) {
  std::vector<uint32_t> colours;
  for (uint32_t c = 0; c < (uint32_t{1} << 24); ++c) {
    const unsigned b = c & 255, g = (c >> 8) & 255, r = c >> 16;
    if ((11 * b + 59 * g + 30 * r) % 100 == 0 || c % 61 == 0) colours.push_back(c);
  }
  // Runs of one colour too: the flat case.
  for (const uint32_t c : {0x3F2777u, 0x171717u, 0xFFFFFFu}) colours.insert(colours.end(), 300, c);
  const size_t count = colours.size();
  std::vector<uint8_t> bgr(3 * count), rgb(3 * count), bgra(4 * count), gray(count);
  for (size_t i = 0; i < count; ++i) {
    const uint32_t c = colours[i];
    bgr[3 * i] = rgb[3 * i + 2] = bgra[4 * i] = static_cast<uint8_t>(c);
    bgr[3 * i + 1] = rgb[3 * i + 1] = bgra[4 * i + 1] = static_cast<uint8_t>(c >> 8);
    bgr[3 * i + 2] = rgb[3 * i] = bgra[4 * i + 2] = static_cast<uint8_t>(c >> 16);
    bgra[4 * i + 3] = static_cast<uint8_t>(i);
    gray[i] = static_cast<uint8_t>(i);
  }
  const CharcoalChoice& chosen = CharcoalChosen();
  CharcoalRows24With(chosen.bgr.row, bgr.data(), bgr.data(), static_cast<int32_t>(count), 1,
                     static_cast<int32_t>(3 * count));
  CharcoalRowRGB(rgb.data(), rgb.data(), count);
  chosen.four.row(bgra.data(), bgra.data(), count, {0, 1, 2});
  CharcoalGray(gray.data(), gray.data(), count);
  size_t wrong = 0;
  for (size_t i = 0; i < count && wrong < 10; ++i) {
    const uint32_t c = colours[i];
    const uint8_t want = CharcoalValue(static_cast<uint8_t>(c), static_cast<uint8_t>(c >> 8),
                                       static_cast<uint8_t>(c >> 16));
    const auto level = static_cast<uint8_t>(i);
    const bool ok = bgr[3 * i] == want && bgr[3 * i + 1] == want && bgr[3 * i + 2] == want &&
                    rgb[3 * i] == want && rgb[3 * i + 1] == want && rgb[3 * i + 2] == want &&
                    bgra[4 * i] == want && bgra[4 * i + 1] == want && bgra[4 * i + 2] == want &&
                    bgra[4 * i + 3] == level && gray[i] == CharcoalValue(level, level, level);
    if (!ok) {
      ++wrong;
      ADD_FAILURE() << "colour " << c << " (pixel " << i << ") wrong in some layout, want "
                    << int(want);
    }
  }
  std::printf("%zu colours through %s (3-byte), %s (red first), %s (4-byte), %s (gray)\n", count,
              chosen.bgr.name, chosen.rgb.name, chosen.four.name, chosen.gray.name);
}

// Under an emulator run as a given processor, or with ZELVANE_KERNEL set
// (ZELVANE_EXPECTED_CHOICE and the others, set by the CTest tests that do
// that), the choice the calls use must be the kernel expected there, not
// merely some kernel that gives the right bytes, and a name refused must
// say why.
TEST(CharcoalKernels, TheRunTimeChoiceIsTheKernelForThisProcessor) {
  const char* expected = std::getenv("ZELVANE_EXPECTED_CHOICE");
  if (!expected || !*expected)
    GTEST_SKIP() << "no ZELVANE_EXPECTED_CHOICE: not run as a chosen processor";
  const CharcoalChoice& chosen = CharcoalChosen();
  EXPECT_STREQ(chosen.bgr.name, expected);
  const char* expected32 = std::getenv("ZELVANE_EXPECTED_CHOICE_32");
  if (expected32 && *expected32) {
    EXPECT_STREQ(chosen.four.name, expected32);
  }
  const char* refusal = std::getenv("ZELVANE_EXPECTED_REFUSAL");
  if (refusal && *refusal) {
    EXPECT_NE(std::string(chosen.refusal).find(refusal), std::string::npos) << chosen.refusal;
  } else {
    EXPECT_STREQ(chosen.refusal, "");
  }
}

#if defined(ZELVANE_EXPECTED_KERNEL)
// A build for a processor that always has a vector kernel: losing it (a
// missing compiler flag, a changed feature macro) would leave every test
// above passing on the integer kernel alone.
TEST(CharcoalKernels, ThisBuildUsesTheKernelItIsFor) {
  EXPECT_STREQ(CharcoalChosen().bgr.name, ZELVANE_EXPECTED_KERNEL);
}
#endif

}  // namespace
}  // namespace zelvane
