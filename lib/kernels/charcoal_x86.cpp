// The x86 kernels: sse2 in binary64 lanes; avx2_integer (3-byte pixels in
// either order, 4-byte pixels) and avx2 (gray levels) on the integer model.
// docs/kernels.md says why each is exact. The AVX2 ones are compiled through
// target attributes on their own functions rather than a flag for the whole
// file, so that no inline function shared with other files is ever emitted
// with instructions the processor may lack.
#include "lib/kernels/charcoal_kernels.h"

#if ZELVANE_CHARCOAL_X86

#include <immintrin.h>

#include <cstring>

#include "lib/kernels/charcoal.h"
#include "lib/kernels/charcoal_exact.h"
#include "lib/kernels/charcoal_lone.h"

namespace zelvane {
namespace {

// Sixteen pixels are 48 bytes, three 16-byte registers.
constexpr size_t kBlock = 16;

// --- SSE2 -----------------------------------------------------------------

// The four pixels in bytes 0-11 of w, one per 32-bit lane (byte 3 of each
// lane is the next pixel's blue).
inline __m128i SpreadSSE2(__m128i w) {
  const __m128i p01 = _mm_unpacklo_epi32(w, _mm_srli_si128(w, 3));
  const __m128i p23 = _mm_unpacklo_epi32(_mm_srli_si128(w, 6), _mm_srli_si128(w, 9));
  return _mm_unpacklo_epi64(p01, p23);
}

// trunc((b*0.11 + g*0.59) + r*0.3) of the two pixels in the low lanes.
inline __m128i SumTwoSSE2(__m128i b, __m128i g, __m128i r) {
  const __m128d t = _mm_add_pd(_mm_mul_pd(_mm_cvtepi32_pd(b), _mm_set1_pd(0.11)),
                               _mm_mul_pd(_mm_cvtepi32_pd(g), _mm_set1_pd(0.59)));
  return _mm_cvttpd_epi32(_mm_add_pd(t, _mm_mul_pd(_mm_cvtepi32_pd(r), _mm_set1_pd(0.3))));
}

// The four pixels in bytes 0-11 of w -> their outputs, one per 32-bit lane.
inline __m128i OutFourSSE2(__m128i w) {
  const __m128i x = SpreadSSE2(w);
  const __m128i byte = _mm_set1_epi32(0xFF);
  const __m128i b = _mm_and_si128(x, byte);
  const __m128i g = _mm_and_si128(_mm_srli_epi32(x, 8), byte);
  const __m128i r = _mm_and_si128(_mm_srli_epi32(x, 16), byte);
  const __m128i lo = SumTwoSSE2(b, g, r);
  const __m128i hi =
      SumTwoSSE2(_mm_unpackhi_epi64(b, b), _mm_unpackhi_epi64(g, g), _mm_unpackhi_epi64(r, r));
  return _mm_xor_si128(_mm_unpacklo_epi64(lo, hi), byte);  // 255 - v
}

// Four outputs, one per 32-bit lane -> twelve bytes (each output three
// times) in bytes 0-11, zeros above.
inline __m128i PackFourSSE2(__m128i v) {
  const __m128i three = _mm_or_si128(_mm_or_si128(v, _mm_slli_epi32(v, 8)), _mm_slli_epi32(v, 16));
  // Within each 64-bit half: lane 1's three bytes move down next to lane 0's.
  const __m128i six =
      _mm_or_si128(_mm_and_si128(three, _mm_set1_epi64x(0xFFFFFF)),
                   _mm_and_si128(_mm_srli_epi64(three, 8), _mm_set1_epi64x(0xFFFFFF000000)));
  // The upper half's six bytes move down next to the lower half's.
  return _mm_or_si128(_mm_and_si128(six, _mm_set_epi32(0, 0, 0xFFFF, -1)),
                      _mm_and_si128(_mm_srli_si128(six, 2), _mm_set_epi32(0, -1, -65536, 0)));
}

}  // namespace

void CharcoalRowSSE2(const uint8_t* in, uint8_t* out, size_t count) {
  const uint8_t* p = in;
  uint8_t* o = out;
  for (; count >= kBlock; count -= kBlock, p += 3 * kBlock, o += 3 * kBlock) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32));
    // The 12-byte groups of four pixels, each moved to the bottom.
    const __m128i q0 = PackFourSSE2(OutFourSSE2(a));
    const __m128i q1 =
        PackFourSSE2(OutFourSSE2(_mm_or_si128(_mm_srli_si128(a, 12), _mm_slli_si128(b, 4))));
    const __m128i q2 =
        PackFourSSE2(OutFourSSE2(_mm_or_si128(_mm_srli_si128(b, 8), _mm_slli_si128(c, 8))));
    const __m128i q3 = PackFourSSE2(OutFourSSE2(_mm_srli_si128(c, 4)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_or_si128(q0, _mm_slli_si128(q1, 12)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 16),
                     _mm_or_si128(_mm_srli_si128(q1, 4), _mm_slli_si128(q2, 8)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 32),
                     _mm_or_si128(_mm_srli_si128(q2, 8), _mm_slli_si128(q3, 4)));
  }
  // The tail through the same lanes, from a block of its own.
  if (count > 0) {
    uint8_t block[3 * kBlock] = {};
    std::memcpy(block, p, 3 * count);
    CharcoalRowSSE2(block, block, kBlock);
    std::memcpy(o, block, 3 * count);
  }
}

// --- AVX2: binary64 lanes for the blocks the integer model leaves ----------

#define ZELVANE_AVX2 __attribute__((target("avx2")))

