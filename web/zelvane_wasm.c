/* The WebAssembly module holds the public calls of zelvane.h and nothing
 * else; web/zelvane.js calls them with plain JavaScript numbers, and relies
 * on what is asserted here. */
#include <emscripten/em_js.h>
#include <emscripten/em_macros.h>
#include <stdint.h>
#include <zelvane.h>

/* Sizes, strides and addresses are passed as 32-bit numbers. */
_Static_assert(sizeof(size_t) == 4 && sizeof(ptrdiff_t) == 4 && sizeof(void*) == 4,
               "web/zelvane.js passes sizes and addresses as 32-bit numbers");
/* The numbers web/zelvane.js names. */
_Static_assert(ZV_OK == 0 && ZV_OUT_OF_MEMORY == 2 && ZV_RGBA32 == 4 && ZV_TRUNCATED == 216 &&
                   ZV_STREAM_ENDED == 217 && ZV_READ_ERROR == 400 && ZV_WRITE_ERROR == 401,
               "web/zelvane.js names these numbers");

/* The kernel is chosen by what the compiler targets (lib/kernels/charcoal_kernels.h):
 * losing -msimd128 would leave every test passing on the slower one. */
#if ZELVANE_WASM_SIMD && !defined(__wasm_simd128__)
#error "ZELVANE_WASM_SIMD is on but the build does not target WebAssembly SIMD"
#endif

/* A JavaScript function cannot be a C function pointer without a table that
 * grows; the stream's callbacks are these two, which hand each piece to the
 * callbacks web/zelvane.js keeps under the stream's number. They never
 * throw: zelvane.js catches what its callers throw and returns a failure. */
EM_JS(ptrdiff_t, zelvane_wasm_read, (int stream, void* buffer, size_t size), {
  return Module['zelvaneStreams'].get(stream).read(buffer, size);
});
EM_JS(int, zelvane_wasm_write, (int stream, const void* data, size_t size), {
  return Module['zelvaneStreams'].get(stream).write(data, size);
});

static ptrdiff_t ZELVANE_CALL ReadPiece(void* context, void* buffer, size_t size) {
  return zelvane_wasm_read((int)(intptr_t)context, buffer, size);
}

static int ZELVANE_CALL WritePiece(void* context, const void* data, size_t size) {
  return zelvane_wasm_write((int)(intptr_t)context, data, size);
}

/* ZvCharcoalStream through the callbacks of stream number `stream`. */
ZvStatus ZvWasmCharcoalStream(int stream);
ZvStatus ZvWasmCharcoalStream(int stream) {
  void* context = (void*)(intptr_t)stream;
  return ZvCharcoalStream(ReadPiece, context, WritePiece, context, NULL);
}
