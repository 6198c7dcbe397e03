#include "lib/kernels/charcoal.h"

#include <cfloat>
#include <cstddef>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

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

void CharcoalRowDouble(const uint8_t* in, uint8_t* out, size_t count) {
  for (; count > 0; --count, in += 3, out += 3) {
    const uint8_t value = CharcoalValue(in[0], in[1], in[2]);
    out[0] = value;
    out[1] = value;
    out[2] = value;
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

#if ZELVANE_CHARCOAL_AVX512
// AVX-512 F, BW, VL, VBMI and VNNI, and a system that saves the mask
// registers and all 512 bits of all 32 vector registers on a switch (XCR0
// bits 1, 2, 5, 6 and 7): without that, the instructions fault or the
// registers are lost. Asked once: under a hypervisor each cpuid traps.
bool DetectAVX512() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (!__get_cpuid(1, &a, &b, &c, &d) || (c & (1u << 27)) == 0) return false;  // OSXSAVE
  unsigned xcr0 = 0, xcr0High = 0;
  __asm__ volatile("xgetbv" : "=a"(xcr0), "=d"(xcr0High) : "c"(0));
  if ((xcr0 & 0xE6) != 0xE6) return false;
  if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
  const bool f = (b >> 16) & 1, bw = (b >> 30) & 1, vl = (b >> 31) & 1;
  const bool vbmi = (c >> 1) & 1, vnni = (c >> 11) & 1;
  return f && bw && vl && vbmi && vnni;
}

bool HasAVX512() {
  static const bool has = DetectAVX512();
  return has;
}

constexpr const char* kAVX512Needs = "AVX-512 F, BW, VL, VBMI and VNNI, with the system saving their registers";
#endif

}  // namespace

void CharcoalRow32Double(const uint8_t* in, uint8_t* out, size_t count, PixelBytes bytes) {
  // Offsets outside the pixel cannot come from valid masks; keeping them in
  // range keeps every access inside the run whatever the caller passes.
  const int blue = bytes.blue & 3, green = bytes.green & 3, red = bytes.red & 3;
  for (; count > 0; --count, in += 4, out += 4) {
    const uint8_t value = CharcoalValue(in[blue], in[green], in[red]);
    // The whole pixel first, so that the kept byte comes along.
    if (out != in) std::memcpy(out, in, 4);
    out[blue] = value;
    out[green] = value;
    out[red] = value;
  }
}

namespace {

// A kernel of this build, whether the running processor can execute it,
// and what it must have for that (for the tests' messages).
template <typename Kernel>
struct Built {
  Kernel kernel;
  bool runs;
  const char* needs;
};

// The 3-byte kernels of this build, in the order of choice: the reference
// first, the one CharcoalRows24 uses last. The AVX-512 kernels for 3- and
// 4-byte pixels are here to be held to the formula, not chosen: on the
// processors measured (bench/README.md) the AVX2 integer ones are faster on
// every kind of picture, the red, green, blue order too. For gray levels
// the AVX-512 one is faster.
size_t Built24(Built<CharcoalKernel> kernels[kMaxCharcoalKernelsInBuild]) {
  size_t n = 0;
  kernels[n++] = {{"double", CharcoalRowDouble}, true, "nothing"};
  kernels[n++] = {{"integer", CharcoalRowInteger}, true, "nothing"};
#if ZELVANE_CHARCOAL_X86
  kernels[n++] = {{"sse2", CharcoalRowSSE2}, true, "SSE2"};
  kernels[n++] = {{"avx2", CharcoalRowAVX2}, HasAVX2(), "AVX2"};
#endif
#if ZELVANE_CHARCOAL_AVX512
  kernels[n++] = {{"avx512", CharcoalRowAVX512}, HasAVX512(), kAVX512Needs};
#endif
#if ZELVANE_CHARCOAL_X86
  kernels[n++] = {{"avx2_integer", CharcoalRowAVX2Integer}, HasAVX2(), "AVX2"};
#endif
#if ZELVANE_CHARCOAL_NEON
  kernels[n++] = {{"neon", CharcoalRowNEON}, true, "NEON"};
#endif
#if ZELVANE_CHARCOAL_WASM_SIMD
  kernels[n++] = {{"wasm_simd", CharcoalRowWasmSimd}, true, "WebAssembly SIMD"};
#endif
  return n;
}

// The same for 4-byte pixels.
size_t Built32(Built<CharcoalKernel32> kernels[kMaxCharcoalKernelsInBuild]) {
  size_t n = 0;
  kernels[n++] = {{"double", CharcoalRow32Double}, true, "nothing"};
#if ZELVANE_CHARCOAL_AVX512
  kernels[n++] = {{"avx512", CharcoalRow32AVX512}, HasAVX512(), kAVX512Needs};
#endif
#if ZELVANE_CHARCOAL_X86
  kernels[n++] = {{"avx2_integer", CharcoalRow32AVX2Integer}, HasAVX2(), "AVX2"};
#endif
#if ZELVANE_CHARCOAL_WASM_SIMD
  kernels[n++] = {{"wasm_simd", CharcoalRow32WasmSimd}, true, "WebAssembly SIMD"};
#endif
  return n;
}

template <typename Kernel>
size_t InBuild(size_t (*built)(Built<Kernel>*), CharcoalKernelInBuild out[kMaxCharcoalKernelsInBuild]) {
  Built<Kernel> kernels[kMaxCharcoalKernelsInBuild];
  const size_t n = built(kernels);
  for (size_t i = 0; i < n; ++i) out[i] = {kernels[i].kernel.name, kernels[i].runs, kernels[i].needs};
  return n;
}

template <typename Kernel>
size_t Runnable(size_t (*built)(Built<Kernel>*), Kernel* out, size_t capacity) {
  Built<Kernel> kernels[kMaxCharcoalKernelsInBuild];
  const size_t n = built(kernels);
  size_t runnable = 0;
  for (size_t i = 0; i < n && runnable < capacity; ++i) {
    if (kernels[i].runs) out[runnable++] = kernels[i].kernel;
  }
  return runnable;
}

}  // namespace