namespace {

// The four pixels in bytes 0-11 of w -> v, one per 32-bit lane.
ZELVANE_AVX2 inline __m128i OutFourAVX2(__m128i w) {
  const __m128i blue = _mm_setr_epi8(0, -1, -1, -1, 3, -1, -1, -1, 6, -1, -1, -1, 9, -1, -1, -1);
  const __m128i green = _mm_setr_epi8(1, -1, -1, -1, 4, -1, -1, -1, 7, -1, -1, -1, 10, -1, -1, -1);
  const __m128i red = _mm_setr_epi8(2, -1, -1, -1, 5, -1, -1, -1, 8, -1, -1, -1, 11, -1, -1, -1);
  const __m256d b =
      _mm256_mul_pd(_mm256_cvtepi32_pd(_mm_shuffle_epi8(w, blue)), _mm256_set1_pd(0.11));
  const __m256d g =
      _mm256_mul_pd(_mm256_cvtepi32_pd(_mm_shuffle_epi8(w, green)), _mm256_set1_pd(0.59));
  const __m256d t = _mm256_add_pd(b, g);
  const __m256d r =
      _mm256_mul_pd(_mm256_cvtepi32_pd(_mm_shuffle_epi8(w, red)), _mm256_set1_pd(0.3));
  return _mm256_cvttpd_epi32(_mm256_add_pd(t, r));
}

}  // namespace

// The sixteen outputs (255 - v) of the sixteen pixels in a, b and c.
namespace {

ZELVANE_AVX2 inline __m128i OutSixteenAVX2(__m128i a, __m128i b, __m128i c) {
  const __m128i v0 = OutFourAVX2(a);
  const __m128i v1 = OutFourAVX2(_mm_alignr_epi8(b, a, 12));
  const __m128i v2 = OutFourAVX2(_mm_alignr_epi8(c, b, 8));
  const __m128i v3 = OutFourAVX2(_mm_srli_si128(c, 4));
  return _mm_xor_si128(_mm_packus_epi16(_mm_packs_epi32(v0, v1), _mm_packs_epi32(v2, v3)),
                       _mm_set1_epi8(-1));  // 255 - v
}

}  // namespace

// --- AVX2, integers ----------------------------------------------------------
//
// The integer model sixteen pixels at a time (docs/kernels.md; the 3-byte
// kernel below does 32 and leaves this to its tail, the 4-byte kernel uses
// it as it is). Each pixel is spread to a 32-bit lane (B, G, R, 0), so that
// one multiply-add gives its weighted sum.

namespace {

// The packs below leave the sixteen pixels in the order 0-3, 8-11, 4-7,
// 12-15; pixel i sits at byte Slot(i), and the slot of a slot is the pixel.
constexpr int Slot(int pixel) { return pixel < 4 || pixel >= 12 ? pixel : pixel ^ 12; }

struct ShuffleMasks {
  int8_t spread[2][16];          // pixels to 32-bit lanes, from 16 bytes read at offset 0 and 4
  int8_t spreadRedFirst[2][16];  // the same for pixels whose bytes are red, green, blue
  int8_t out[3][16];             // output bytes 16j to 16j + 15 from the slots
  int8_t slots[16];              // sixteen bytes in pixel order to slot order
};

constexpr ShuffleMasks MakeShuffleMasks() {
  ShuffleMasks m{};
  for (int offset = 0; offset < 2; ++offset) {
    for (int i = 0; i < 16; ++i) {
      m.spread[offset][i] =
          static_cast<int8_t>(i % 4 == 3 ? -128 : 4 * offset + 3 * (i / 4) + i % 4);
      m.spreadRedFirst[offset][i] =
          static_cast<int8_t>(i % 4 == 3 ? -128 : 4 * offset + 3 * (i / 4) + 2 - i % 4);
    }
  }
  for (int j = 0; j < 3; ++j) {
    for (int i = 0; i < 16; ++i) {
      m.out[j][i] = static_cast<int8_t>(Slot((16 * j + i) / 3));
    }
  }
  for (int i = 0; i < 16; ++i) m.slots[i] = static_cast<int8_t>(Slot(i));
  return m;
}

constexpr ShuffleMasks kShuffles = MakeShuffleMasks();

ZELVANE_AVX2 inline __m128i Load16(const void* p) {
  return _mm_loadu_si128(static_cast<const __m128i*>(p));
}

// Bytes at..at+15 in the low half, at+12..at+27 in the high half.
ZELVANE_AVX2 inline __m256i LoadTwoQuads(const uint8_t* at) {
  return _mm256_inserti128_si256(_mm256_castsi128_si256(Load16(at)), Load16(at + 12), 1);
}

// Sixteen 32-bit lanes (two registers) to sixteen bytes in slot order,
// with signed saturation, so that all-ones masks stay all ones.
ZELVANE_AVX2 inline __m128i PackToSlotBytes(__m256i low, __m256i high) {
  const __m256i words = _mm256_packs_epi32(low, high);
  return _mm_packs_epi16(_mm256_castsi256_si128(words), _mm256_extracti128_si256(words, 1));
}

// 0xFF in every lane whose level is in the gray set, else 0.
ZELVANE_AVX2 inline __m128i GrayBelowMask(__m128i level) {
  const __m128i index = _mm_and_si128(_mm_srli_epi16(level, 3), _mm_set1_epi8(0x1F));
  const __m128i low = _mm_shuffle_epi8(Load16(charcoal_exact::kGrayBelowBytes.bytes), index);
  const __m128i high = _mm_shuffle_epi8(Load16(charcoal_exact::kGrayBelowBytes.bytes + 16), index);
  const __m128i byte = _mm_blendv_epi8(low, high, _mm_cmpgt_epi8(index, _mm_set1_epi8(15)));
  const __m128i bit =
      _mm_shuffle_epi8(_mm_setr_epi8(1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128),
                       _mm_and_si128(level, _mm_set1_epi8(7)));
  return _mm_cmpeq_epi8(_mm_and_si128(byte, bit), bit);
}

// The weighted sums of sixteen pixels in canonical (B, G, R, 0) lanes,
// divided by 100, in slot order; *exact gets 0xFF where the division is
// exact, by charcoal_exact::WholeOf's multiply and shift.
ZELVANE_AVX2 inline __m128i WholeSums(__m256i low, __m256i high, __m128i* exact) {
  using namespace charcoal_exact;
  // The weights are signed bytes to the multiply-add, the sums and the
  // multiplier 16-bit lanes, and the shift goes past the high half.
  static_assert(kBlueHundredths < 128 && kGreenHundredths < 128 && kRedHundredths < 128, "bytes");
  static_assert(kMaxHundredths < 65536 && kWholeMultiplier < 65536 && kWholeShift >= 16, "words");
  const __m256i weights = _mm256_set1_epi32(
      static_cast<int>(kRedHundredths << 16 | kGreenHundredths << 8 | kBlueHundredths));
  const __m256i one = _mm256_set1_epi16(1);
  const __m256i weighted =
      _mm256_packus_epi32(_mm256_madd_epi16(_mm256_maddubs_epi16(low, weights), one),
                          _mm256_madd_epi16(_mm256_maddubs_epi16(high, weights), one));
  const __m256i whole = _mm256_srli_epi16(
      _mm256_mulhi_epu16(weighted, _mm256_set1_epi16(static_cast<int16_t>(kWholeMultiplier))),
      kWholeShift - 16);
  const __m256i exact16 =
      _mm256_cmpeq_epi16(_mm256_mullo_epi16(whole, _mm256_set1_epi16(100)), weighted);
  *exact = _mm_packs_epi16(_mm256_castsi256_si128(exact16), _mm256_extracti128_si256(exact16, 1));
  return _mm_packus_epi16(_mm256_castsi256_si128(whole), _mm256_extracti128_si256(whole, 1));
}

// 0xFF in the slots of gray pixels: (G, R) == (B, G) in their lanes.
ZELVANE_AVX2 inline __m128i GraySlots(__m256i low, __m256i high) {
  const __m256i pair = _mm256_set1_epi32(0xFFFF);
  return PackToSlotBytes(_mm256_cmpeq_epi32(_mm256_and_si256(_mm256_srli_epi32(low, 8), pair),
                                            _mm256_and_si256(low, pair)),
                         _mm256_cmpeq_epi32(_mm256_and_si256(_mm256_srli_epi32(high, 8), pair),
                                            _mm256_and_si256(high, pair)));
}

// The blue of each pixel, in slot order.
ZELVANE_AVX2 inline __m128i BlueSlots(__m256i low, __m256i high) {
  const __m256i byte = _mm256_set1_epi32(0xFF);
  const __m256i blue16 =
      _mm256_packus_epi32(_mm256_and_si256(low, byte), _mm256_and_si256(high, byte));
  return _mm_packus_epi16(_mm256_castsi256_si128(blue16), _mm256_extracti128_si256(blue16, 1));
}

// The sums of a block that the binary64 lanes decided: their outputs (255
// - sum, in pixel order) back to sums in slot order. Used where some pixel
// is neither gray nor off a whole sum (one block in seven of a random
// picture), which costs less than the integer model for even one pixel.
ZELVANE_AVX2 inline __m128i SumsOfOutputs(__m128i outputs) {
  return _mm_xor_si128(_mm_shuffle_epi8(outputs, Load16(kShuffles.slots)), _mm_set1_epi8(-1));
}

}  // namespace

