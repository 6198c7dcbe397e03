// Binary64 in vector registers for x86. The lanes compute exactly what
// CharcoalValue computes, operation for operation (convert, multiply, add,
// truncate, each rounded to binary64), so no reasoning about the formula is
// needed here beyond moving bytes in and out.
//
// The AVX2 kernel is selected at run time; it is compiled through target
// attributes on its own functions rather than a flag for the whole file, so
// that no inline function shared with other files is ever emitted with
// instructions the processor may lack.
#include "charcoal_kernels.h"

#if ZELVANE_CHARCOAL_X86

#include <immintrin.h>

namespace zelvane {
namespace {

// Sixteen pixels are 48 bytes, three 16-byte registers; the tail of a run
// goes through the scalar reference.
constexpr size_t kBlock = 16;

// --- SSE2 -----------------------------------------------------------------

// The four pixels in bytes 0-11 of w, one per 32-bit lane (byte 3 of each
// lane is the next pixel's blue).
inline __m128i SpreadSSE2(__m128i w) {
  const __m128i p01 = _mm_unpacklo_epi32(w, _mm_srli_si128(w, 3));
  const __m128i p23 = _mm_unpacklo_epi32(_mm_srli_si128(w, 6), _mm_srli_si128(w, 9));
  return _mm_unpacklo_epi64(p01, p23);
}

// trunc((b*0.11 + g*0.59) + r*0.3) of the two pixels in the low lanes.
inline __m128i SumTwoSSE2(__m128i b, __m128i g, __m128i r) {
  const __m128d t = _mm_add_pd(_mm_mul_pd(_mm_cvtepi32_pd(b), _mm_set1_pd(0.11)),
                               _mm_mul_pd(_mm_cvtepi32_pd(g), _mm_set1_pd(0.59)));
  return _mm_cvttpd_epi32(_mm_add_pd(t, _mm_mul_pd(_mm_cvtepi32_pd(r), _mm_set1_pd(0.3))));
}

// The four pixels in bytes 0-11 of w -> their outputs, one per 32-bit lane.
inline __m128i OutFourSSE2(__m128i w) {
  const __m128i x = SpreadSSE2(w);
  const __m128i byte = _mm_set1_epi32(0xFF);
  const __m128i b = _mm_and_si128(x, byte);
  const __m128i g = _mm_and_si128(_mm_srli_epi32(x, 8), byte);
  const __m128i r = _mm_and_si128(_mm_srli_epi32(x, 16), byte);
  const __m128i lo = SumTwoSSE2(b, g, r);
  const __m128i hi = SumTwoSSE2(_mm_unpackhi_epi64(b, b), _mm_unpackhi_epi64(g, g),
                                _mm_unpackhi_epi64(r, r));
  return _mm_xor_si128(_mm_unpacklo_epi64(lo, hi), byte);  // 255 - v
}

// Four outputs, one per 32-bit lane -> twelve bytes (each output three
// times) in bytes 0-11, zeros above.
inline __m128i PackFourSSE2(__m128i v) {
  const __m128i three = _mm_or_si128(_mm_or_si128(v, _mm_slli_epi32(v, 8)), _mm_slli_epi32(v, 16));
  // Within each 64-bit half: lane 1's three bytes move down next to lane 0's.
  const __m128i six = _mm_or_si128(_mm_and_si128(three, _mm_set1_epi64x(0xFFFFFF)),
                                   _mm_and_si128(_mm_srli_epi64(three, 8),
                                                 _mm_set1_epi64x(0xFFFFFF000000)));
  // The upper half's six bytes move down next to the lower half's.
  return _mm_or_si128(_mm_and_si128(six, _mm_set_epi32(0, 0, 0xFFFF, -1)),
                      _mm_and_si128(_mm_srli_si128(six, 2), _mm_set_epi32(0, -1, -65536, 0)));
}

}  // namespace

void CharcoalRowSSE2(uint8_t* pixels, size_t count) {
  uint8_t* p = pixels;
  for (; count >= kBlock; count -= kBlock, p += 3 * kBlock) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32));
    // The 12-byte groups of four pixels, each moved to the bottom.
    const __m128i q0 = PackFourSSE2(OutFourSSE2(a));
    const __m128i q1 = PackFourSSE2(OutFourSSE2(_mm_or_si128(_mm_srli_si128(a, 12), _mm_slli_si128(b, 4))));
    const __m128i q2 = PackFourSSE2(OutFourSSE2(_mm_or_si128(_mm_srli_si128(b, 8), _mm_slli_si128(c, 8))));
    const __m128i q3 = PackFourSSE2(OutFourSSE2(_mm_srli_si128(c, 4)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_or_si128(q0, _mm_slli_si128(q1, 12)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 16),
                     _mm_or_si128(_mm_srli_si128(q1, 4), _mm_slli_si128(q2, 8)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 32),
                     _mm_or_si128(_mm_srli_si128(q2, 8), _mm_slli_si128(q3, 4)));
  }
  CharcoalRowDouble(p, count);
}

