#include "lib/kernels/charcoal.h"

#include <cfloat>
#include <cstddef>
#include <cstring>

#include "lib/kernels/charcoal_formula.h"
#include "lib/kernels/charcoal_kernels.h"

// The build guards the formula needs (docs/kernels.md, "The build guards"):
// those the preprocessor can see.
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

void CharcoalRowRGBSwapped(const uint8_t* in, uint8_t* out, size_t count) {
  const CharcoalRowFunction row = CharcoalChosen().bgr.row;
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

void CharcoalRowRGB(const uint8_t* in, uint8_t* out, size_t count) {
  CharcoalChosen().rgb.row(in, out, count);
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

void CharcoalGray(const uint8_t* in, uint8_t* out, size_t count) {
  CharcoalChosen().gray.row(in, out, count);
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

void CharcoalRows24(const uint8_t* in, uint8_t* out, int32_t width, int32_t height,
                    int32_t rowStride) {
  CharcoalRows24With(CharcoalChosen().bgr.row, in, out, width, height, rowStride);
}

}  // namespace zelvane
