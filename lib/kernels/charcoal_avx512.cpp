// Gray levels in 512-bit registers: the 256 values held in four of them, a
// level looked up by the byte permutes of VBMI, 64 at a time, a short run
// read and written through a mask (docs/kernels.md says why the values are
// exact). The choice for gray levels where AVX-512 is there: twice the AVX2
// kernel's speed on the machine measured (bench/README.md). Compiled through
// a target attribute on its own functions, so that nothing shared with
// other files is ever emitted with instructions the processor may lack.
#include "lib/kernels/charcoal_kernels.h"

#if ZELVANE_CHARCOAL_AVX512

// GCC 12's AVX-512 headers fill the unused result of an unmasked
// instruction with a variable initialised from itself, which its own
// -Wuninitialized then reports wherever the intrinsic is inlined.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

#include "lib/kernels/charcoal_exact.h"

#define ZELVANE_AVX512 __attribute__((target("avx512f,avx512bw,avx512vbmi")))

namespace zelvane {
namespace {

ZELVANE_AVX512 inline __m512i Load64(const void* p) { return _mm512_loadu_si512(p); }

// The first n of 64 bytes.
inline __mmask64 ByteMask(size_t n) { return n >= 64 ? ~__mmask64{0} : (__mmask64{1} << n) - 1; }

}  // namespace

// --- 1-byte gray ----------------------------------------------------------------

namespace {

// CharcoalValue of each gray level: its exact sum is the level, less one
// where binary64 falls below it.
struct GrayValues {
  uint8_t value[256];
};

constexpr GrayValues MakeGrayValues() {
  GrayValues g{};
  for (unsigned level = 0; level < 256; ++level) {
    g.value[level] =
        static_cast<uint8_t>(255 - (level - (charcoal_exact::GrayFallsBelow(level) ? 1 : 0)));
  }
  return g;
}

alignas(64) constexpr GrayValues kGrayValues = MakeGrayValues();

}  // namespace

ZELVANE_AVX512 void CharcoalGrayAVX512(const uint8_t* in, uint8_t* out, size_t count) {
  // Two-register permutes look up 128 entries; the level's top bit picks
  // which half of the table.
  const __m512i t0 = Load64(kGrayValues.value), t1 = Load64(kGrayValues.value + 64),
                t2 = Load64(kGrayValues.value + 128), t3 = Load64(kGrayValues.value + 192);
  for (; count >= 64; count -= 64, in += 64, out += 64) {
    const __m512i x = Load64(in);
    const __m512i low = _mm512_permutex2var_epi8(t0, x, t1),
                  high = _mm512_permutex2var_epi8(t2, x, t3);
    _mm512_storeu_si512(out, _mm512_mask_blend_epi8(_mm512_movepi8_mask(x), low, high));
  }
  if (count > 0) {
    const __mmask64 m = ByteMask(count);
    const __m512i x = _mm512_maskz_loadu_epi8(m, in);
    const __m512i low = _mm512_permutex2var_epi8(t0, x, t1),
                  high = _mm512_permutex2var_epi8(t2, x, t3);
    _mm512_mask_storeu_epi8(out, m, _mm512_mask_blend_epi8(_mm512_movepi8_mask(x), low, high));
  }
}

}  // namespace zelvane

#endif