// --- AVX2, integers, 32 pixels at a time -------------------------------------
//
// The same model on 96 bytes, in full 256-bit registers: the low
// 128-bit half of every register holds pixels 0-15 and the high half pixels
// 16-31, so that the packs leave both halves in pixel order and the three
// output shuffles serve both (the high halves are stored by extracting to
// memory, which takes no shuffle). That is ten shuffles and packs for 32
// pixels where sixteen pixels took ten, and the shuffle port is what these
// kernels wait on. The rarer cases are cheaper too: exact gray pixels are
// corrected in the vector; the few exact non-gray pixels of a random
// block go one by one through the scalar model, and only a block with many
// (a flat picture of such a colour) through binary64 lanes, which take
// their channels from the spread lanes without the conversion
// instructions' shuffles.

namespace {

constexpr size_t kWideBlock = 32;

// Output bytes 16j to 16j + 15 from sixteen bytes in pixel order.
struct WideMasks {
  int8_t out[3][16];
};

constexpr WideMasks MakeWideMasks() {
  WideMasks m{};
  for (int j = 0; j < 3; ++j) {
    for (int i = 0; i < 16; ++i) m.out[j][i] = static_cast<int8_t>((16 * j + i) / 3);
  }
  return m;
}

constexpr WideMasks kWideShuffles = MakeWideMasks();

// Bytes low..low+15 in the low half, high..high+15 in the high half.
ZELVANE_AVX2 inline __m256i LoadHalves(const uint8_t* low, const uint8_t* high) {
  return _mm256_inserti128_si256(_mm256_castsi128_si256(Load16(low)), Load16(high), 1);
}

// The 16-bit weighted sums (in hundredths) of the pixels in two registers
// of (B, G, R, 0) lanes: lane order of packus_epi32.
ZELVANE_AVX2 inline __m256i WeightedWords(__m256i first, __m256i second) {
  using namespace charcoal_exact;
  static_assert(kBlueHundredths < 128 && kGreenHundredths < 128 && kRedHundredths < 128, "bytes");
  static_assert(kMaxHundredths < 65536, "words");
  const __m256i weights = _mm256_set1_epi32(
      static_cast<int>(kRedHundredths << 16 | kGreenHundredths << 8 | kBlueHundredths));
  const __m256i one = _mm256_set1_epi16(1);
  return _mm256_packus_epi32(_mm256_madd_epi16(_mm256_maddubs_epi16(first, weights), one),
                             _mm256_madd_epi16(_mm256_maddubs_epi16(second, weights), one));
}

// Hundredths to whole numbers, by charcoal_exact::WholeOf's multiply and shift.
ZELVANE_AVX2 inline __m256i WholeWords(__m256i weighted) {
  using namespace charcoal_exact;
  static_assert(kWholeMultiplier < 65536 && kWholeShift >= 16, "the shift goes past the high half");
  return _mm256_srli_epi16(
      _mm256_mulhi_epu16(weighted, _mm256_set1_epi16(static_cast<int16_t>(kWholeMultiplier))),
      kWholeShift - 16);
}

// All ones in the 32-bit lanes of gray pixels: (G, R) == (B, G).
ZELVANE_AVX2 inline __m256i GrayLanes(__m256i lanes) {
  const __m256i pair = _mm256_set1_epi32(0xFFFF);
  return _mm256_cmpeq_epi32(_mm256_and_si256(_mm256_srli_epi32(lanes, 8), pair),
                            _mm256_and_si256(lanes, pair));
}

// 0xFF in every byte whose level is in the gray set, else 0 (GrayBelowMask
// in both halves).
ZELVANE_AVX2 inline __m256i GrayBelowMask256(__m256i level) {
  const __m256i index = _mm256_and_si256(_mm256_srli_epi16(level, 3), _mm256_set1_epi8(0x1F));
  const __m256i low = _mm256_shuffle_epi8(
      _mm256_broadcastsi128_si256(Load16(charcoal_exact::kGrayBelowBytes.bytes)), index);
  const __m256i high = _mm256_shuffle_epi8(
      _mm256_broadcastsi128_si256(Load16(charcoal_exact::kGrayBelowBytes.bytes + 16)), index);
  const __m256i byte =
      _mm256_blendv_epi8(low, high, _mm256_cmpgt_epi8(index, _mm256_set1_epi8(15)));
  const __m256i bit =
      _mm256_shuffle_epi8(_mm256_broadcastsi128_si256(_mm_setr_epi8(1, 2, 4, 8, 16, 32, 64, -128, 1,
                                                                    2, 4, 8, 16, 32, 64, -128)),
                          _mm256_and_si256(level, _mm256_set1_epi8(7)));
  return _mm256_cmpeq_epi8(_mm256_and_si256(byte, bit), bit);
}

// One channel of the pixel in the low 32 bits of each 64-bit lane, shifted
// down to bits 0-7, as a binary64: 2^52 + c has c in its low bits, so or-ing
// c into 2^52's bits and subtracting 2^52 converts it exactly, with no
// shuffle (the conversion instructions cross the 128-bit halves).
ZELVANE_AVX2 inline __m256d ChannelAsDouble(__m256i shifted) {
  const __m256i twoTo52 = _mm256_set1_epi64x(0x4330000000000000);
  return _mm256_sub_pd(_mm256_castsi256_pd(_mm256_or_si256(
                           _mm256_and_si256(shifted, _mm256_set1_epi64x(0xFF)), twoTo52)),
                       _mm256_castsi256_pd(twoTo52));
}

// trunc((b*0.11 + g*0.59) + r*0.3) in binary64 of the pixels whose blue is
// at bit `shift` of each 64-bit lane of `lanes`, in the low 32 bits of the
// lanes.
template <int shift>
ZELVANE_AVX2 inline __m256i BinarySumsAt(__m256i lanes) {
  const __m256d b = ChannelAsDouble(_mm256_srli_epi64(lanes, shift));
  const __m256d g = ChannelAsDouble(_mm256_srli_epi64(lanes, shift + 8));
  const __m256d r = ChannelAsDouble(_mm256_srli_epi64(lanes, shift + 16));
  const __m256d t =
      _mm256_add_pd(_mm256_mul_pd(b, _mm256_set1_pd(0.11)), _mm256_mul_pd(g, _mm256_set1_pd(0.59)));
  const __m256d v = _mm256_round_pd(_mm256_add_pd(t, _mm256_mul_pd(r, _mm256_set1_pd(0.3))),
                                    _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
  // v is a whole number in [0, 256): adding 2^52 leaves it in the low bits.
  return _mm256_castpd_si256(_mm256_add_pd(v, _mm256_set1_pd(4503599627370496.0)));
}

// The binary64 sums of the eight pixels in (B, G, R, 0) lanes, in the same
// lanes, operation for operation CharcoalValue's: what a block with many
// exact, non-gray pixels takes (a flat picture of such a colour).
ZELVANE_AVX2 inline __m256i BinarySums(__m256i lanes) {
  return _mm256_blend_epi32(BinarySumsAt<0>(lanes), _mm256_slli_epi64(BinarySumsAt<32>(lanes), 32),
                            0xAA);
}

// trunc((B*0.11 + G*0.59) + R*0.3) of the colour B | G << 8 | R << 16,
// CharcoalValue's operations one scalar instruction each, each rounded to
// binary64 as the formula's are. Inline, where a call would make the block
// spill every vector register it holds (the caller saves them all); the
// colour is known early in the block, so the chain's latency hides behind
// the vector work.
ZELVANE_AVX2 inline unsigned BinarySum(unsigned blue, unsigned green, unsigned red) {
  const auto channel = [](unsigned c) {
    return _mm_cvtsi32_sd(_mm_setzero_pd(), static_cast<int>(c));
  };
  const __m128d b = _mm_mul_sd(channel(blue), _mm_set_sd(0.11));
  const __m128d g = _mm_mul_sd(channel(green), _mm_set_sd(0.59));
  const __m128d r = _mm_mul_sd(channel(red), _mm_set_sd(0.3));
  return static_cast<unsigned>(_mm_cvttsd_si32(_mm_add_sd(_mm_add_sd(b, g), r)));
}

ZELVANE_AVX2 inline unsigned BinarySumOf(uint32_t colour) {
  return BinarySum(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
}

// The colour B | G << 8 | R << 16 of the 3-byte pixel at c, whose bytes
// are blue, green, red, or red first.
template <bool kRedFirst>
inline uint32_t ColourAt(const uint8_t* c) {
  return kRedFirst ? uint32_t{c[2]} | uint32_t{c[1]} << 8 | uint32_t{c[0]} << 16
                   : uint32_t{c[0]} | uint32_t{c[1]} << 8 | uint32_t{c[2]} << 16;
}

// The pixel of a block at bit `bit` of LoneOthers' 64 bits: two bits for
// each 16-bit lane of WeightedWords(l0, l1) (bits 0-31) and (l2, l3) (bits
// 32-63), whose lanes 0-7 are pixels 0-7 (8-15 for the second) and lanes
// 8-15 pixels 16-23 (24-31).
inline size_t PixelOfMaskBit(int bit) {
  const size_t lane = static_cast<size_t>(bit & 31) / 2;
  return (bit >= 32 ? 8 : 0) + (lane < 8 ? lane : lane + 8);
}

// The sums of a block of 32 pixels (l0-l3 as CharcoalRowAVX2Integer reads
// them from p, the block's input, never its output) where some sum is
// whole: `sum` (the whole numbers, pixels in order) with the pixels
// binary64 takes below them decided. Of a random picture's blocks, one in
// four has an exact, non-gray pixel, and six in seven of those just one;
// in a flat picture of such a colour, or a flat stretch of a photograph,
// every one of them has the first one's colour. The first goes through
// BinarySumOf, without branches that depend on its colour, and its sum
// serves every pixel of its colour. Only a block with exact, non-gray
// pixels of two colours goes through the binary64 lanes whole. The kernel
// sends a block here only where it has three such pixels or more (gray
// pictures, flat stretches): fewer are decided one by one.
template <bool kRedFirst>
ZELVANE_AVX2 inline __m256i DecidedSums(const uint8_t* p, __m256i l0, __m256i l1, __m256i l2,
                                        __m256i l3, __m256i exact01, __m256i exact23, __m256i sum) {
  const __m256i gray01 = _mm256_packs_epi32(GrayLanes(l0), GrayLanes(l1));
  const __m256i gray23 = _mm256_packs_epi32(GrayLanes(l2), GrayLanes(l3));
  const __m256i others01 = _mm256_andnot_si256(gray01, exact01);
  const __m256i others23 = _mm256_andnot_si256(gray23, exact23);
  // One bit for each 16-bit lane (movemask gives two).
  const uint64_t others = (uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(others23))} << 32 |
                           static_cast<uint32_t>(_mm256_movemask_epi8(others01))) &
                          0x5555555555555555;
  if (others != 0) {
    const uint8_t* c = p + 3 * PixelOfMaskBit(__builtin_ctzll(others));
    const uint32_t colour = ColourAt<kRedFirst>(c);
    const __m256i each = _mm256_set1_epi32(static_cast<int>(colour));
    const __m256i same01 =
        _mm256_packs_epi32(_mm256_cmpeq_epi32(l0, each), _mm256_cmpeq_epi32(l1, each));
    const __m256i same23 =
        _mm256_packs_epi32(_mm256_cmpeq_epi32(l2, each), _mm256_cmpeq_epi32(l3, each));
    if ((others & (others - 1)) != 0 &&
        _mm256_movemask_epi8(_mm256_or_si256(_mm256_andnot_si256(same01, others01),
                                             _mm256_andnot_si256(same23, others23))) != 0) {
      return _mm256_packus_epi16(_mm256_packus_epi32(BinarySums(l0), BinarySums(l1)),
                                 _mm256_packus_epi32(BinarySums(l2), BinarySums(l3)));
    }
    // The sum that gives its value, as the output takes it.
    sum = _mm256_blendv_epi8(sum, _mm256_set1_epi8(static_cast<char>(BinarySumOf(colour))),
                             _mm256_packs_epi16(same01, same23));
  }
  const __m256i grayExact =
      _mm256_packs_epi16(_mm256_and_si256(gray01, exact01), _mm256_and_si256(gray23, exact23));
  if (_mm256_movemask_epi8(grayExact) != 0) {
    // A gray pixel's whole sum is its level.
    const __m256i grayBelow = _mm256_and_si256(grayExact, GrayBelowMask256(sum));
    sum = _mm256_sub_epi8(sum, _mm256_and_si256(grayBelow, _mm256_set1_epi8(1)));
  }
  return sum;
}

// The 96 output bytes of a block from its sums (pixels 0-15 in the low
// half, 16-31 in the high half).
ZELVANE_AVX2 inline void StoreWideBlock(uint8_t* o, __m256i sum, __m256i wideOut0, __m256i wideOut1,
                                        __m256i wideOut2) {
  const __m256i v = _mm256_xor_si256(sum, _mm256_set1_epi8(-1));  // 255 - sum
  const __m256i o0 = _mm256_shuffle_epi8(v, wideOut0);
  const __m256i o1 = _mm256_shuffle_epi8(v, wideOut1);
  const __m256i o2 = _mm256_shuffle_epi8(v, wideOut2);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm256_castsi256_si128(o0));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 16), _mm256_castsi256_si128(o1));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 32), _mm256_castsi256_si128(o2));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 48), _mm256_extracti128_si256(o0, 1));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 64), _mm256_extracti128_si256(o1, 1));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 80), _mm256_extracti128_si256(o2, 1));
}

