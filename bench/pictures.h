// Test pictures for the benchmarks: 24-bit pixel arrays with padded rows.
#ifndef ZELVANE_BENCH_PICTURES_H
#define ZELVANE_BENCH_PICTURES_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace zelvane {
namespace bench {

enum class Picture { kRandom, kGray, kFlat };

inline const char* PictureName(Picture p) {
  switch (p) {
    case Picture::kRandom: return "random";
    case Picture::kGray: return "gray";
    case Picture::kFlat: return "flat";
  }
  return "?";
}

// Bytes per row, padded to whole 32-bit words as in a BMP file.
inline int32_t RowStride(int32_t width) { return (3 * width + 3) / 4 * 4; }

// random: every byte independent; gray: a random level per pixel, the same
// in blue, green and red; flat: one colour throughout, (119, 39, 63), whose
// exact weighted sum is a whole number (55) without being gray, the slowest
// case of the integer kernels.
inline std::vector<uint8_t> MakePicture(Picture picture, int32_t width, int32_t height) {
  const int32_t stride = RowStride(width);
  std::vector<uint8_t> pixels(static_cast<size_t>(stride) * height);
  uint64_t state = 0x9E3779B97F4A7C15u;
  auto next = [&state] {  // xorshift64*: fast, and the same on every machine
    state ^= state >> 12;
    state ^= state << 25;
    state ^= state >> 27;
    return static_cast<uint8_t>((state * 0x2545F4914F6CDD1Du) >> 56);
  };
  for (int32_t r = 0; r < height; ++r) {
    uint8_t* p = pixels.data() + static_cast<size_t>(r) * stride;
    for (int32_t x = 0; x < width; ++x, p += 3) {
      switch (picture) {
        case Picture::kRandom:
          p[0] = next();
          p[1] = next();
          p[2] = next();
          break;
        case Picture::kGray: p[0] = p[1] = p[2] = next(); break;
        case Picture::kFlat:
          p[0] = 119;
          p[1] = 39;
          p[2] = 63;
          break;
      }
    }
  }
  return pixels;
}

// A buffer starting on a 64-byte boundary. Both ends of a memcpy need the
// same alignment for a fair figure: some processors copy at a tenth of the
// speed when source and destination differ in their offset within 64 bytes.
class AlignedBuffer {
 public:
  explicit AlignedBuffer(size_t size) : storage_(size + 64), size_(size) {
    const auto at = reinterpret_cast<uintptr_t>(storage_.data());
    data_ = storage_.data() + ((64 - at % 64) % 64);
  }
  uint8_t* data() { return data_; }
  size_t size() const { return size_; }

 private:
  std::vector<uint8_t> storage_;
  uint8_t* data_;
  size_t size_;
};

}  // namespace bench
}  // namespace zelvane

#endif
