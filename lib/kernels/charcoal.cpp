#include "lib/kernels/charcoal.h"

#include <cfloat>
#include <cstddef>

#include "lib/kernels/charcoal_formula.h"
#include "lib/kernels/charcoal_kernels.h"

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
  return CharcoalFormula(blue, green, red);
}

void CharcoalRowDouble(uint8_t* pixels, size_t count) {
  for (uint8_t* p = pixels; count > 0; --count, p += 3) {
    const uint8_t out = CharcoalValue(p[0], p[1], p[2]);
    p[0] = out;
    p[1] = out;
    p[2] = out;
  }
}

namespace {

#if ZELVANE_CHARCOAL_X86
bool HasAVX2() {
  // Also true only where the system saves the 256-bit registers.
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}
#endif

}  // namespace

size_t CharcoalAvailableKernels(CharcoalKernel kernels[kMaxCharcoalKernels]) {
  size_t n = 0;
  kernels[n++] = {"double", CharcoalRowDouble};
  kernels[n++] = {"integer", CharcoalRowInteger};
#if ZELVANE_CHARCOAL_X86
  kernels[n++] = {"sse2", CharcoalRowSSE2};
  if (HasAVX2()) {
    kernels[n++] = {"avx2", CharcoalRowAVX2};
    kernels[n++] = {"avx2_integer", CharcoalRowAVX2Integer};
  }
#endif
#if ZELVANE_CHARCOAL_NEON
  kernels[n++] = {"neon", CharcoalRowNEON};
#endif
#if ZELVANE_CHARCOAL_WASM_SIMD
  kernels[n++] = {"wasm_simd", CharcoalRowWasmSimd};
#endif
  return n;
}

void CharcoalRow32Double(uint8_t* pixels, size_t count, PixelBytes bytes) {
  // Offsets outside the pixel cannot come from valid masks; keeping them in
  // range keeps every access inside the run whatever the caller passes.
  const int blue = bytes.blue & 3, green = bytes.green & 3, red = bytes.red & 3;
  for (uint8_t* p = pixels; count > 0; --count, p += 4) {
    const uint8_t out = CharcoalValue(p[blue], p[green], p[red]);
    p[blue] = out;
    p[green] = out;
    p[red] = out;
  }
}

size_t CharcoalAvailableKernels32(CharcoalKernel32 kernels[kMaxCharcoalKernels32]) {
  size_t n = 0;
  kernels[n++] = {"double", CharcoalRow32Double};
#if ZELVANE_CHARCOAL_X86
  if (HasAVX2()) kernels[n++] = {"avx2_integer", CharcoalRow32AVX2Integer};
#endif
#if ZELVANE_CHARCOAL_WASM_SIMD
  kernels[n++] = {"wasm_simd", CharcoalRow32WasmSimd};
#endif
  return n;
}

CharcoalKernel CharcoalFastestKernel() {
  CharcoalKernel kernels[kMaxCharcoalKernels];
  return kernels[CharcoalAvailableKernels(kernels) - 1];
}

void CharcoalPixelsWith(CharcoalRowFunction row, uint8_t* pixels, int32_t width,
                        int32_t height, int32_t rowStride) {
  if (height <= 0 || width <= 0) return;
  const size_t rowPixels = static_cast<size_t>(width);
  // Rows without padding form one run, which the vector kernels take in
  // whole blocks instead of ending every row with a scalar remainder.
  if (static_cast<int64_t>(rowStride) == 3 * static_cast<int64_t>(width)) {
    row(pixels, rowPixels * static_cast<size_t>(height));
    return;
  }
  for (int32_t r = 0; r < height; ++r) {
    row(pixels + static_cast<ptrdiff_t>(r) * rowStride, rowPixels);
  }
}

void CharcoalPixels(uint8_t* pixels, int32_t width, int32_t height, int32_t rowStride) {
  CharcoalPixelsWith(CharcoalFastestKernel().row, pixels, width, height, rowStride);
}

}  // namespace zelvane
