// zelvane_make_bmp WIDTH HEIGHT random|gray|flat OUTPUT: writes a 24-bit
// bottom-up BMP with one of the benchmark pictures, for timing whole calls.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench/pictures.h"

namespace {

// Appends the low bytes of value, least significant first, whatever the byte order of the machine:
// 0x4D42 in 2 bytes goes out as 0x42, 0x4D, which reads "BM".
void Put(std::vector<uint8_t>* out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out->push_back(static_cast<uint8_t>(value >> (8 * i)));
}

}  // namespace

int main(int argc, char** argv) {
  using zelvane::bench::Picture;
  if (argc != 5) {
    std::fprintf(stderr, "usage: zelvane_make_bmp WIDTH HEIGHT random|gray|flat OUTPUT\n");
    return 2;
  }
  const long width = std::atol(argv[1]), height = std::atol(argv[2]);
  if (width <= 0 || height <= 0 || width > 65535 || height > 65535) {
    std::fprintf(stderr, "zelvane_make_bmp: width and height must be 1 to 65535\n");
    return 2;
  }
  Picture picture;
  if (std::strcmp(argv[3], "random") == 0) {
    picture = Picture::kRandom;
  } else if (std::strcmp(argv[3], "gray") == 0) {
    picture = Picture::kGray;
  } else if (std::strcmp(argv[3], "flat") == 0) {
    picture = Picture::kFlat;
  } else {
    std::fprintf(stderr, "zelvane_make_bmp: unknown picture %s\n", argv[3]);
    return 2;
  }
  const auto w = static_cast<int32_t>(width), h = static_cast<int32_t>(height);
  const std::vector<uint8_t> pixels = zelvane::bench::MakePicture(picture, w, h);
  std::vector<uint8_t> head;
  Put(&head, 0x4D42, 2);                                     // "BM"
  Put(&head, static_cast<uint32_t>(54 + pixels.size()), 4);  // bfSize
  Put(&head, 0, 4);                                          // reserved
  Put(&head, 54, 4);                                         // bfOffBits
  Put(&head, 40, 4);                                         // biSize
  Put(&head, static_cast<uint32_t>(w), 4);
  Put(&head, static_cast<uint32_t>(h), 4);
  Put(&head, 1, 2);                                     // planes
  Put(&head, 24, 2);                                    // bits per pixel
  Put(&head, 0, 4);                                     // BI_RGB
  Put(&head, static_cast<uint32_t>(pixels.size()), 4);  // biSizeImage
  Put(&head, 2835, 4);                                  // 72 dpi
  Put(&head, 2835, 4);
  Put(&head, 0, 4);
  Put(&head, 0, 4);
  std::FILE* f = std::fopen(argv[4], "wb");
  if (!f) {
    std::perror(argv[4]);
    return 1;
  }
  const bool ok = std::fwrite(head.data(), 1, head.size(), f) == head.size() &&
                  std::fwrite(pixels.data(), 1, pixels.size(), f) == pixels.size();
  if (std::fclose(f) != 0 || !ok) {
    std::perror(argv[4]);
    return 1;
  }
  return 0;
}