// A wide block's pixels as (B, G, R, 0) lanes: 0-3 | 16-19, 4-7 | 20-23,
// 8-11 | 24-27 and 12-15 | 28-31; the last from bytes 32 and 80, with the
// spread of offset 4, so that nothing past the block is read.
struct WideLanes {
  __m256i l0, l1, l2, l3;
  __m256i exact01, exact23;  // 16-bit lanes whose sums are whole
  __m256i sum;               // pixels 0-15 in the low half, 16-31 in the high half, in order
};

ZELVANE_AVX2 inline WideLanes WideBlock(const uint8_t* p, __m256i spread0, __m256i spread4) {
  WideLanes b;
  b.l0 = _mm256_shuffle_epi8(LoadHalves(p, p + 48), spread0);
  b.l1 = _mm256_shuffle_epi8(LoadHalves(p + 12, p + 60), spread0);
  b.l2 = _mm256_shuffle_epi8(LoadHalves(p + 24, p + 72), spread0);
  b.l3 = _mm256_shuffle_epi8(LoadHalves(p + 32, p + 80), spread4);
  const __m256i weighted01 = WeightedWords(b.l0, b.l1), weighted23 = WeightedWords(b.l2, b.l3);
  const __m256i whole01 = WholeWords(weighted01), whole23 = WholeWords(weighted23);
  const __m256i hundred = _mm256_set1_epi16(100);
  b.exact01 = _mm256_cmpeq_epi16(_mm256_mullo_epi16(whole01, hundred), weighted01);
  b.exact23 = _mm256_cmpeq_epi16(_mm256_mullo_epi16(whole23, hundred), weighted23);
  b.sum = _mm256_packus_epi16(whole01, whole23);
  return b;
}

