#include "testing/bmp_decoder.h"

#include <algorithm>
#include <stdexcept>

#include "testing/bmp_layout.h"

namespace zvtest {

using detail::Channel;
using detail::Layout;
using detail::ReadLayout;

bool DecodeBmp(const Bytes& f, Picture* picture) {
  Layout l;
  if (!ReadLayout(f, &l) || l.huffman) return false;
  picture->width = l.width;
  picture->height = l.height;
  picture->pixels.assign(static_cast<size_t>(l.width) * l.height, Colour{});
  auto tableColour = [&](uint32_t i) {
    if (i >= l.colours) throw std::runtime_error("index past the colour table");
    const uint8_t* e = f.data() + l.tableAt + size_t{i} * l.entryBytes;
    return Colour{e[0], e[1], e[2]};
  };
  auto put = [&](int64_t fileRow, int64_t x, Colour c) {
    if (fileRow < 0 || fileRow >= l.height || x < 0 || x >= l.width) return;
    const int64_t y = l.topDown ? fileRow : l.height - 1 - fileRow;
    picture->pixels[static_cast<size_t>(y * l.width + x)] = c;
  };

  if (l.rle && l.bits == 24) {
    // Skipped pixels show black.
    size_t at = l.offBits;
    const size_t end = std::min(f.size(), size_t{l.offBits} + l.sizeImage);
    int64_t x = 0, row = 0;
    auto colourAt = [&](size_t i) { return Colour{f[i], f[i + 1], f[i + 2]}; };
    while (at + 1 < end) {
      const uint8_t n = f[at], c = f[at + 1];
      if (n > 0) {
        if (at + 4 > end) return false;
        for (int k = 0; k < n; ++k) put(row, x++, colourAt(at + 1));
        at += 4;
        continue;
      }
      at += 2;
      if (c == 0) {
        ++row;
        x = 0;
      } else if (c == 1) {
        break;
      } else if (c == 2) {
        if (at + 1 >= end) return false;
        x += f[at];
        row += f[at + 1];
        at += 2;
      } else {
        const size_t bytes = 3 * size_t{c};
        if (at + bytes + (bytes & 1) > end) return false;
        for (int k = 0; k < c; ++k) put(row, x++, colourAt(at + 3 * k));
        at += bytes + (bytes & 1);
      }
    }
    return true;
  }

  if (l.rle) {
    const bool rle8 = l.compression == 1;
    for (auto& p : picture->pixels) p = tableColour(0);  // what skipped pixels show
    size_t at = l.offBits;
    const size_t end = std::min(f.size(), size_t{l.offBits} + l.sizeImage);
    int64_t x = 0, row = 0;
    while (at + 1 < end) {
      const uint8_t n = f[at], c = f[at + 1];
      at += 2;
      if (n > 0) {
        for (int k = 0; k < n; ++k) put(row, x++, tableColour(rle8 ? c : k % 2 == 0 ? c >> 4 : c & 15));
      } else if (c == 0) {
        ++row;
        x = 0;
      } else if (c == 1) {
        break;
      } else if (c == 2) {
        if (at + 1 >= end) return false;
        x += f[at];
        row += f[at + 1];
        at += 2;
      } else {
        const size_t bytes = rle8 ? c : (c + 1) / 2;
        if (at + bytes > end) return false;
        for (int k = 0; k < c; ++k) {
          const uint8_t b = rle8 ? f[at + k] : f[at + k / 2];
          put(row, x++, tableColour(rle8 ? b : k % 2 == 0 ? b >> 4 : b & 15));
        }
        at += bytes + (bytes & 1);
      }
    }
    return true;
  }

  for (int32_t row = 0; row < l.height; ++row) {
    const uint8_t* line = f.data() + l.offBits + row * l.stride;
    for (int32_t x = 0; x < l.width; ++x) {
      if (l.bits <= 8) {
        const size_t bit = static_cast<size_t>(x) * l.bits;
        const int shift = 8 - l.bits - static_cast<int>(bit % 8);
        put(row, x, tableColour((line[bit / 8] >> shift) & ((1u << l.bits) - 1)));
      } else if (l.bits == 24) {
        put(row, x, {line[3 * x], line[3 * x + 1], line[3 * x + 2]});
      } else {
        const size_t bytes = l.bits / 8;
        uint32_t value = 0;
        for (size_t k = 0; k < bytes; ++k) value |= uint32_t{line[bytes * x + k]} << (8 * k);
        put(row, x, {Channel(value, l.masks[2]), Channel(value, l.masks[1]), Channel(value, l.masks[0])});
      }
    }
  }
  return true;
}

}  // namespace zvtest
