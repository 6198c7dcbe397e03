// The charcoal transform: each pixel's blue, green and red become
// 255 - trunc(B*0.11 + G*0.59 + R*0.3), with every operation rounded to
// binary64 and the sum grouped (blue + green) + red; the kernels that do it
// faster, and why they give the same bytes: docs/kernels.md.
#ifndef ZELVANE_LIB_KERNELS_CHARCOAL_H
#define ZELVANE_LIB_KERNELS_CHARCOAL_H

#include <cstdint>

namespace zelvane {

// The charcoal value of one colour: the formula (lib/kernels/charcoal_formula.h)
// compiled under the guards of charcoal.cpp.
uint8_t CharcoalValue(uint8_t blue, uint8_t green, uint8_t red);

// Writes the charcoal of the first 3 * width bytes of each of the first
// `height` rows of a 24-bit pixel array `in` to the same bytes of `out`:
// `in` itself, or an array of the same layout that does not overlap it.
// Row padding of `out` is never written; nothing happens when width or
// height is 0 or less.
void CharcoalRows24(const uint8_t* in, uint8_t* out, int32_t width, int32_t height,
                    int32_t rowStride);

}  // namespace zelvane

#endif