// Under 32 blue-first pixels: sixteen of them in the vector, the rest
// through the scalar model.
ZELVANE_AVX2 void TailAVX2Integer(const uint8_t* p, uint8_t* o, size_t count) {
  const __m256i spread0 = _mm256_broadcastsi128_si256(Load16(kShuffles.spread[0]));
  const __m256i spread4 = _mm256_broadcastsi128_si256(Load16(kShuffles.spread[1]));
  const __m128i out0 = Load16(kShuffles.out[0]), out1 = Load16(kShuffles.out[1]),
                out2 = Load16(kShuffles.out[2]);
  if (count >= kBlock) {
    // Pixels 0-3 | 4-7 and 8-11 | 12-15 as (B, G, R, 0) lanes; the second
    // pair is read from byte 20, so that nothing past the block is read.
    const __m256i low = _mm256_shuffle_epi8(LoadTwoQuads(p), spread0);
    const __m256i high = _mm256_shuffle_epi8(LoadTwoQuads(p + 20), spread4);
    __m128i exact;
    __m128i sum = WholeSums(low, high, &exact);
    if (_mm_movemask_epi8(exact) != 0) {
      const __m128i gray = GraySlots(low, high);
      if (_mm_movemask_epi8(_mm_andnot_si128(gray, exact)) != 0) {
        sum = SumsOfOutputs(OutSixteenAVX2(Load16(p), Load16(p + 16), Load16(p + 32)));
      } else {
        const __m128i grayBelow = _mm_and_si128(exact, GrayBelowMask(BlueSlots(low, high)));
        sum = _mm_sub_epi8(sum, _mm_and_si128(grayBelow, _mm_set1_epi8(1)));
      }
    }
    const __m128i v = _mm_xor_si128(sum, _mm_set1_epi8(-1));  // 255 - sum
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_shuffle_epi8(v, out0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 16), _mm_shuffle_epi8(v, out1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 32), _mm_shuffle_epi8(v, out2));
    count -= kBlock;
    p += 3 * kBlock;
    o += 3 * kBlock;
  }
  CharcoalRowInteger(p, o, count);
}

