// The integer kernel (docs/kernels.md): for processors without floating
// point. Where the compiler allows, this file is built with floating-point
// and vector registers disabled, so that nothing in it can use them unnoticed.
#include "lib/kernels/charcoal_exact.h"
#include "lib/kernels/charcoal_kernels.h"

namespace zelvane {

void CharcoalRowInteger(const uint8_t* in, uint8_t* out, size_t count) {
  for (; count > 0; --count, in += 3, out += 3) {
    const auto value =
        static_cast<uint8_t>(255 - charcoal_exact::CharcoalSumInteger(in[0], in[1], in[2]));
    out[0] = value;
    out[1] = value;
    out[2] = value;
  }
}

}  // namespace zelvane
