// The formula itself, inline, for CharcoalValue (lib/kernels/charcoal.cpp, which
// also holds the build guards of docs/kernels.md) and for the test
// that compiles it alone to prove the flags make it IEEE's
// (tests/binary64_test.cpp). Nothing else includes it: everything else
// calls CharcoalValue.
#ifndef ZELVANE_LIB_KERNELS_CHARCOAL_FORMULA_H
#define ZELVANE_LIB_KERNELS_CHARCOAL_FORMULA_H

#include <cstdint>

namespace zelvane {

inline uint8_t CharcoalFormula(uint8_t blue, uint8_t green, uint8_t red) {
  const double b = blue * 0.11;
  const double g = green * 0.59;
  const double t = b + g;
  const double r = red * 0.3;
  const double s = t + r;
  // The weights sum to 1, so 0 <= s <= 255 and the conversion cannot overflow.
  return static_cast<uint8_t>(255 - static_cast<int>(s));
}

}  // namespace zelvane

#endif
