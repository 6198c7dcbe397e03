// The charcoal transform without floating point. Where the compiler allows,
// this file is built with floating-point and vector registers disabled, so
// that nothing in it can use them unnoticed.
#include "charcoal_exact.h"
#include "charcoal_kernels.h"

namespace zelvane {
namespace {

// Under one colour in a hundred has a whole exact sum and is not gray; kept
// out of line so that the common path stays small.
#if defined(__GNUC__)
__attribute__((noinline))
#endif
unsigned FallsBelowWhole(unsigned blue, unsigned green, unsigned red, unsigned whole) {
  return charcoal_exact::FallsBelowWhole(blue, green, red, whole) ? 1 : 0;
}

}  // namespace

void CharcoalRowInteger(uint8_t* pixels, size_t count) {
  for (uint8_t* p = pixels; count > 0; --count, p += 3) {
    const unsigned blue = p[0], green = p[1], red = p[2];
    const unsigned hundredths = 11 * blue + 59 * green + 30 * red;
    unsigned sum = hundredths / 100;
    if (hundredths == sum * 100) {
      if (blue == green && green == red) {
        sum -= charcoal_exact::GrayFallsBelow(blue) ? 1 : 0;
      } else {
        sum -= FallsBelowWhole(blue, green, red, sum);
      }
    }
    const auto out = static_cast<uint8_t>(255 - sum);
    p[0] = out;
    p[1] = out;
    p[2] = out;
  }
}

}  // namespace zelvane
