// The integer model in WebAssembly's 128-bit SIMD, sixteen pixels at a time,
// for 3- and 4-byte pixels (docs/kernels.md says why it is exact).
#include "lib/kernels/charcoal_kernels.h"

#if ZELVANE_CHARCOAL_WASM_SIMD

#include <wasm_simd128.h>

#include "lib/kernels/charcoal_exact.h"
#include "lib/kernels/charcoal_lone.h"

namespace zelvane {
namespace {

constexpr size_t kBlock = 16;

// 0xFF in every lane whose level is in the gray set. The set is 32 bytes
// (level L at bit L % 8 of byte L / 8), two swizzles' worth: a swizzle
// gives 0 for an index past its 16 bytes, so each half answers for its own.
v128_t GrayBelow(v128_t level) {
  const uint8_t* set = charcoal_exact::kGrayBelowBytes.bytes;
  const v128_t index = wasm_u8x16_shr(level, 3);
  const v128_t byte = wasm_v128_or(
      wasm_i8x16_swizzle(wasm_v128_load(set), index),
      wasm_i8x16_swizzle(wasm_v128_load(set + 16), wasm_i8x16_sub(index, wasm_i8x16_splat(16))));
  const v128_t bit =
      wasm_i8x16_swizzle(wasm_i8x16_const(1, 2, 4, 8, 16, 32, 64, -128, 0, 0, 0, 0, 0, 0, 0, 0),
                         wasm_v128_and(level, wasm_i8x16_splat(7)));
  return wasm_i8x16_ne(wasm_v128_and(byte, bit), wasm_i8x16_splat(0));
}

// charcoal_exact::WeightedHundredths of eight pixels, widened to 16 bits.
v128_t WeightedHundredthsOfEight(v128_t b, v128_t g, v128_t r) {
  using namespace charcoal_exact;
  static_assert(kMaxHundredths < 32768, "the sums fit signed 16-bit lanes");
  const v128_t s = wasm_i16x8_add(wasm_i16x8_mul(b, wasm_i16x8_splat(kBlueHundredths)),
                                  wasm_i16x8_mul(g, wasm_i16x8_splat(kGreenHundredths)));
  return wasm_i16x8_add(s, wasm_i16x8_mul(r, wasm_i16x8_splat(kRedHundredths)));
}

// charcoal_exact::WholeOf of eight sums. WebAssembly has no high half of a
// 16-bit product, but its rounding Q15 multiply, (s * m + 2^14) >> 15, is
// one: the assertion below is the proof (docs/kernels.md).
constexpr int kQ15Multiplier = 20971;
constexpr int kQ15Shift = 6;

constexpr bool Q15DividesEverySum() {
  for (unsigned s = 0; s <= charcoal_exact::kMaxHundredths; ++s) {
    const unsigned long product = (static_cast<unsigned long>(s) * kQ15Multiplier + (1u << 14)) >>
                                  15;
    if (product > 32767 || (product >> kQ15Shift) != s / 100) return false;
  }
  return true;
}
static_assert(Q15DividesEverySum(), "the Q15 multiply and shift divide by 100, unsaturated");

v128_t WholeOfEight(v128_t s) {
  return wasm_u16x8_shr(wasm_i16x8_q15mulr_sat(s, wasm_i16x8_splat(kQ15Multiplier)), kQ15Shift);
}

// (11B + 59G + 30R) / 100 of sixteen pixels given channel by channel,
// truncated; *whole gets 0xFF in the lanes where the division is exact,
// which Corrected then decides.
v128_t WholeSums(v128_t b, v128_t g, v128_t r, v128_t* whole) {
  const v128_t sLow = WeightedHundredthsOfEight(wasm_u16x8_extend_low_u8x16(b),
                                                wasm_u16x8_extend_low_u8x16(g),
                                                wasm_u16x8_extend_low_u8x16(r));
  const v128_t sHigh = WeightedHundredthsOfEight(wasm_u16x8_extend_high_u8x16(b),
                                                 wasm_u16x8_extend_high_u8x16(g),
                                                 wasm_u16x8_extend_high_u8x16(r));
  const v128_t qLow = WholeOfEight(sLow), qHigh = WholeOfEight(sHigh);
  v128_t sum = wasm_u8x16_narrow_i16x8(qLow, qHigh);
  const v128_t hundred = wasm_i16x8_splat(100);
  // 0xFFFF lanes narrow to 0xFF.
  *whole = wasm_i8x16_narrow_i16x8(wasm_i16x8_eq(wasm_i16x8_mul(qLow, hundred), sLow),
                                   wasm_i16x8_eq(wasm_i16x8_mul(qHigh, hundred), sHigh));
  return sum;
}

// trunc((B*0.11 + G*0.59) + R*0.3) of sixteen pixels from their WholeSums,
// for a block with several whole sums (one in a hundred of a random
// picture's; every one of a gray or flat stretch's).
v128_t Corrected(v128_t sum, v128_t whole, v128_t b, v128_t g, v128_t r) {
  const v128_t gray = wasm_v128_and(wasm_i8x16_eq(b, g), wasm_i8x16_eq(g, r));
  const v128_t grayBelow = wasm_v128_and(wasm_v128_and(whole, gray), GrayBelow(b));
  sum = wasm_i8x16_sub(sum, wasm_v128_and(grayBelow, wasm_i8x16_splat(1)));
  const v128_t other = wasm_v128_andnot(whole, gray);
  if (!wasm_v128_any_true(other)) return sum;
  // Only the marked lanes are visited.
  uint8_t sums[kBlock], blue[kBlock], green[kBlock], red[kBlock];
  wasm_v128_store(sums, sum);
  wasm_v128_store(blue, b);
  wasm_v128_store(green, g);
  wasm_v128_store(red, r);
  for (uint32_t marked = wasm_i8x16_bitmask(other); marked != 0; marked &= marked - 1) {
    const int i = __builtin_ctz(marked);
    sums[i] = static_cast<uint8_t>(
        sums[i] - charcoal_exact::WholeSumCorrection(blue[i], green[i], red[i], sums[i]));
  }
  return wasm_v128_load(sums);
}

// The pixels are gathered into channels and spread back by swizzles whose
// indices are vectors held in registers, not by constant shuffles: V8 builds
// a constant shuffle's masks at every use, and the swizzles make the 3-byte
// kernel about a fifth faster. A swizzle gives 0 for an index of 16 or more.
struct Swizzles {
  // gather[c][k]: byte c of each of sixteen 3-byte pixels, from the k-th
  // 16 bytes of their 48; the three ORed give the channel.
  uint8_t gather[3][3][16];
  // spread[k]: the k-th 16 bytes of sixteen 3-byte pixels of one value each.
  uint8_t spread[3][16];
  // spread32[k]: the 16 bytes of the k-th four of sixteen 4-byte pixels.
  uint8_t spread32[4][16];
};

constexpr Swizzles MakeSwizzles() {
  Swizzles t{};
  for (int c = 0; c < 3; ++c) {
    for (int k = 0; k < 3; ++k) {
      for (int i = 0; i < 16; ++i) {
        const int at = 3 * i + c - 16 * k;
        t.gather[c][k][i] = static_cast<uint8_t>(at >= 0 && at < 16 ? at : 0x80);
      }
    }
  }
  for (int k = 0; k < 3; ++k) {
    for (int j = 0; j < 16; ++j) t.spread[k][j] = static_cast<uint8_t>((16 * k + j) / 3);
  }
  for (int k = 0; k < 4; ++k) {
    for (int j = 0; j < 16; ++j) t.spread32[k][j] = static_cast<uint8_t>(4 * k + j / 4);
  }
  return t;
}

constexpr Swizzles kSwizzles = MakeSwizzles();

}  // namespace

void CharcoalRowWasmSimd(const uint8_t* in, uint8_t* out, size_t count) {
  v128_t gather[3][3], spread[3];
  for (int c = 0; c < 3; ++c) {
    for (int k = 0; k < 3; ++k) gather[c][k] = wasm_v128_load(kSwizzles.gather[c][k]);
  }
  for (int k = 0; k < 3; ++k) spread[k] = wasm_v128_load(kSwizzles.spread[k]);
  const uint8_t* p = in;
  uint8_t* o = out;
  LonePixels lone;
  for (; count >= kBlock; count -= kBlock, p += 3 * kBlock, o += 3 * kBlock) {
    const v128_t v0 = wasm_v128_load(p), v1 = wasm_v128_load(p + 16), v2 = wasm_v128_load(p + 32);
    v128_t channel[3];
    for (int c = 0; c < 3; ++c) {
      channel[c] = wasm_v128_or(
          wasm_v128_or(wasm_i8x16_swizzle(v0, gather[c][0]), wasm_i8x16_swizzle(v1, gather[c][1])),
          wasm_i8x16_swizzle(v2, gather[c][2]));
    }
    v128_t whole;
    v128_t sum = WholeSums(channel[0], channel[1], channel[2], &whole);
    const uint32_t marked = wasm_i8x16_bitmask(whole);
    if ((marked & (marked - 1)) == 0) {
      // None or one (bit 15 is the last pixel's).
      const int i = __builtin_ctz(marked | 1u << 15);
      const uint8_t* c = p + 3 * i;
      lone.Note(o + 3 * i, uint32_t{c[0]} | uint32_t{c[1]} << 8 | uint32_t{c[2]} << 16,
                marked != 0);
    } else {
      sum = Corrected(sum, whole, channel[0], channel[1], channel[2]);
    }
    const v128_t value = wasm_v128_not(sum);  // 255 - v
    wasm_v128_store(o, wasm_i8x16_swizzle(value, spread[0]));
    wasm_v128_store(o + 16, wasm_i8x16_swizzle(value, spread[1]));
    wasm_v128_store(o + 32, wasm_i8x16_swizzle(value, spread[2]));
    if (lone.Full()) lone.Settle(LonePixels::kPacked);
  }
  lone.Settle(LonePixels::kPacked);
  CharcoalRowInteger(p, o, count);
}

void CharcoalRow32WasmSimd(const uint8_t* in, uint8_t* out, size_t count, PixelBytes bytes) {
  // As the reference keeps them: offsets inside the pixel whatever is passed.
  const int blue = bytes.blue & 3, green = bytes.green & 3, red = bytes.red & 3;
  // Each vector of four pixels gathered channel by channel (blue of the
  // four, green, red, then the kept byte), so that one transpose of 32-bit
  // lanes makes sixteen lanes of each channel.
  uint8_t gather[16], keep[16];
  for (int i = 0; i < 4; ++i) {
    gather[i] = static_cast<uint8_t>(4 * i + blue);
    gather[4 + i] = static_cast<uint8_t>(4 * i + green);
    gather[8 + i] = static_cast<uint8_t>(4 * i + red);
    gather[12 + i] = static_cast<uint8_t>(4 * i);  // unused lanes
    for (int j = 0; j < 4; ++j) {
      keep[4 * i + j] = (j == blue || j == green || j == red) ? 0 : 0xFF;
    }
  }
  const v128_t gatherIndex = wasm_v128_load(gather), kept = wasm_v128_load(keep);
  v128_t spread[4];
  for (int k = 0; k < 4; ++k) spread[k] = wasm_v128_load(kSwizzles.spread32[k]);
  const uint8_t* p = in;
  uint8_t* o = out;
  LonePixels lone;
  for (; count >= kBlock; count -= kBlock, p += 4 * kBlock, o += 4 * kBlock) {
    const v128_t v0 = wasm_v128_load(p), v1 = wasm_v128_load(p + 16), v2 = wasm_v128_load(p + 32),
                 v3 = wasm_v128_load(p + 48);
    const v128_t g0 = wasm_i8x16_swizzle(v0, gatherIndex), g1 = wasm_i8x16_swizzle(v1, gatherIndex),
                 g2 = wasm_i8x16_swizzle(v2, gatherIndex), g3 = wasm_i8x16_swizzle(v3, gatherIndex);
    const v128_t a = wasm_i32x4_shuffle(g0, g1, 0, 4, 1, 5),
                 b = wasm_i32x4_shuffle(g2, g3, 0, 4, 1, 5);
    const v128_t c = wasm_i32x4_shuffle(g0, g1, 2, 6, 3, 7),
                 d = wasm_i32x4_shuffle(g2, g3, 2, 6, 3, 7);
    const v128_t blues = wasm_i64x2_shuffle(a, b, 0, 2), greens = wasm_i64x2_shuffle(a, b, 1, 3),
                 reds = wasm_i64x2_shuffle(c, d, 0, 2);
    v128_t whole;
    v128_t sum = WholeSums(blues, greens, reds, &whole);
    const uint32_t marked = wasm_i8x16_bitmask(whole);
    if ((marked & (marked - 1)) == 0) {
      // None or one, as in the 3-byte kernel.
      const int i = __builtin_ctz(marked | 1u << 15);
      const uint8_t* px = p + 4 * i;
      lone.Note(o + 4 * i, uint32_t{px[blue]} | uint32_t{px[green]} << 8 | uint32_t{px[red]} << 16,
                marked != 0);
    } else {
      sum = Corrected(sum, whole, blues, greens, reds);
    }
    const v128_t value = wasm_v128_not(sum);
    wasm_v128_store(o, wasm_v128_bitselect(v0, wasm_i8x16_swizzle(value, spread[0]), kept));
    wasm_v128_store(o + 16, wasm_v128_bitselect(v1, wasm_i8x16_swizzle(value, spread[1]), kept));
    wasm_v128_store(o + 32, wasm_v128_bitselect(v2, wasm_i8x16_swizzle(value, spread[2]), kept));
    wasm_v128_store(o + 48, wasm_v128_bitselect(v3, wasm_i8x16_swizzle(value, spread[3]), kept));
    if (lone.Full()) lone.Settle(PixelBytes{blue, green, red});
  }
  lone.Settle(PixelBytes{blue, green, red});
  CharcoalRow32Double(p, o, count, bytes);
}

}  // namespace zelvane

#endif
