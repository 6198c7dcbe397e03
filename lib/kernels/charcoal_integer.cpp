// The charcoal transform without floating point. Where the compiler allows,
// this file is built with floating-point and vector registers disabled, so
// that nothing in it can use them unnoticed.
#include "lib/kernels/charcoal_exact.h"
#include "lib/kernels/charcoal_kernels.h"

namespace zelvane {

void CharcoalRowInteger(uint8_t* pixels, size_t count) {
  for (uint8_t* p = pixels; count > 0; --count, p += 3) {
    const auto out = static_cast<uint8_t>(255 - charcoal_exact::CharcoalSumInteger(p[0], p[1], p[2]));
    p[0] = out;
    p[1] = out;
    p[2] = out;
  }
}

}  // namespace zelvane