// Pixels whose bytes are red, green, blue (kRedFirst) take other spreads
// to the same lanes, so that the order costs nothing.
template <bool kRedFirst>
ZELVANE_AVX2 void RowAVX2Integer(const uint8_t* in, uint8_t* out, size_t count) {
  const auto& spreads = kRedFirst ? kShuffles.spreadRedFirst : kShuffles.spread;
  const __m256i spread0 = _mm256_broadcastsi128_si256(Load16(spreads[0]));
  const __m256i spread4 = _mm256_broadcastsi128_si256(Load16(spreads[1]));
  // The same output masks serve pixels 0-15 (low half) and 16-31 (high half).
  const __m256i wideOut0 = _mm256_broadcastsi128_si256(Load16(kWideShuffles.out[0]));
  const __m256i wideOut1 = _mm256_broadcastsi128_si256(Load16(kWideShuffles.out[1]));
  const __m256i wideOut2 = _mm256_broadcastsi128_si256(Load16(kWideShuffles.out[2]));
  // No lane has its top byte set: nothing matches at first.
  __m256i last0 = _mm256_set1_epi8(-1), last1 = last0, last2 = last0, last3 = last0;
  __m256i lastSum = _mm256_setzero_si256();
  const uint8_t* p = in;
  uint8_t* o = out;
  // Each block's sums are made a block ahead. Whether a block has a whole
  // sum is, in a random picture, a branch no predictor learns (one block
  // in four); made at once, it is decided only at the end of the block's
  // chain of loads and arithmetic, and a wrong guess throws away all that
  // was fetched past it. A block ahead, its answer is ready sooner: the
  // random picture runs about a tenth faster, a flat one a few hundredths
  // slower.
  WideLanes next{};
  if (count >= kWideBlock) next = WideBlock(p, spread0, spread4);
  LonePixels lone;
  for (; count >= kWideBlock; count -= kWideBlock, p += 3 * kWideBlock, o += 3 * kWideBlock) {
    const WideLanes block = next;
    if (count >= 2 * kWideBlock) next = WideBlock(p + 3 * kWideBlock, spread0, spread4);
    const __m256i l0 = block.l0, l1 = block.l1, l2 = block.l2, l3 = block.l3;
    const __m256i exact01 = block.exact01, exact23 = block.exact23;
    __m256i sum = block.sum;
    // One bit a pixel (movemask gives two a 16-bit lane).
    const uint64_t bits = (uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(exact23))} << 32 |
                           static_cast<uint32_t>(_mm256_movemask_epi8(exact01))) &
                          0x5555555555555555;
    if ((bits & (bits - 1)) == 0) {
      // None or one (bit 62 is the last pixel's).
      const size_t pixel = PixelOfMaskBit(__builtin_ctzll(bits | uint64_t{1} << 62));
      const uint8_t* c = p + 3 * pixel;
      lone.Note(o + 3 * pixel, ColourAt<kRedFirst>(c), bits != 0);
    } else {
      // The same pixels as the last block decided in the vector (a flat
      // stretch) have its sums.
      const __m256i same = _mm256_and_si256(
          _mm256_and_si256(_mm256_cmpeq_epi8(l0, last0), _mm256_cmpeq_epi8(l1, last1)),
          _mm256_and_si256(_mm256_cmpeq_epi8(l2, last2), _mm256_cmpeq_epi8(l3, last3)));
      if (_mm256_movemask_epi8(same) == -1) {
        sum = lastSum;
      } else {
        const uint64_t rest = bits & (bits - 1);
        if ((rest & (rest - 1)) == 0) {
          // Two such pixels: all but one in eight of the blocks of a
          // random picture that have more than one. Each takes the
          // formula's own value, written over its bytes once the block is
          // stored, which costs less than deciding the block in the vector.
          const uint8_t* first = p + 3 * PixelOfMaskBit(__builtin_ctzll(bits));
          const uint8_t* second = p + 3 * PixelOfMaskBit(__builtin_ctzll(rest));
          const auto firstValue =
              static_cast<uint8_t>(255 - BinarySumOf(ColourAt<kRedFirst>(first)));
          const auto secondValue =
              static_cast<uint8_t>(255 - BinarySumOf(ColourAt<kRedFirst>(second)));
          StoreWideBlock(o, sum, wideOut0, wideOut1, wideOut2);
          std::memset(o + (first - p), firstValue, 3);
          std::memset(o + (second - p), secondValue, 3);
          continue;
        }
        sum = DecidedSums<kRedFirst>(p, l0, l1, l2, l3, exact01, exact23, sum);
        last0 = l0;
        last1 = l1;
        last2 = l2;
        last3 = l3;
        lastSum = sum;
      }
    }
    StoreWideBlock(o, sum, wideOut0, wideOut1, wideOut2);
    // After the block's store, which would write over them.
    if (lone.Full()) lone.Settle(LonePixels::kPacked);
  }
  lone.Settle(LonePixels::kPacked);
  if constexpr (kRedFirst) {
    // Turned to blue first: every output byte of a pixel is the same.
    uint8_t turned[3 * kWideBlock];
    for (size_t i = 0; i < 3 * count; i += 3) {
      turned[i] = p[i + 2];
      turned[i + 1] = p[i + 1];
      turned[i + 2] = p[i];
    }
    TailAVX2Integer(turned, turned, count);
    std::memcpy(o, turned, 3 * count);
  } else {
    TailAVX2Integer(p, o, count);
  }
}

}  // namespace

