// The integer kernels' reasoning 64 pixels at a time in 512-bit registers,
// for x86 with AVX-512 (F, BW, VBMI and VNNI). Byte permutes across the
// whole register (VBMI) put each pixel's blue, green and red into a 32-bit
// lane in any byte order, one dot-product instruction (VNNI) gives its
// weighted sum, and the mask registers let a short run be read and written
// with the same code, touching no byte outside it.
//
// The exact correction costs about the same whatever the picture: the
// first pixel of a block whose sum is whole is decided by CharcoalValue and
// that value goes to every pixel of the block with the same colour, without
// a branch. A random picture's block rarely holds two such colours, a flat
// picture's never; gray levels (which are always whole) come from the gray
// set in the vector. Only a block with several other whole-sum colours
// loops, once a colour.
//
// Compiled through target attributes on its own functions, as the AVX2
// kernels are, so that nothing shared with other files is ever emitted with
// instructions the processor may lack.
#include "lib/kernels/charcoal_kernels.h"

#if ZELVANE_CHARCOAL_AVX512

// GCC 12's AVX-512 headers fill the unused result of an unmasked
// instruction with a variable initialised from itself, which its own
// -Wuninitialized then reports wherever the intrinsic is inlined.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

#include "lib/kernels/charcoal_exact.h"

#define ZELVANE_AVX512 __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi,avx512vnni")))

namespace zelvane {
namespace {

constexpr size_t kBlock = 64;  // pixels

// Where a pixel's blue, green and red lie among its bytes.
struct Order {
  int blue, green, red;
};

// The byte permutes of the 3-byte kernel: pixels 16i to 16i + 15 to
// (B, G, R, 0) lanes from the pair of loaded registers that holds them, and
// each output byte from the 32-bit lane of its pixel.
struct Masks3 {
  int8_t spread[4][64];
  int8_t out[3][64];
};

// Register i of the lanes reads the loaded registers first[i] and
// first[i] + 1 (bytes from 64 * first[i]).
constexpr int kSpreadFirst[4] = {0, 0, 1, 2};

constexpr Masks3 MakeMasks3(Order order) {
  Masks3 m{};
  const int channel[3] = {order.blue, order.green, order.red};
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 16; ++j) {
      for (int c = 0; c < 4; ++c) {
        // Byte 3 of each lane is zeroed by the mask, not by the index.
        const int at = c == 3 ? 0 : 3 * (16 * i + j) + channel[c] - 64 * kSpreadFirst[i];
        m.spread[i][4 * j + c] = static_cast<int8_t>(at);
      }
    }
  }
  // Output register k holds bytes 64k to 64k + 63, pixels from 64k / 3 on:
  // the lanes of pixels 16k to 16k + 31, registers k and k + 1.
  for (int k = 0; k < 3; ++k) {
    for (int i = 0; i < 64; ++i) {
      m.out[k][i] = static_cast<int8_t>(4 * ((64 * k + i) / 3 - 16 * k));
    }
  }
  return m;
}

constexpr Masks3 kBGR = MakeMasks3({0, 1, 2});
constexpr Masks3 kRGB = MakeMasks3({2, 1, 0});

constexpr __mmask64 kChannelBytes = 0x7777777777777777;  // bytes 0-2 of each lane

ZELVANE_AVX512 inline __m512i Load64(const void* p) { return _mm512_loadu_si512(p); }

// The first `count` of the block's pixels, all of them for a full block.
inline uint64_t PixelMask(size_t count) {
  return count >= 64 ? ~uint64_t{0} : (uint64_t{1} << count) - 1;
}

// The first n of 64 bytes.
inline __mmask64 ByteMask(size_t n) {
  return n >= 64 ? ~__mmask64{0} : (__mmask64{1} << n) - 1;
}

// Sixteen pixels in (B, G, R, 0) lanes -> their whole sums in the same
// lanes, and in *exact the lanes where the division by 100 was exact.
ZELVANE_AVX512 inline __m512i WholeSums(__m512i lanes, __mmask16* exact) {
  using namespace charcoal_exact;
  static_assert(kBlueHundredths < 128 && kGreenHundredths < 128 && kRedHundredths < 128, "bytes");
  static_assert(kMaxHundredths < 65536 && kWholeMultiplier < 65536 && kWholeShift >= 16, "words");
  const __m512i weights = _mm512_set1_epi32(
      static_cast<int>(kRedHundredths << 16 | kGreenHundredths << 8 | kBlueHundredths));
  const __m512i weighted = _mm512_dpbusd_epi32(_mm512_setzero_si512(), lanes, weights);
  // The sums fit the low 16 bits of each lane, the high 16 are zero, so
  // 16-bit multiplies serve: the high half's products stay zero.
  const __m512i whole = _mm512_srli_epi16(
      _mm512_mulhi_epu16(weighted, _mm512_set1_epi32(static_cast<int>(kWholeMultiplier))),
      kWholeShift - 16);
  *exact = _mm512_cmpeq_epi32_mask(_mm512_mullo_epi16(whole, _mm512_set1_epi32(100)), weighted);
  return whole;
}