size_t CharcoalKernelsInBuild(CharcoalKernelInBuild kernels[kMaxCharcoalKernelsInBuild]) {
  return InBuild(Built24, kernels);
}

size_t CharcoalKernelsInBuild32(CharcoalKernelInBuild kernels[kMaxCharcoalKernelsInBuild]) {
  return InBuild(Built32, kernels);
}

size_t CharcoalAvailableKernels(CharcoalKernel kernels[kMaxCharcoalKernels]) {
  return Runnable(Built24, kernels, kMaxCharcoalKernels);
}

size_t CharcoalAvailableKernels32(CharcoalKernel32 kernels[kMaxCharcoalKernels32]) {
  return Runnable(Built32, kernels, kMaxCharcoalKernels32);
}

void CharcoalRowRGBSwapped(const uint8_t* in, uint8_t* out, size_t count) {
  const CharcoalRowFunction row = CharcoalFastestKernel().row;
  // In pieces that stay in the first-level cache between the swap (into
  // `out`) and the kernel (on `out`, in place).
  constexpr size_t kPiece = 4096;
  while (count > 0) {
    const size_t n = count < kPiece ? count : kPiece;
    for (size_t i = 0; i < n; ++i) {
      const uint8_t red = in[3 * i], green = in[3 * i + 1], blue = in[3 * i + 2];
      out[3 * i] = blue;
      out[3 * i + 1] = green;
      out[3 * i + 2] = red;
    }
    row(out, out, n);
    in += 3 * n;
    out += 3 * n;
    count -= n;
  }
}

size_t CharcoalAvailableRGBKernels(CharcoalKernel kernels[kMaxCharcoalRGBKernels]) {
  size_t n = 0;
  kernels[n++] = {"swapped", CharcoalRowRGBSwapped};
#if ZELVANE_CHARCOAL_AVX512
  if (HasAVX512()) kernels[n++] = {"avx512", CharcoalRowRGBAVX512};
#endif
#if ZELVANE_CHARCOAL_X86
  if (HasAVX2()) kernels[n++] = {"avx2_integer", CharcoalRowRGBAVX2};
#endif
  return n;
}

void CharcoalRowRGB(const uint8_t* in, uint8_t* out, size_t count) {
  CharcoalKernel kernels[kMaxCharcoalRGBKernels];
  kernels[CharcoalAvailableRGBKernels(kernels) - 1].row(in, out, count);
}

namespace {

struct GrayLevels {
  uint8_t value[256];
  GrayLevels() {
    for (int v = 0; v < 256; ++v) {
      const uint8_t g = static_cast<uint8_t>(v);
      value[v] = CharcoalValue(g, g, g);
    }
  }
};

}  // namespace

void CharcoalGrayTable(const uint8_t* in, uint8_t* out, size_t count) {
  static const GrayLevels table;
  for (size_t i = 0; i < count; ++i) out[i] = table.value[in[i]];
}

size_t CharcoalAvailableGrayKernels(CharcoalKernel kernels[kMaxCharcoalGrayKernels]) {
  size_t n = 0;
  kernels[n++] = {"table", CharcoalGrayTable};
#if ZELVANE_CHARCOAL_X86
  if (HasAVX2()) kernels[n++] = {"avx2", CharcoalGrayAVX2};
#endif
#if ZELVANE_CHARCOAL_AVX512
  if (HasAVX512()) kernels[n++] = {"avx512", CharcoalGrayAVX512};
#endif
  return n;
}

void CharcoalGray(const uint8_t* in, uint8_t* out, size_t count) {
  CharcoalKernel kernels[kMaxCharcoalGrayKernels];
  kernels[CharcoalAvailableGrayKernels(kernels) - 1].row(in, out, count);
}

CharcoalKernel CharcoalFastestKernel() {
  CharcoalKernel kernels[kMaxCharcoalKernels];
  return kernels[CharcoalAvailableKernels(kernels) - 1];
}

void CharcoalRows24With(CharcoalRowFunction row, const uint8_t* in, uint8_t* out, int32_t width,
                        int32_t height, int32_t rowStride) {
  if (height <= 0 || width <= 0) return;
  const size_t rowPixels = static_cast<size_t>(width);
  // Rows without padding form one run, which the vector kernels take in
  // whole blocks instead of ending every row with a scalar remainder.
  if (static_cast<int64_t>(rowStride) == 3 * static_cast<int64_t>(width)) {
    row(in, out, rowPixels * static_cast<size_t>(height));
    return;
  }
  for (int32_t r = 0; r < height; ++r) {
    const ptrdiff_t at = static_cast<ptrdiff_t>(r) * rowStride;
    row(in + at, out + at, rowPixels);
  }
}

void CharcoalRows24(const uint8_t* in, uint8_t* out, int32_t width, int32_t height, int32_t rowStride) {
  CharcoalRows24With(CharcoalFastestKernel().row, in, out, width, height, rowStride);
}

}  // namespace zelvane
