// The kernels behind CharcoalRows24. Each reads a run of 3-byte pixels and
// writes exactly the bytes CharcoalValue gives (an exhaustive test holds
// every kernel to that for all 2^24 colours, in place and into another
// buffer); they differ only in speed and in what the processor must have.
//
// Every kernel reads its pixels from `in` and writes them to `out`, which is
// either `in` itself (in place) or a run that does not overlap it. A block
// is read whole before any of it is written, and whatever a kernel reads
// again (a rare pixel decided one at a time, a scalar tail) it reads from
// `in`: in place those bytes are not yet written, and out of place `out`
// holds nothing of the picture. So the call that puts a picture into
// another buffer reads and writes each byte once, with no copy first.
#ifndef ZELVANE_LIB_KERNELS_CHARCOAL_KERNELS_H
#define ZELVANE_LIB_KERNELS_CHARCOAL_KERNELS_H

#include <cstddef>
#include <cstdint>

#if (defined(__x86_64__) || defined(__i386__)) && defined(__SSE2__) && defined(__GNUC__)
#define ZELVANE_CHARCOAL_X86 1
#endif
// Not for GCC on Windows: it cannot align the stack to the 64 bytes that
// spilled 512-bit registers need there.
#if ZELVANE_CHARCOAL_X86 && !(defined(_WIN32) && !defined(__clang__))
#define ZELVANE_CHARCOAL_AVX512 1
#endif
#if defined(__ARM_NEON) || defined(__ARM_NEON__)
#define ZELVANE_CHARCOAL_NEON 1
#endif
#if defined(__wasm_simd128__)
#define ZELVANE_CHARCOAL_WASM_SIMD 1
#endif

