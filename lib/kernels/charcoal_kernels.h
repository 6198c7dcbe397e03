// The kernels behind the charcoal calls, one table per pixel kind, and the
// one choice among them. Why each kernel gives exactly CharcoalValue's bytes
// is argued once, in docs/kernels.md.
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

// Reads `count` consecutive 3-byte pixels (or 1-byte gray levels) from `in`
// and writes their charcoal to the same bytes of `out`; reads and writes
// nothing outside those bytes of each.
using CharcoalRowFunction = void (*)(const uint8_t* in, uint8_t* out, size_t count);

// 4-byte pixels: writes the charcoal of the bytes at offsets blue, green and
// red (three distinct offsets from 0 to 3) of `count` consecutive pixels of
// `in` to those bytes of `out`, and the fourth byte as `in` has it; reads
// and writes nothing outside those 4 * count bytes of each.
struct PixelBytes {
  int blue, green, red;
};
using CharcoalRow32Function = void (*)(const uint8_t* in, uint8_t* out, size_t count,
                                       PixelBytes bytes);

// What a kernel needs of the processor beyond what the build itself
// assumes (SSE2 on x86, NEON in a NEON build, SIMD in a SIMD module): bits,
// so that a kernel may need several.
enum CharcoalNeed : uint32_t {
  kNeedsNothing = 0,
  kNeedsAVX2 = 1u << 0,
  // F, BW and VBMI, with the system saving the 512-bit and mask registers.
  kNeedsAVX512VBMI = 1u << 1,
};

// What the running processor has, asked once.
uint32_t CharcoalProcessorHas();

// What `needs` asks for, in words, for messages ("AVX2").
const char* CharcoalNeedsText(uint32_t needs);

template <typename Row>
struct KernelOf {
  const char* name;
  uint32_t needs;
  Row row;
};
using CharcoalKernel = KernelOf<CharcoalRowFunction>;
using CharcoalKernel32 = KernelOf<CharcoalRow32Function>;

// A pixel kind's kernels in this build, the best first; the last needs
// nothing, so that every processor has one.
template <typename Row>
struct KernelTable {
  const KernelOf<Row>* kernels;
  size_t count;
};

KernelTable<CharcoalRowFunction> CharcoalKernelsBGR();   // 3-byte, blue first
KernelTable<CharcoalRowFunction> CharcoalKernelsRGB();   // 3-byte, red first
KernelTable<CharcoalRow32Function> CharcoalKernels32();  // 4-byte, any order
KernelTable<CharcoalRowFunction> CharcoalKernelsGray();  // 1-byte gray levels

// The kernels of each kind that the calls use. Chosen once, when the
// library is loaded (or at a first call before that), from the tables: the
// best the processor runs, unless the environment variable ZELVANE_KERNEL
// names a kernel, which every table that has one of that name then takes. A name the processor cannot run, or that
// no table has, is refused: the best runnable kernel is taken instead and
// `refusal` says why; the library prints nothing.
struct CharcoalChoice {
  CharcoalKernel bgr, rgb, gray;
  CharcoalKernel32 four;
  char refusal[160];  // empty unless a name was refused
};

// The choice for a processor that has `has`, with `requested` (null or
// empty: none) asked for: what the library makes once, for tests to ask
// of any processor.
CharcoalChoice CharcoalChoose(uint32_t has, const char* requested);

// The choice the calls use: CharcoalChoose of this processor and of
// ZELVANE_KERNEL, made once, thread-safe.
const CharcoalChoice& CharcoalChosen();

// --- The kernels ---------------------------------------------------------

// Integers only: for processors without floating point, where every
// binary64 operation is a library call.
void CharcoalRowInteger(const uint8_t* in, uint8_t* out, size_t count);
#if ZELVANE_CHARCOAL_X86
// Binary64 in SSE2 lanes, two pixels a register.
void CharcoalRowSSE2(const uint8_t* in, uint8_t* out, size_t count);
// The integer model, 32 pixels at a time in AVX2 lanes; RGB reads the red,
// green, blue order as it is.
void CharcoalRowAVX2Integer(const uint8_t* in, uint8_t* out, size_t count);
void CharcoalRowRGBAVX2(const uint8_t* in, uint8_t* out, size_t count);
void CharcoalRow32AVX2Integer(const uint8_t* in, uint8_t* out, size_t count, PixelBytes bytes);
// Gray levels, 32 at a time, by a bit of the gray set.
void CharcoalGrayAVX2(const uint8_t* in, uint8_t* out, size_t count);
#endif
#if ZELVANE_CHARCOAL_AVX512
// Gray levels, 64 at a time, by a look-up of the 256 values in registers.
void CharcoalGrayAVX512(const uint8_t* in, uint8_t* out, size_t count);
#endif
#if ZELVANE_CHARCOAL_NEON
// The integer model, sixteen pixels at a time.
void CharcoalRowNEON(const uint8_t* in, uint8_t* out, size_t count);
#endif
#if ZELVANE_CHARCOAL_WASM_SIMD
// The integer model in WebAssembly's 128-bit lanes.
void CharcoalRowWasmSimd(const uint8_t* in, uint8_t* out, size_t count);
void CharcoalRow32WasmSimd(const uint8_t* in, uint8_t* out, size_t count, PixelBytes bytes);
#endif

// CharcoalValue pixel by pixel on 4-byte pixels: their kernel where no
// vector one runs.
void CharcoalRow32Double(const uint8_t* in, uint8_t* out, size_t count, PixelBytes bytes);
// Red and blue traded into `out`, then the chosen 3-byte kernel on it.
void CharcoalRowRGBSwapped(const uint8_t* in, uint8_t* out, size_t count);
// Each gray level L looked up in a table of the 256 values CharcoalValue(L, L, L).
void CharcoalGrayTable(const uint8_t* in, uint8_t* out, size_t count);

// The chosen kernels on runs of their kind.
void CharcoalRowRGB(const uint8_t* in, uint8_t* out, size_t count);
void CharcoalGray(const uint8_t* in, uint8_t* out, size_t count);

// CharcoalRows24 with a kernel of the caller's choice.
void CharcoalRows24With(CharcoalRowFunction row, const uint8_t* in, uint8_t* out, int32_t width,
                        int32_t height, int32_t rowStride);

}  // namespace zelvane

#endif
