#include "testing/bmp_layout.h"

#include <algorithm>

#include "testing/bmp_channels.h"

namespace zvtest {
namespace detail {

bool ReadLayout(const Bytes& f, Layout* l) {
  if (f.size() < 26 || f[0] != 'B' || f[1] != 'M') return false;
  l->offBits = Le32(f, 10);
  l->infoSize = Le32(f, 14);
  int64_t width, height;
  uint32_t used = 0;
  if (l->infoSize == 12) {
    width = Le16(f, 18);
    height = Le16(f, 20);
    l->bits = Le16(f, 24);
    l->compression = 0;
    l->entryBytes = 3;
  } else {
    // A header shorter than 40 bytes (OS/2 2.x) holds the fields that fit.
    if (l->infoSize < 16 || f.size() < 14 + std::min<size_t>(l->infoSize, 40)) return false;
    auto field = [&](size_t at) { return at + 4 <= 14 + size_t{l->infoSize} ? Le32(f, at) : 0; };
    width = static_cast<int32_t>(Le32(f, 18));
    height = static_cast<int32_t>(Le32(f, 22));
    l->bits = Le16(f, 28);
    l->compression = field(30);
    l->sizeImage = field(34);
    used = field(46);
    l->entryBytes = 4;
  }
  l->topDown = height < 0;
  l->width = static_cast<int32_t>(width < 0 ? -width : width);
  l->height = static_cast<int32_t>(height < 0 ? -height : height);
  l->tableAt = 14 + l->infoSize;
  l->rle = l->compression == 1 || l->compression == 2 || (l->compression == 4 && l->bits == 24);
  l->huffman = l->compression == 3 && l->bits == 1;
  // A profile named by a V5 header, where it is in the file.
  const bool v5 = l->infoSize == 124 && f.size() >= 14 + 124;
  const uint32_t profileType = v5 ? Le32(f, 14 + 56) : 0;
  const bool profiled = profileType == 0x4D424544 || profileType == 0x4C494E4B;  // MBED, LINK
  const size_t profileAt = v5 ? 14 + size_t{Le32(f, 14 + 112)} : 0;
  const size_t profileSize = v5 ? Le32(f, 14 + 116) : 0;
  if (l->compressed() && l->sizeImage == 0) {
    // No size stated: readers take the stream to the file's end, and not
    // into a profile after it. An RLE stream ends sooner where its
    // end-of-bitmap record comes; a Huffman one, which has none, where
    // bfSize ends it sooner.
    size_t end = f.size();
    const uint32_t fileSize = Le32(f, 2);
    if (l->huffman && fileSize > l->offBits && fileSize < end) end = fileSize;
    if (profiled && profileSize != 0 && profileAt > l->offBits && profileAt < end) end = profileAt;
    if (l->rle && end > l->offBits) end = RleEnd(f.data(), l->offBits, end, l->bits);
    if (end > l->offBits) l->sizeImage = static_cast<uint32_t>(end - l->offBits);
  }
  if ((l->compression == 3 && l->bits >= 16) || l->compression == 6) {
    // After a 40-byte header or inside a larger one: same place.
    if (f.size() < 66) return false;
    l->masks[0] = Le32(f, 54);
    l->masks[1] = Le32(f, 58);
    l->masks[2] = Le32(f, 62);
  } else if (l->bits == 16) {
    l->masks[0] = 0x7C00;
    l->masks[1] = 0x03E0;
    l->masks[2] = 0x001F;
  } else {
    l->masks[0] = 0xFF0000;
    l->masks[1] = 0x00FF00;
    l->masks[2] = 0x0000FF;
  }
  if (l->bits <= 8) {
    // The whole entries before the pixels, as many as biClrUsed says at most.
    const uint32_t stated = used != 0 ? used : 1u << l->bits;
    const uint32_t stored = l->offBits > l->tableAt ? (l->offBits - l->tableAt) / l->entryBytes : 0;
    l->colours = std::min(stated, stored);
  }
  l->stride = (static_cast<size_t>(l->width) * l->bits + 31) / 32 * 4;
  const size_t pixelEnd =
      l->offBits +
      (l->compressed() ? size_t{l->sizeImage} : l->stride * static_cast<size_t>(l->height));
  l->outputEnd = pixelEnd;
  if (profiled && profileSize != 0 && profileAt >= pixelEnd) l->outputEnd = profileAt + profileSize;
  if (l->bits <= 8 && l->tableAt + size_t{l->colours} * l->entryBytes > f.size()) return false;
  if (!l->compressed() && l->offBits + l->stride * l->height > f.size()) return false;
  return true;
}

uint8_t Channel(uint32_t pixel, uint32_t mask) {
  return ToEight((pixel & mask) >> LowestBit(mask), BitCount(mask));
}

size_t RleEnd(const uint8_t* f, size_t at, size_t end, uint16_t bits) {
  while (at + 2 <= end) {
    const uint8_t n = f[at], c = f[at + 1];
    if (n > 0) {
      at += bits == 24 ? 4 : 2;  // the count, then a triplet or a byte of indices
    } else if (c == 1) {
      return at + 2;
    } else if (c == 0) {
      at += 2;
    } else if (c == 2) {
      at += 4;
    } else {
      const size_t bytes = bits == 24 ? 3 * size_t{c} : bits == 8 ? c : (size_t{c} + 1) / 2;
      at += 2 + bytes + bytes % 2;
    }
  }
  return end;
}

bool Rle24Triplets(const Bytes& f, size_t at, size_t size, std::vector<size_t>* triplets) {
  const size_t end = at + size;
  if (end > f.size()) return false;
  while (at < end) {
    if (at + 2 > end) return false;
    const uint8_t n = f[at], c = f[at + 1];
    if (n > 0) {
      if (at + 4 > end) return false;
      triplets->push_back(at + 1);
      at += 4;
    } else if (c == 0) {
      at += 2;
    } else if (c == 1) {
      return true;
    } else if (c == 2) {
      if (at + 4 > end) return false;
      at += 4;
    } else {
      const size_t bytes = 3 * size_t{c} + (c & 1);
      if (at + 2 + bytes > end) return false;
      for (size_t k = 0; k < c; ++k) triplets->push_back(at + 2 + 3 * k);
      at += 2 + bytes;
    }
  }
  return true;
}

}  // namespace detail
}  // namespace zvtest
