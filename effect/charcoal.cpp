#include "charcoal.h"

#include <cfloat>
#include <cstddef>

// The pixels are defined by binary64 arithmetic, rounded after every
// operation. Excess precision (x87) or fast-math reassociation would change
// some of them; the build also turns off fused multiply-add contraction,
// which the preprocessor cannot see.
#if defined(__FAST_MATH__)
#error "the charcoal formula must not be compiled with -ffast-math"
#endif
#if !defined(FLT_EVAL_METHOD) || FLT_EVAL_METHOD != 0
#error "the charcoal formula needs binary64 evaluation (use SSE2 math on x86)"
#endif

namespace zelvane {

uint8_t CharcoalValue(uint8_t blue, uint8_t green, uint8_t red) {
  const double b = blue * 0.11;
  const double g = green * 0.59;
  const double t = b + g;
  const double r = red * 0.3;
  const double s = t + r;
  // The weights sum to 1, so 0 <= s <= 255 and the conversion cannot overflow.
  return static_cast<uint8_t>(255 - static_cast<int>(s));
}

void CharcoalPixels(uint8_t* pixels, int32_t width, int32_t height,
                    int32_t rowStride) {
  if (height <= 0 || width <= 0) return;
  for (int32_t row = 0; row < height; ++row) {
    uint8_t* p = pixels + static_cast<ptrdiff_t>(row) * rowStride;
    for (int32_t x = 0; x < width; ++x, p += 3) {
      const uint8_t out = CharcoalValue(p[0], p[1], p[2]);
      p[0] = out;
      p[1] = out;
      p[2] = out;
    }
  }
}

}  // namespace zelvane