ZELVANE_AVX2 void CharcoalRowAVX2Integer(const uint8_t* in, uint8_t* out, size_t count) {
  RowAVX2Integer<false>(in, out, count);
}

ZELVANE_AVX2 void CharcoalRowRGBAVX2(const uint8_t* in, uint8_t* out, size_t count) {
  RowAVX2Integer<true>(in, out, count);
}

// --- AVX2, integers, 4-byte pixels ------------------------------------------

ZELVANE_AVX2 void CharcoalRow32AVX2Integer(const uint8_t* in, uint8_t* out, size_t count,
                                           PixelBytes bytes) {
  const int blue = bytes.blue & 3, green = bytes.green & 3, red = bytes.red & 3;
  const int kept = 6 - blue - green - red;  // the one offset of 0..3 left (for distinct ones)
  // Each pixel to a canonical (B, G, R, 0) lane, and back: the output byte
  // of slot s to every byte of the pixels' lanes; the kept byte is blended.
  alignas(16) int8_t canonical[16], spreadLow[16], spreadHigh[16];
  alignas(32) int8_t keep[32];
  for (int lane = 0; lane < 4; ++lane) {
    canonical[4 * lane + 0] = static_cast<int8_t>(4 * lane + blue);
    canonical[4 * lane + 1] = static_cast<int8_t>(4 * lane + green);
    canonical[4 * lane + 2] = static_cast<int8_t>(4 * lane + red);
    canonical[4 * lane + 3] = -128;
    for (int i = 0; i < 4; ++i) {
      spreadLow[4 * lane + i] = static_cast<int8_t>(Slot(lane));
      spreadHigh[4 * lane + i] = static_cast<int8_t>(Slot(lane + 4));
      keep[4 * lane + i] = keep[16 + 4 * lane + i] = i == kept ? -1 : 0;
    }
  }
  const __m256i toCanonical = _mm256_broadcastsi128_si256(Load16(canonical));
  const __m256i toPacked = _mm256_broadcastsi128_si256(
      _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -128, -128, -128, -128));
  // Pixels 0-3 | 4-7 of a register take slots 0-3 | 8-11 (low register)
  // and 4-7 | 12-15 (high register).
  const __m256i spread0 = _mm256_setr_m128i(Load16(spreadLow), Load16(spreadHigh));
  const __m256i spread1 = _mm256_add_epi8(spread0, _mm256_set1_epi8(4));
  const __m256i keepMask = _mm256_load_si256(reinterpret_cast<const __m256i*>(keep));
  // No canonical lane has its top byte set: nothing matches at first.
  __m256i lastLow = _mm256_set1_epi8(-1), lastHigh = lastLow;
  __m128i lastSum = _mm_setzero_si128();
  const uint8_t* p = in;
  uint8_t* o = out;
  LonePixels lone;
  for (; count >= kBlock; count -= kBlock, p += 4 * kBlock, o += 4 * kBlock) {
    const __m256i in0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i in1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
    const __m256i low = _mm256_shuffle_epi8(in0, toCanonical);
    const __m256i high = _mm256_shuffle_epi8(in1, toCanonical);
    __m128i exact;
    __m128i sum = WholeSums(low, high, &exact);
    // One bit a slot.
    const unsigned exactBits = static_cast<unsigned>(_mm_movemask_epi8(exact));
    if ((exactBits & (exactBits - 1)) == 0) {
      // None or one, as in the 3-byte kernel (slot 15 is the last pixel;
      // the slot of a slot is its pixel).
      const size_t pixel = static_cast<size_t>(Slot(__builtin_ctz(exactBits | 1u << 15)));
      const uint8_t* c = p + 4 * pixel;
      lone.Note(o + 4 * pixel, uint32_t{c[blue]} | uint32_t{c[green]} << 8 | uint32_t{c[red]} << 16,
                exactBits != 0);
    } else {
      // The same pixels as the last block decided here (a flat stretch)
      // have its sums.
      const __m256i same =
          _mm256_and_si256(_mm256_cmpeq_epi8(low, lastLow), _mm256_cmpeq_epi8(high, lastHigh));
      if (_mm256_movemask_epi8(same) == -1) {
        sum = lastSum;
      } else {
        const __m128i gray = GraySlots(low, high);
        const __m128i others = _mm_andnot_si128(gray, exact);
        const unsigned otherBits = static_cast<unsigned>(_mm_movemask_epi8(others));
        bool binary = false;
        if (otherBits != 0) {
          // As in the 3-byte kernel: the first one's value serves every pixel
          // of its colour, and only two such colours in a block take the
          // binary64 lanes.
          // The slot of a slot is its pixel.
          const uint8_t* c = p + 4 * static_cast<size_t>(Slot(__builtin_ctz(otherBits)));
          const uint32_t colour = uint32_t{c[blue]} | uint32_t{c[green]} << 8 |
                                  uint32_t{c[red]} << 16;
          const __m256i each = _mm256_set1_epi32(static_cast<int>(colour));
          const __m128i loneColour =
              PackToSlotBytes(_mm256_cmpeq_epi32(low, each), _mm256_cmpeq_epi32(high, each));
          binary = (otherBits & (otherBits - 1)) != 0 &&
                   _mm_movemask_epi8(_mm_andnot_si128(loneColour, others)) != 0;
          if (!binary) {
            // The sum that gives its value, so that the gray pixels' step
            // below and the output take it as any other.
            sum = _mm_blendv_epi8(sum, _mm_set1_epi8(static_cast<char>(BinarySumOf(colour))),
                                  loneColour);
          }
        }
        if (binary) {
          // As in the 3-byte kernel, the binary64 lanes decide the block: the
          // canonical lanes packed to 3-byte pixels, the outputs back in slot
          // order.
          const __m256i packed0 = _mm256_shuffle_epi8(low, toPacked);
          const __m256i packed1 = _mm256_shuffle_epi8(high, toPacked);
          const __m128i q0 = _mm256_castsi256_si128(packed0),
                        q1 = _mm256_extracti128_si256(packed0, 1);
          const __m128i q2 = _mm256_castsi256_si128(packed1),
                        q3 = _mm256_extracti128_si256(packed1, 1);
          const __m128i outputs =
              OutSixteenAVX2(_mm_or_si128(q0, _mm_slli_si128(q1, 12)),
                             _mm_or_si128(_mm_srli_si128(q1, 4), _mm_slli_si128(q2, 8)),
                             _mm_or_si128(_mm_srli_si128(q2, 8), _mm_slli_si128(q3, 4)));
          sum = SumsOfOutputs(outputs);
        } else {
          // A gray pixel's whole sum is its level; the others are decided.
          const __m128i grayBelow =
              _mm_and_si128(_mm_and_si128(exact, gray), GrayBelowMask(BlueSlots(low, high)));
          sum = _mm_sub_epi8(sum, _mm_and_si128(grayBelow, _mm_set1_epi8(1)));
        }
        lastLow = low;
        lastHigh = high;
        lastSum = sum;
      }
    }
    const __m256i v = _mm256_broadcastsi128_si256(_mm_xor_si128(sum, _mm_set1_epi8(-1)));
    const __m256i out0 = _mm256_blendv_epi8(_mm256_shuffle_epi8(v, spread0), in0, keepMask);
    const __m256i out1 = _mm256_blendv_epi8(_mm256_shuffle_epi8(v, spread1), in1, keepMask);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), out0);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + 32), out1);
    // After the block's store, which would write over them.
    if (lone.Full()) lone.Settle(PixelBytes{blue, green, red});
  }
  lone.Settle(PixelBytes{blue, green, red});
  CharcoalRow32Double(p, o, count, bytes);
}

// --- AVX2, gray levels and the red-blue order --------------------------------

ZELVANE_AVX2 void CharcoalGrayAVX2(const uint8_t* in, uint8_t* out, size_t count) {
  const uint8_t* p = in;
  uint8_t* o = out;
  for (; count >= 32; count -= 32, p += 32, o += 32) {
    const __m256i level = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    // 255 - (level - below) = ~level + below.
    const __m256i below = _mm256_and_si256(GrayBelowMask256(level), _mm256_set1_epi8(1));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(o),
                        _mm256_add_epi8(_mm256_xor_si256(level, _mm256_set1_epi8(-1)), below));
  }
  CharcoalGrayTable(p, o, count);
}

}  // namespace zelvane

#endif
