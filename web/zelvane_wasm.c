/* The WebAssembly module holds the public calls of zelvane.h and nothing
 * else; web/zelvane.js calls them with plain JavaScript numbers, and relies
 * on what is asserted here. */
#include <zelvane.h>

/* Sizes, strides and addresses are passed as 32-bit numbers. */
_Static_assert(sizeof(size_t) == 4 && sizeof(ptrdiff_t) == 4 && sizeof(void*) == 4,
               "web/zelvane.js passes sizes and addresses as 32-bit numbers");
/* The numbers web/zelvane.js names. */
_Static_assert(ZV_OK == 0 && ZV_OUT_OF_MEMORY == 2 && ZV_RGBA32 == 4,
               "web/zelvane.js names these numbers");

/* The kernel is chosen by what the compiler targets (effect/charcoal_kernels.h):
 * losing -msimd128 would leave every test passing on the slower one. */
#if ZELVANE_WASM_SIMD && !defined(__wasm_simd128__)
#error "ZELVANE_WASM_SIMD is on but the build does not target WebAssembly SIMD"
#endif
