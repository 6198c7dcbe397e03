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