// A block's sixteen-pixel lane registers, their whole sums, and which
// pixels (bit 16i + j: lane j of register i) have whole exact sums.
struct BlockSums {
  __m512i lanes[4];
  __m512i sum[4];
  uint64_t exact;
};

// A colour as the lanes hold it.
inline uint32_t LaneOf(unsigned blue, unsigned green, unsigned red) {
  return blue | green << 8 | red << 16;
}

// CharcoalValue's operations, inline: a call would cost the spill and
// reload of every vector register the block holds.
ZELVANE_AVX512 inline int CharcoalSum(unsigned blue, unsigned green, unsigned red) {
  const __m128d b = _mm_mul_sd(_mm_cvtsi32_sd(_mm_setzero_pd(), static_cast<int>(blue)), _mm_set_sd(0.11));
  const __m128d g = _mm_mul_sd(_mm_cvtsi32_sd(_mm_setzero_pd(), static_cast<int>(green)), _mm_set_sd(0.59));
  const __m128d r = _mm_mul_sd(_mm_cvtsi32_sd(_mm_setzero_pd(), static_cast<int>(red)), _mm_set_sd(0.3));
  return _mm_cvttsd_si32(_mm_add_sd(_mm_add_sd(b, g), r));
}

// Gives every pixel in `pixels` with the colour (blue, green, red) the sum
// binary64 gives that colour; returns the pixels that had it.
ZELVANE_AVX512 inline uint64_t DecideColour(BlockSums* b, uint64_t pixels, unsigned blue, unsigned green,
                                            unsigned red) {
  const __m512i colour = _mm512_set1_epi32(static_cast<int>(LaneOf(blue, green, red)));
  const __m512i sum = _mm512_set1_epi32(CharcoalSum(blue, green, red));
  uint64_t same = 0;
  for (int i = 0; i < 4; ++i) {
    const __mmask16 m =
        _mm512_mask_cmpeq_epi32_mask(static_cast<__mmask16>(pixels >> (16 * i)), b->lanes[i], colour);
    b->sum[i] = _mm512_mask_mov_epi32(b->sum[i], m, sum);
    same |= uint64_t{m} << (16 * i);
  }
  return same;
}

// Of the whole-sum pixels that DecideColour left, corrects the gray ones
// (whose sum is the level) from the gray set and returns the others.
ZELVANE_AVX512 inline uint64_t DecideGray(BlockSums* b, uint64_t rest) {
  // Blue copied to green and red, and 0 above: equal to the lane in a gray pixel.
  const __m512i blueThrice = _mm512_broadcast_i32x4(
      _mm_setr_epi8(0, 0, 0, -128, 4, 4, 4, -128, 8, 8, 8, -128, 12, 12, 12, -128));
  static_assert(sizeof(charcoal_exact::kGrayBelow.words) == 32, "eight words");
  const __m512i table = _mm512_castsi256_si512(
      _mm256_loadu_si256(reinterpret_cast<const __m256i*>(charcoal_exact::kGrayBelow.words)));
  const __m512i one = _mm512_set1_epi32(1);
  uint64_t gray = 0;
  for (int i = 0; i < 4; ++i) {
    const __mmask16 g = _mm512_mask_cmpeq_epi32_mask(
        static_cast<__mmask16>(rest >> (16 * i)), b->lanes[i], _mm512_shuffle_epi8(b->lanes[i], blueThrice));
    // Word level / 32 of the set, shifted down by level % 32.
    const __m512i level = b->sum[i];
    const __m512i word = _mm512_permutexvar_epi32(_mm512_srli_epi32(level, 5), table);
    const __mmask16 below =
        _mm512_mask_test_epi32_mask(g, _mm512_srlv_epi32(word, _mm512_and_si512(level, _mm512_set1_epi32(31))), one);
    b->sum[i] = _mm512_mask_sub_epi32(b->sum[i], below, b->sum[i], one);
    gray |= uint64_t{g} << (16 * i);
  }
  return rest & ~gray;
}

// The rest a colour at a time (a block of many colours whose sums are
// whole, which a random picture has once in many blocks). `at` gives a
// pixel's colour.
template <typename ColourAt>
ZELVANE_AVX512 __attribute__((noinline)) void DecideEachColour(BlockSums* b, uint64_t rest,
                                                               const ColourAt& at) {
  while (rest != 0) {
    unsigned blue, green, red;
    at(static_cast<unsigned>(__builtin_ctzll(rest)), &blue, &green, &red);
    rest &= ~DecideColour(b, rest, blue, green, red);
  }
}

