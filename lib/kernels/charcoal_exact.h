// The integer model: the charcoal formula in integers, exactly as binary64
// computes it, and the constants and proofs the vector kernels take from
// it. docs/kernels.md derives why it is exact ("The integer model").
#ifndef ZELVANE_LIB_KERNELS_CHARCOAL_EXACT_H
#define ZELVANE_LIB_KERNELS_CHARCOAL_EXACT_H

#include <cstddef>
#include <cstdint>

namespace zelvane {
namespace charcoal_exact {

// The weights, as the nearest binary64 values to 0.11, 0.59 and 0.3.
constexpr uint64_t kBlueWeightBits = 0x3FBC28F5C28F5C29;
constexpr uint64_t kGreenWeightBits = 0x3FE2E147AE147AE1;
constexpr uint64_t kRedWeightBits = 0x3FD3333333333333;

constexpr int kFractionBits = 56;  // one unit is 2^-56

constexpr int BitLength(uint64_t x) {
#if defined(__GNUC__)
  return x == 0 ? 0 : 64 - __builtin_clzll(x);
#else
  int length = 0;
  for (; x != 0; x >>= 1) ++length;
  return length;
#endif
}

// A positive normal binary64 value, given by its bits, in units.
constexpr uint64_t UnitsOf(uint64_t bits) {
  const uint64_t significand = (bits & ((uint64_t{1} << 52) - 1)) | (uint64_t{1} << 52);
  const int exponent =
      static_cast<int>((bits >> 52) & 0x7FF) - 1075;  // value = significand * 2^exponent
  return significand << (exponent + kFractionBits);
}

// x units rounded to 53 significant bits, ties to even: binary64's rounding
// of an exact result.
constexpr uint64_t RoundToBinary64(uint64_t x) {
  const int drop = BitLength(x) - 53;
  if (drop <= 0) return x;
  const uint64_t unit = uint64_t{1} << drop;
  const uint64_t rest = x & (unit - 1);
  const uint64_t half = unit >> 1;
  x -= rest;
  if (rest > half || (rest == half && (x & unit) != 0)) x += unit;
  return x;
}

struct Tables {
  uint64_t blue[256];   // B * 0.11 rounded, in units
  uint64_t green[256];  // G * 0.59 rounded
  uint64_t red[256];    // R * 0.3 rounded
  // For a whole number k > 0: the least exact sum that binary64 rounds up
  // to k or more. Just below k binary64's spacing is 2^(BitLength(k - 1) - 53);
  // half of it below k still rounds up, the tie included (k's significand
  // is even). Entry 0 is 0: nothing is below a sum of 0.
  uint64_t leastRoundingToWhole[256];
};

constexpr Tables MakeTables() {
  Tables t{};
  for (uint64_t c = 0; c < 256; ++c) {
    t.blue[c] = RoundToBinary64(c * UnitsOf(kBlueWeightBits));
    t.green[c] = RoundToBinary64(c * UnitsOf(kGreenWeightBits));
    t.red[c] = RoundToBinary64(c * UnitsOf(kRedWeightBits));
    t.leastRoundingToWhole[c] =
        c == 0
            ? 0
            : (c << kFractionBits) - (uint64_t{1} << (BitLength(c - 1) - 53 + kFractionBits - 1));
  }
  return t;
}

inline constexpr Tables kTables = MakeTables();

// Whether binary64's ((B*0.11 + G*0.59) + R*0.3) falls below the whole
// number k, for a colour whose exact weighted sum is k. Kept out of line,
// so that the kernels' common path stays small: few colours get here.
#if defined(__GNUC__)
__attribute__((noinline))
#endif
constexpr bool
FallsBelowWhole(unsigned blue, unsigned green, unsigned red, unsigned k) {
  const uint64_t blueGreen = RoundToBinary64(kTables.blue[blue] + kTables.green[green]);
  return blueGreen + kTables.red[red] < kTables.leastRoundingToWhole[k];
}

// The gray levels L whose binary64 sum falls just below L, as a 256-bit set
// in eight 32-bit words (bit L % 32 of word L / 32).
constexpr uint32_t GrayBelowWord(unsigned word) {
  uint32_t bits = 0;
  for (unsigned i = 0; i < 32; ++i) {
    const unsigned level = word * 32 + i;
    if (FallsBelowWhole(level, level, level, level)) bits |= uint32_t{1} << i;
  }
  return bits;
}

struct GraySet {
  uint32_t words[8];
};

constexpr GraySet MakeGraySet() {
  GraySet set{};
  for (unsigned w = 0; w < 8; ++w) set.words[w] = GrayBelowWord(w);
  return set;
}

inline constexpr GraySet kGrayBelow = MakeGraySet();

// The gray set as 32 bytes, level L at bit L % 8 of byte L / 8: the form
// vector table look-ups take.
struct GrayBytes {
  uint8_t bytes[32];
};

constexpr GrayBytes MakeGrayBytes() {
  GrayBytes g{};
  for (unsigned i = 0; i < 32; ++i) {
    g.bytes[i] = static_cast<uint8_t>(kGrayBelow.words[i / 4] >> (8 * (i % 4)));
  }
  return g;
}

inline constexpr GrayBytes kGrayBelowBytes = MakeGrayBytes();

constexpr bool GrayFallsBelow(unsigned level) {
  return ((kGrayBelow.words[level >> 5] >> (level & 31)) & 1) != 0;
}

// The weights in hundredths: the exact weighted sum is (11B + 59G + 30R)
// hundredths. Vector kernels take these and the division below from here.
constexpr unsigned kBlueHundredths = 11;
constexpr unsigned kGreenHundredths = 59;
constexpr unsigned kRedHundredths = 30;

constexpr unsigned WeightedHundredths(unsigned blue, unsigned green, unsigned red) {
  return kBlueHundredths * blue + kGreenHundredths * green + kRedHundredths * red;
}

constexpr unsigned kMaxHundredths = WeightedHundredths(255, 255, 255);

// Vector lanes have no division: s hundredths truncated to a whole number
// is (s * kWholeMultiplier) >> kWholeShift for every sum a colour can have.
constexpr unsigned kWholeMultiplier = 5243;
constexpr int kWholeShift = 19;

constexpr unsigned WholeOf(unsigned hundredths) {
  return (hundredths * kWholeMultiplier) >> kWholeShift;
}

constexpr bool WholeOfDividesEverySum() {
  for (unsigned s = 0; s <= kMaxHundredths; ++s) {
    if (WholeOf(s) != s / 100) return false;
  }
  return true;
}

// The correction to WholeOf the weighted sum for a colour whose exact sum
// is the whole number k: 1 where binary64 falls below k, else 0.
constexpr unsigned WholeSumCorrection(unsigned blue, unsigned green, unsigned red, unsigned k) {
  if (blue == green && green == red) return GrayFallsBelow(blue) ? 1 : 0;
  return FallsBelowWhole(blue, green, red, k) ? 1 : 0;
}

// trunc((B*0.11 + G*0.59) + R*0.3) in binary64, with integers only: what
// the integer kernel computes for each pixel.
constexpr unsigned CharcoalSumInteger(unsigned blue, unsigned green, unsigned red) {
  const unsigned hundredths = WeightedHundredths(blue, green, red);
  const unsigned whole = WholeOf(hundredths);
  if (hundredths != whole * 100) return whole;
  return whole - WholeSumCorrection(blue, green, red, whole);
}

// The weights' bit patterns are the literals the binary64 formula uses
// (evaluated by the compiler; nothing here runs in floating point).
static_assert(static_cast<double>(UnitsOf(kBlueWeightBits)) / 72057594037927936.0 == 0.11,
              "blue weight");
static_assert(static_cast<double>(UnitsOf(kGreenWeightBits)) / 72057594037927936.0 == 0.59,
              "green weight");
static_assert(static_cast<double>(UnitsOf(kRedWeightBits)) / 72057594037927936.0 == 0.3,
              "red weight");
// The largest sum, about 255, fits the 64-bit count.
static_assert(kTables.green[255] <= ~uint64_t{0} - kTables.blue[255] &&
                  kTables.red[255] <= ~uint64_t{0} - kTables.blue[255] - kTables.green[255],
              "sums fit 64 bits");
// The weights in hundredths are the exact decimal weights.
static_assert(kBlueHundredths + kGreenHundredths + kRedHundredths == 100, "weights sum to 1");
static_assert(WholeOfDividesEverySum(), "the multiply and shift divide by 100");
// Spot checks against values binary64 is known to give: (255, 255, 255)
// sums to exactly 255, gray 23 falls below 23, gray 24 does not.
static_assert(CharcoalSumInteger(255, 255, 255) == 255, "white");
static_assert(CharcoalSumInteger(23, 23, 23) == 22, "gray 23");
static_assert(CharcoalSumInteger(24, 24, 24) == 24, "gray 24");
static_assert(CharcoalSumInteger(119, 39, 63) == 54, "a colour just below 55");

}  // namespace charcoal_exact
}  // namespace zelvane

#endif
