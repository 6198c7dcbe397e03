/* The WebAssembly module holds the public calls of zelvane.h and nothing
 * else; web/zelvane.js calls them with plain JavaScript numbers, and relies
 * on what is asserted here. */
#include <emscripten/em_js.h>
#include <emscripten/em_macros.h>
#include <stdint.h>
#include <string.h>
#include <zelvane.h>

/* Sizes, strides and addresses are passed as 32-bit numbers. */
_Static_assert(sizeof(size_t) == 4 && sizeof(ptrdiff_t) == 4 && sizeof(void*) == 4,
               "web/zelvane.js passes sizes and addresses as 32-bit numbers");

/* The numbers web/zelvane.js names, as zelvane.h gives them: it asks for
 * each by its macro's name when it loads, so that no copy of a number lives
 * in JavaScript. */
#define ZELVANE_WASM_NAMED(macro) \
  { #macro, macro }
static const struct {
  const char* name;
  int32_t value;
} kNamed[] = {
    ZELVANE_WASM_NAMED(ZV_OK),           ZELVANE_WASM_NAMED(ZV_OUT_OF_MEMORY),
    ZELVANE_WASM_NAMED(ZV_RGBA32),       ZELVANE_WASM_NAMED(ZV_TRUNCATED),
    ZELVANE_WASM_NAMED(ZV_STREAM_ENDED), ZELVANE_WASM_NAMED(ZV_READ_ERROR),
    ZELVANE_WASM_NAMED(ZV_WRITE_ERROR),
};

/* The value of the macro `name`, or -1 for one not in the table. */
int32_t ZvWasmNamed(const char* name);
int32_t ZvWasmNamed(const char* name) {
  for (size_t i = 0; i < sizeof kNamed / sizeof kNamed[0]; ++i) {
    if (strcmp(kNamed[i].name, name) == 0) return kNamed[i].value;
  }
  return -1;
}

/* The kind of fault a status is, named as the Python package's exceptions
 * sort them (DamagedError, UnsupportedError, OSError, MemoryError,
 * ValueError, KeyboardInterrupt), by zelvane.h's groups; "" for ZV_OK. */
const char* ZvWasmStatusKind(ZvStatus status);
const char* ZvWasmStatusKind(ZvStatus status) {
  if (status == ZV_OK) return "";
  if (ZV_STATUS_IS_DAMAGED(status)) return "damaged";
  if (ZV_STATUS_IS_UNSUPPORTED(status)) return "unsupported";
  if (status == ZV_OUT_OF_MEMORY) return "memory";
  if (status == ZV_BAD_ARGUMENT) return "argument";
  if (status == ZV_STOPPED) return "stopped";
  return "io"; /* the paths, reading and writing */
}

/* The kernel is chosen by what the compiler targets (lib/kernels/charcoal_kernels.h):
 * losing -msimd128 would leave every test passing on the slower one. */
#if ZELVANE_WASM_SIMD && !defined(__wasm_simd128__)
#error "ZELVANE_WASM_SIMD is on but the build does not target WebAssembly SIMD"
#endif

/* A JavaScript function cannot be a C function pointer without a table that
 * grows; the stream's callbacks are these two, which hand each piece to the
 * callbacks web/zelvane.js keeps under the stream's number. They never
 * throw: zelvane.js catches what its callers throw and returns a failure. */
/* The bodies are JavaScript, laid out as such. */
/* clang-format off */
EM_JS(ptrdiff_t, zelvane_wasm_read, (int stream, void* buffer, size_t size), {
  return Module['zelvaneStreams'].get(stream).read(buffer, size);
});
EM_JS(int, zelvane_wasm_write, (int stream, const void* data, size_t size), {
  return Module['zelvaneStreams'].get(stream).write(data, size);
});
/* clang-format on */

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