// The corrections of a block: `at` gives pixel i's colour (from the block's
// input, which in place is not yet written).
template <typename ColourAt>
ZELVANE_AVX512 __attribute__((always_inline)) inline void Correct(BlockSums* b, const ColourAt& at) {
  // The first whole-sum pixel, or pixel 0 (which every block has) when
  // there is none: then no pixel is selected and nothing changes.
  const uint64_t exact = b->exact;
  const unsigned first = exact != 0 ? static_cast<unsigned>(__builtin_ctzll(exact)) : 0;
  unsigned blue, green, red;
  at(first, &blue, &green, &red);
  uint64_t rest = exact & ~DecideColour(b, exact, blue, green, red);
  if (__builtin_expect(rest != 0, 0)) {
    // Through memory only here, so that the common path keeps the block in
    // registers.
    BlockSums copy = *b;
    rest = DecideGray(&copy, rest);
    if (rest != 0) DecideEachColour(&copy, rest, at);
    *b = copy;
  }
}

template <bool kFull>
ZELVANE_AVX512 __attribute__((always_inline)) inline void Block3(const uint8_t* p, uint8_t* o, size_t count,
                                                                 const Masks3& masks, Order order) {
  __m512i in[3];
  for (size_t k = 0; k < 3; ++k) {
    if (kFull) {
      in[k] = Load64(p + 64 * k);
    } else {
      const size_t bytes = 3 * count;
      in[k] = _mm512_maskz_loadu_epi8(ByteMask(bytes > 64 * k ? bytes - 64 * k : 0), p + 64 * k);
    }
  }
  BlockSums b;
  b.exact = 0;
  for (int i = 0; i < 4; ++i) {
    const int f = kSpreadFirst[i];
    b.lanes[i] = _mm512_maskz_permutex2var_epi8(kChannelBytes, in[f], Load64(masks.spread[i]),
                                                in[f < 2 ? f + 1 : f]);
    __mmask16 exact;
    b.sum[i] = WholeSums(b.lanes[i], &exact);
    b.exact |= uint64_t{exact} << (16 * i);
  }
  if (!kFull) b.exact &= PixelMask(count);
  Correct(&b, [p, order](unsigned pixel, unsigned* blue, unsigned* green, unsigned* red) {
    const uint8_t* c = p + 3 * size_t{pixel};
    *blue = c[order.blue];
    *green = c[order.green];
    *red = c[order.red];
  });
  const __m512i ones = _mm512_set1_epi8(-1);
  for (size_t k = 0; k < 3; ++k) {
    const __m512i out = _mm512_xor_si512(
        _mm512_permutex2var_epi8(b.sum[k], Load64(masks.out[k]), b.sum[k + 1]), ones);  // 255 - sum
    if (kFull) {
      _mm512_storeu_si512(o + 64 * k, out);
    } else {
      const size_t bytes = 3 * count;
      _mm512_mask_storeu_epi8(o + 64 * k, ByteMask(bytes > 64 * k ? bytes - 64 * k : 0), out);
    }
  }
}

ZELVANE_AVX512 __attribute__((always_inline)) inline void Row3(const uint8_t* in, uint8_t* out, size_t count,
                                                               const Masks3& masks, Order order) {
  for (; count >= kBlock; count -= kBlock, in += 3 * kBlock, out += 3 * kBlock) {
    Block3<true>(in, out, kBlock, masks, order);
  }
  if (count > 0) Block3<false>(in, out, count, masks, order);
}

}  // namespace

ZELVANE_AVX512 void CharcoalRowAVX512(const uint8_t* in, uint8_t* out, size_t count) {
  Row3(in, out, count, kBGR, {0, 1, 2});
}

ZELVANE_AVX512 void CharcoalRowRGBAVX512(const uint8_t* in, uint8_t* out, size_t count) {
  Row3(in, out, count, kRGB, {2, 1, 0});
}

// --- 4-byte pixels ------------------------------------------------------------