namespace zelvane {

// Reads `count` consecutive pixels from `in` and writes their charcoal to
// the same bytes of `out`; reads and writes nothing outside those 3 * count
// bytes of each.
using CharcoalRowFunction = void (*)(const uint8_t* in, uint8_t* out, size_t count);

struct CharcoalKernel {
  const char* name;
  CharcoalRowFunction row;
};

// CharcoalValue pixel by pixel: the reference.
void CharcoalRowDouble(const uint8_t* in, uint8_t* out, size_t count);
// Integers only: for processors without floating point, where every
// binary64 operation is a library call.
void CharcoalRowInteger(const uint8_t* in, uint8_t* out, size_t count);
#if ZELVANE_CHARCOAL_X86
// Binary64 in vector registers, two and four lanes wide.
void CharcoalRowSSE2(const uint8_t* in, uint8_t* out, size_t count);
void CharcoalRowAVX2(const uint8_t* in, uint8_t* out, size_t count);
// The integer kernel's reasoning, sixteen pixels at a time in AVX2 lanes.
void CharcoalRowAVX2Integer(const uint8_t* in, uint8_t* out, size_t count);
#endif
#if ZELVANE_CHARCOAL_AVX512
// The same reasoning 64 pixels at a time in AVX-512 registers.
void CharcoalRowAVX512(const uint8_t* in, uint8_t* out, size_t count);
#endif
#if ZELVANE_CHARCOAL_NEON
// The integer kernel's reasoning, sixteen pixels at a time.
void CharcoalRowNEON(const uint8_t* in, uint8_t* out, size_t count);
#endif
#if ZELVANE_CHARCOAL_WASM_SIMD
// The NEON kernel's reasoning in WebAssembly's 128-bit lanes.
void CharcoalRowWasmSimd(const uint8_t* in, uint8_t* out, size_t count);
#endif

constexpr size_t kMaxCharcoalKernels = 6;

// 4-byte pixels: writes the charcoal of the bytes at offsets blue, green and
// red (three distinct offsets from 0 to 3) of `count` consecutive pixels of
// `in` to those bytes of `out`, and the fourth byte as `in` has it; reads
// and writes nothing outside those 4 * count bytes of each.
struct PixelBytes {
  int blue, green, red;
};
using CharcoalRow32Function = void (*)(const uint8_t* in, uint8_t* out, size_t count, PixelBytes bytes);

struct CharcoalKernel32 {
  const char* name;
  CharcoalRow32Function row;
};

// CharcoalValue pixel by pixel: the reference.
void CharcoalRow32Double(const uint8_t* in, uint8_t* out, size_t count, PixelBytes bytes);
#if ZELVANE_CHARCOAL_X86
// The integer reasoning of CharcoalRowAVX2Integer on 4-byte pixels.
void CharcoalRow32AVX2Integer(const uint8_t* in, uint8_t* out, size_t count, PixelBytes bytes);
#endif
#if ZELVANE_CHARCOAL_AVX512
void CharcoalRow32AVX512(const uint8_t* in, uint8_t* out, size_t count, PixelBytes bytes);
#endif
#if ZELVANE_CHARCOAL_WASM_SIMD
// The same reasoning on 4-byte pixels in WebAssembly's 128-bit lanes.
void CharcoalRow32WasmSimd(const uint8_t* in, uint8_t* out, size_t count, PixelBytes bytes);
#endif

constexpr size_t kMaxCharcoalKernels32 = 3;

// As for 3-byte pixels: the reference first, the one used last.
size_t CharcoalAvailableKernels32(CharcoalKernel32 kernels[kMaxCharcoalKernels32]);

// The kernels this build has that the running processor can execute: the
// reference first, the one CharcoalRows24 uses last. Returns their number.
size_t CharcoalAvailableKernels(CharcoalKernel kernels[kMaxCharcoalKernels]);

// Every kernel this build has, whether or not the running processor can
// execute it (`runs`), in the order of CharcoalAvailableKernels: so that
// tests can say which ones they could not run here, and why.
struct CharcoalKernelInBuild {
  const char* name;
  bool runs;
  const char* needs;  // what the processor must have, for messages
};
constexpr size_t kMaxCharcoalKernelsInBuild = 8;
size_t CharcoalKernelsInBuild(CharcoalKernelInBuild kernels[kMaxCharcoalKernelsInBuild]);
size_t CharcoalKernelsInBuild32(CharcoalKernelInBuild kernels[kMaxCharcoalKernelsInBuild]);

// 3-byte pixels in the order red, green, blue (every channel gets the same
// value, so only the order of the weights differs). "swapped" trades red
// and blue and runs the kernel CharcoalRows24 uses; a kernel of its own
// reads the order as it is. Same signature and contract as CharcoalKernel.
void CharcoalRowRGBSwapped(const uint8_t* in, uint8_t* out, size_t count);
#if ZELVANE_CHARCOAL_X86
// CharcoalRowAVX2Integer reading the red, green, blue order as it is.
void CharcoalRowRGBAVX2(const uint8_t* in, uint8_t* out, size_t count);
#endif
#if ZELVANE_CHARCOAL_AVX512
void CharcoalRowRGBAVX512(const uint8_t* in, uint8_t* out, size_t count);
#endif
constexpr size_t kMaxCharcoalRGBKernels = 3;
size_t CharcoalAvailableRGBKernels(CharcoalKernel kernels[kMaxCharcoalRGBKernels]);
void CharcoalRowRGB(const uint8_t* in, uint8_t* out, size_t count);  // the last of them

// 1-byte gray levels: each level L becomes CharcoalValue(L, L, L), `count`
// bytes written and nothing outside them; `in` and `out` as for the others. "table" looks each up in a
// table of the 256 values, one at a time.
void CharcoalGrayTable(const uint8_t* in, uint8_t* out, size_t count);
#if ZELVANE_CHARCOAL_X86
// A gray level's sum is the level itself, or one less where binary64 falls
// just below it (the set of such levels, charcoal_exact.h): 32 levels at a
// time, by a bit looked up in that set.
void CharcoalGrayAVX2(const uint8_t* in, uint8_t* out, size_t count);
#endif
#if ZELVANE_CHARCOAL_AVX512
void CharcoalGrayAVX512(const uint8_t* in, uint8_t* out, size_t count);
#endif
constexpr size_t kMaxCharcoalGrayKernels = 3;
size_t CharcoalAvailableGrayKernels(CharcoalKernel kernels[kMaxCharcoalGrayKernels]);
void CharcoalGray(const uint8_t* in, uint8_t* out, size_t count);  // the last of them

// The kernel CharcoalRows24 uses on this processor.
CharcoalKernel CharcoalFastestKernel();

// CharcoalRows24 with a kernel of the caller's choice.
void CharcoalRows24With(CharcoalRowFunction row, const uint8_t* in, uint8_t* out, int32_t width,
                        int32_t height, int32_t rowStride);

}  // namespace zelvane

#endif