// --- AVX2 -----------------------------------------------------------------

#define ZELVANE_AVX2 __attribute__((target("avx2")))

namespace {

// The four pixels in bytes 0-11 of w -> v, one per 32-bit lane.
ZELVANE_AVX2 inline __m128i OutFourAVX2(__m128i w) {
  const __m128i blue = _mm_setr_epi8(0, -1, -1, -1, 3, -1, -1, -1, 6, -1, -1, -1, 9, -1, -1, -1);
  const __m128i green = _mm_setr_epi8(1, -1, -1, -1, 4, -1, -1, -1, 7, -1, -1, -1, 10, -1, -1, -1);
  const __m128i red = _mm_setr_epi8(2, -1, -1, -1, 5, -1, -1, -1, 8, -1, -1, -1, 11, -1, -1, -1);
  const __m256d b = _mm256_mul_pd(_mm256_cvtepi32_pd(_mm_shuffle_epi8(w, blue)), _mm256_set1_pd(0.11));
  const __m256d g = _mm256_mul_pd(_mm256_cvtepi32_pd(_mm_shuffle_epi8(w, green)), _mm256_set1_pd(0.59));
  const __m256d t = _mm256_add_pd(b, g);
  const __m256d r = _mm256_mul_pd(_mm256_cvtepi32_pd(_mm_shuffle_epi8(w, red)), _mm256_set1_pd(0.3));
  return _mm256_cvttpd_epi32(_mm256_add_pd(t, r));
}

}  // namespace

ZELVANE_AVX2 void CharcoalRowAVX2(uint8_t* pixels, size_t count) {
  // Output byte i of the 48 comes from pixel i / 3.
  const __m128i spread0 = _mm_setr_epi8(0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5);
  const __m128i spread1 = _mm_setr_epi8(5, 5, 6, 6, 6, 7, 7, 7, 8, 8, 8, 9, 9, 9, 10, 10);
  const __m128i spread2 = _mm_setr_epi8(10, 11, 11, 11, 12, 12, 12, 13, 13, 13, 14, 14, 14, 15, 15, 15);
  uint8_t* p = pixels;
  for (; count >= kBlock; count -= kBlock, p += 3 * kBlock) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32));
    const __m128i v0 = OutFourAVX2(a);
    const __m128i v1 = OutFourAVX2(_mm_alignr_epi8(b, a, 12));
    const __m128i v2 = OutFourAVX2(_mm_alignr_epi8(c, b, 8));
    const __m128i v3 = OutFourAVX2(_mm_srli_si128(c, 4));
    const __m128i v = _mm_xor_si128(_mm_packus_epi16(_mm_packs_epi32(v0, v1), _mm_packs_epi32(v2, v3)),
                                    _mm_set1_epi8(-1));  // 255 - v
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_shuffle_epi8(v, spread0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 16), _mm_shuffle_epi8(v, spread1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 32), _mm_shuffle_epi8(v, spread2));
  }
  CharcoalRowDouble(p, count);
}

}  // namespace zelvane

#endif