namespace {

template <bool kFull>
ZELVANE_AVX512 __attribute__((always_inline)) inline void Block4(const uint8_t* p, uint8_t* o, size_t count,
                                                                 __m512i toLanes, __m512i toBytes,
                                                                 __mmask64 kept, Order order) {
  __m512i in[4];
  BlockSums b;
  b.exact = 0;
  for (size_t i = 0; i < 4; ++i) {
    if (kFull) {
      in[i] = Load64(p + 64 * i);
    } else {
      const size_t bytes = 4 * count;
      in[i] = _mm512_maskz_loadu_epi8(ByteMask(bytes > 64 * i ? bytes - 64 * i : 0), p + 64 * i);
    }
    b.lanes[i] = _mm512_maskz_permutexvar_epi8(kChannelBytes, toLanes, in[i]);
    __mmask16 exact;
    b.sum[i] = WholeSums(b.lanes[i], &exact);
    b.exact |= uint64_t{exact} << (16 * i);
  }
  if (!kFull) b.exact &= PixelMask(count);
  Correct(&b, [p, order](unsigned pixel, unsigned* blue, unsigned* green, unsigned* red) {
    const uint8_t* c = p + 4 * size_t{pixel};
    *blue = c[order.blue];
    *green = c[order.green];
    *red = c[order.red];
  });
  const __m512i ones = _mm512_set1_epi8(-1);
  for (size_t i = 0; i < 4; ++i) {
    const __m512i out = _mm512_mask_blend_epi8(
        kept, _mm512_xor_si512(_mm512_permutexvar_epi8(toBytes, b.sum[i]), ones), in[i]);
    if (kFull) {
      _mm512_storeu_si512(o + 64 * i, out);
    } else {
      const size_t bytes = 4 * count;
      _mm512_mask_storeu_epi8(o + 64 * i, ByteMask(bytes > 64 * i ? bytes - 64 * i : 0), out);
    }
  }
}

}  // namespace

ZELVANE_AVX512 void CharcoalRow32AVX512(const uint8_t* in, uint8_t* out, size_t count, PixelBytes bytes) {
  // As CharcoalRow32Double: offsets kept inside the pixel whatever is passed.
  const Order order{bytes.blue & 3, bytes.green & 3, bytes.red & 3};
  alignas(64) int8_t toLanes[64], toBytes[64];
  // Every byte that is none of the three is kept, as the reference keeps it.
  uint64_t keptBytes = 0;
  for (int j = 0; j < 16; ++j) {
    toLanes[4 * j + 0] = static_cast<int8_t>(4 * j + order.blue);
    toLanes[4 * j + 1] = static_cast<int8_t>(4 * j + order.green);
    toLanes[4 * j + 2] = static_cast<int8_t>(4 * j + order.red);
    toLanes[4 * j + 3] = 0;  // zeroed by the mask
    for (int c = 0; c < 4; ++c) {
      toBytes[4 * j + c] = static_cast<int8_t>(4 * j);
      if (c != order.blue && c != order.green && c != order.red) keptBytes |= uint64_t{1} << (4 * j + c);
    }
  }
  const __m512i lanes = _mm512_load_si512(toLanes), toOut = _mm512_load_si512(toBytes);
  for (; count >= kBlock; count -= kBlock, in += 4 * kBlock, out += 4 * kBlock) {
    Block4<true>(in, out, kBlock, lanes, toOut, keptBytes, order);
  }
  if (count > 0) Block4<false>(in, out, count, lanes, toOut, keptBytes, order);
}

// --- 1-byte gray ----------------------------------------------------------------

namespace {

// CharcoalValue of each gray level: its exact sum is the level, less one
// where binary64 falls below it.
struct GrayValues {
  uint8_t value[256];
};

constexpr GrayValues MakeGrayValues() {
  GrayValues g{};
  for (unsigned level = 0; level < 256; ++level) {
    g.value[level] = static_cast<uint8_t>(255 - (level - (charcoal_exact::GrayFallsBelow(level) ? 1 : 0)));
  }
  return g;
}

alignas(64) constexpr GrayValues kGrayValues = MakeGrayValues();

}  // namespace

ZELVANE_AVX512 void CharcoalGrayAVX512(const uint8_t* in, uint8_t* out, size_t count) {
  // Two-register permutes look up 128 entries; the level's top bit picks
  // which half of the table.
  const __m512i t0 = Load64(kGrayValues.value), t1 = Load64(kGrayValues.value + 64),
                t2 = Load64(kGrayValues.value + 128), t3 = Load64(kGrayValues.value + 192);
  for (; count >= 64; count -= 64, in += 64, out += 64) {
    const __m512i x = Load64(in);
    const __m512i low = _mm512_permutex2var_epi8(t0, x, t1), high = _mm512_permutex2var_epi8(t2, x, t3);
    _mm512_storeu_si512(out, _mm512_mask_blend_epi8(_mm512_movepi8_mask(x), low, high));
  }
  if (count > 0) {
    const __mmask64 m = ByteMask(count);
    const __m512i x = _mm512_maskz_loadu_epi8(m, in);
    const __m512i low = _mm512_permutex2var_epi8(t0, x, t1), high = _mm512_permutex2var_epi8(t2, x, t3);
    _mm512_mask_storeu_epi8(out, m, _mm512_mask_blend_epi8(_mm512_movepi8_mask(x), low, high));
  }
}

}  // namespace zelvane

#endif
