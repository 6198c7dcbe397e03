// The integer model with NEON, sixteen pixels at a time (docs/kernels.md
// says why it is exact). 32-bit ARM's NEON has no binary64 lanes, which is
// why this kernel is the integer one.
#include "lib/kernels/charcoal_kernels.h"

#if ZELVANE_CHARCOAL_NEON

#include <arm_neon.h>

#include "lib/kernels/charcoal_exact.h"

namespace zelvane {
namespace {

constexpr size_t kBlock = 16;

bool AnyLane(uint8x16_t x) {
#if defined(__aarch64__)
  return vmaxvq_u8(x) != 0;
#else
  const uint8x8_t folded = vorr_u8(vget_low_u8(x), vget_high_u8(x));
  return vget_lane_u64(vreinterpret_u64_u8(folded), 0) != 0;
#endif
}

constexpr const uint8_t* kGrayBytes = charcoal_exact::kGrayBelowBytes.bytes;

// 1 in every lane whose level is in the gray set, else 0.
uint8x16_t GrayBelow(uint8x16_t level) {
  const uint8x16_t index = vshrq_n_u8(level, 3);
#if defined(__aarch64__)
  const uint8x16x2_t table = {{vld1q_u8(kGrayBytes), vld1q_u8(kGrayBytes + 16)}};
  const uint8x16_t byte = vqtbl2q_u8(table, index);
#else
  const uint8x8x4_t table = {{vld1_u8(kGrayBytes), vld1_u8(kGrayBytes + 8),
                              vld1_u8(kGrayBytes + 16), vld1_u8(kGrayBytes + 24)}};
  const uint8x16_t byte =
      vcombine_u8(vtbl4_u8(table, vget_low_u8(index)), vtbl4_u8(table, vget_high_u8(index)));
#endif
  const int8x16_t bit = vreinterpretq_s8_u8(vandq_u8(level, vdupq_n_u8(7)));
  const uint8x16_t shifted = vshlq_u8(byte, vnegq_s8(bit));  // byte >> bit
  return vandq_u8(shifted, vdupq_n_u8(1));
}

// charcoal_exact::WeightedHundredths of eight pixels.
uint16x8_t WeightedHundredthsOfEight(uint8x8_t b, uint8x8_t g, uint8x8_t r) {
  using namespace charcoal_exact;
  static_assert(kMaxHundredths < 65536, "the sums fit 16-bit lanes");
  uint16x8_t s = vmull_u8(b, vdup_n_u8(kBlueHundredths));
  s = vmlal_u8(s, g, vdup_n_u8(kGreenHundredths));
  return vmlal_u8(s, r, vdup_n_u8(kRedHundredths));
}

// charcoal_exact::WholeOf of eight sums: the doubling multiply keeps the
// high half of 2 * s * kWholeMultiplier, so one bit less is left to shift.
uint16x8_t WholeOfEight(uint16x8_t s) {
  using namespace charcoal_exact;
  static_assert(kMaxHundredths < 32768 && kWholeMultiplier < 32768 &&
                    uint64_t{2} * kMaxHundredths * kWholeMultiplier < (uint64_t{1} << 31) &&
                    kWholeShift > 15,
                "the doubling multiply takes signed 16-bit lanes and never saturates");
  const int16x8_t high = vqdmulhq_n_s16(vreinterpretq_s16_u16(s), kWholeMultiplier);
  return vshrq_n_u16(vreinterpretq_u16_s16(high), kWholeShift - 15);
}

}  // namespace

void CharcoalRowNEON(const uint8_t* in, uint8_t* out, size_t count) {
  const uint8_t* p = in;
  uint8_t* o = out;
  for (; count >= kBlock; count -= kBlock, p += 3 * kBlock, o += 3 * kBlock) {
    uint8x16x3_t px = vld3q_u8(p);
    const uint8x16_t b = px.val[0], g = px.val[1], r = px.val[2];
    const uint16x8_t sLow =
        WeightedHundredthsOfEight(vget_low_u8(b), vget_low_u8(g), vget_low_u8(r));
    const uint16x8_t sHigh =
        WeightedHundredthsOfEight(vget_high_u8(b), vget_high_u8(g), vget_high_u8(r));
    const uint16x8_t qLow = WholeOfEight(sLow), qHigh = WholeOfEight(sHigh);
    uint8x16_t sum = vcombine_u8(vmovn_u16(qLow), vmovn_u16(qHigh));
    const uint8x16_t whole = vcombine_u8(vmovn_u16(vceqq_u16(vmulq_n_u16(qLow, 100), sLow)),
                                         vmovn_u16(vceqq_u16(vmulq_n_u16(qHigh, 100), sHigh)));
    if (AnyLane(whole)) {
      const uint8x16_t gray = vandq_u8(vceqq_u8(b, g), vceqq_u8(g, r));
      sum = vsubq_u8(sum, vandq_u8(vandq_u8(whole, gray), GrayBelow(b)));
      const uint8x16_t other = vbicq_u8(whole, gray);
      if (AnyLane(other)) {
        uint8_t marked[kBlock], sums[kBlock];
        vst1q_u8(marked, other);
        vst1q_u8(sums, sum);
        for (size_t i = 0; i < kBlock; ++i) {
          if (marked[i]) {
            sums[i] =
                static_cast<uint8_t>(sums[i] - charcoal_exact::WholeSumCorrection(
                                                   p[3 * i], p[3 * i + 1], p[3 * i + 2], sums[i]));
          }
        }
        sum = vld1q_u8(sums);
      }
    }
    const uint8x16_t value = vmvnq_u8(sum);  // 255 - v
    px.val[0] = value;
    px.val[1] = value;
    px.val[2] = value;
    vst3q_u8(o, px);
  }
  CharcoalRowInteger(p, o, count);
}

}  // namespace zelvane

#endif
