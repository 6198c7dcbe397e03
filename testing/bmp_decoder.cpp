#include "testing/bmp_decoder.h"

#include <algorithm>
#include <stdexcept>

#include "testing/bmp_layout.h"

namespace zvtest {

using detail::Channel;
using detail::Layout;
using detail::ReadLayout;

namespace {

// Where a walk through an RLE stream is: the next record, the stream's end
// (its stated size, or the file's if that is less), and the pixel next
// written, counted in the file's row order.
struct RleWalk {
  size_t at;
  size_t end;
  int64_t x = 0;
  int64_t row = 0;
};

// The records of an RLE4, RLE8 or OS/2 RLE24 stream. The escapes (end of a
// row, end of the picture, delta) are the same in all three; a run of n
// pixels is the format's own: `encoded(walk, n)` takes one that starts at
// walk.at with its count, `absolute(walk, n)` one whose pixels start at
// walk.at, each moving walk.at past it, or giving false when it does not
// fit in the stream. False when a record does not fit.
template <typename Encoded, typename Absolute>
bool WalkRle(const Bytes& f, const Layout& l, Encoded encoded, Absolute absolute) {
  RleWalk w{l.offBits, std::min(f.size(), size_t{l.offBits} + l.sizeImage)};
  while (w.at + 1 < w.end) {
    const uint8_t n = f[w.at], c = f[w.at + 1];
    if (n > 0) {
      if (!encoded(w, n)) return false;
      continue;
    }
    w.at += 2;
    if (c == 0) {
      ++w.row;
      w.x = 0;
    } else if (c == 1) {
      break;
    } else if (c == 2) {
      if (w.at + 1 >= w.end) return false;
      w.x += f[w.at];
      w.row += f[w.at + 1];
      w.at += 2;
    } else if (!absolute(w, c)) {
      return false;
    }
  }
  return true;
}

}  // namespace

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
    auto colourAt = [&](size_t i) { return Colour{f[i], f[i + 1], f[i + 2]}; };
    return WalkRle(
        f, l,
        [&](RleWalk& w, uint8_t n) {  // the count, then the colour and a pad byte
          if (w.at + 4 > w.end) return false;
          for (int k = 0; k < n; ++k) put(w.row, w.x++, colourAt(w.at + 1));
          w.at += 4;
          return true;
        },
        [&](RleWalk& w, uint8_t n) {
          const size_t bytes = 3 * size_t{n};
          if (w.at + bytes + (bytes & 1) > w.end) return false;
          for (int k = 0; k < n; ++k) put(w.row, w.x++, colourAt(w.at + 3 * k));
          w.at += bytes + (bytes & 1);
          return true;
        });
  }

  if (l.rle) {
    const bool rle8 = l.compression == 1;
    for (auto& p : picture->pixels) p = tableColour(0);  // what skipped pixels show
    return WalkRle(
        f, l,
        [&](RleWalk& w, uint8_t n) {  // the count, then the index or two
          const uint8_t c = f[w.at + 1];
          w.at += 2;
          for (int k = 0; k < n; ++k) {
            put(w.row, w.x++, tableColour(rle8 ? c : k % 2 == 0 ? c >> 4 : c & 15));
          }
          return true;
        },
        [&](RleWalk& w, uint8_t n) {
          const size_t bytes = rle8 ? n : (n + 1) / 2;
          if (w.at + bytes > w.end) return false;
          for (int k = 0; k < n; ++k) {
            const uint8_t b = rle8 ? f[w.at + k] : f[w.at + k / 2];
            put(w.row, w.x++, tableColour(rle8 ? b : k % 2 == 0 ? b >> 4 : b & 15));
          }
          w.at += bytes + (bytes & 1);
          return true;
        });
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
        put(row, x,
            {Channel(value, l.masks[2]), Channel(value, l.masks[1]), Channel(value, l.masks[0])});
      }
    }
  }
  return true;
}

}  // namespace zvtest
