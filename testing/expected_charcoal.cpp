#include "testing/expected_charcoal.h"

#include <cstddef>
#include <vector>

#include "testing/bmp_channels.h"
#include "testing/bmp_decoder.h"
#include "testing/bmp_layout.h"

namespace zvtest {

using detail::BitCount;
using detail::Channel;
using detail::FromEight;
using detail::Layout;
using detail::LowestBit;
using detail::ReadLayout;
using detail::Rle24Triplets;

Bytes ExpectedCharcoal(const Bytes& file, ColourFormula formula) {
  Layout l;
  Picture ignored;
  // The decoded picture is thrown away; decoding only decides acceptance. Huffman files skip it
  // and pass on their layout alone.
  if (!ReadLayout(file, &l) || (!l.huffman && !DecodeBmp(file, &ignored))) return {};
  return ExpectedCharcoalBytes(file, formula);
}

Bytes ExpectedCharcoalBytes(const Bytes& file, ColourFormula formula) {
  Layout l;
  if (!ReadLayout(file, &l) || l.outputEnd > file.size()) return {};
  // What follows the picture is dropped, and a bfSize that counted it
  // (or more) becomes the output's length.
  Bytes out(file.begin(), file.begin() + static_cast<ptrdiff_t>(l.outputEnd));
  if (Le32(file, 2) > l.outputEnd) SetLe32(&out, 2, static_cast<uint32_t>(l.outputEnd));
  if (l.infoSize >= 24 && !l.compressed()) {
    SetLe32(&out, 34, static_cast<uint32_t>(l.stride * l.height));
  }
  if (l.rle && l.bits == 24) {
    std::vector<size_t> triplets;
    if (!Rle24Triplets(file, l.offBits, l.sizeImage, &triplets)) return {};
    for (size_t at : triplets)
      out[at] = out[at + 1] = out[at + 2] = formula(out[at], out[at + 1], out[at + 2]);
    return out;
  }
  if (l.bits <= 8) {
    for (uint32_t i = 0; i < l.colours; ++i) {
      uint8_t* e = out.data() + l.tableAt + size_t{i} * l.entryBytes;
      e[0] = e[1] = e[2] = formula(e[0], e[1], e[2]);
    }
    return out;
  }
  // Rows of no bytes hold nothing to change, however many a header claims.
  for (int32_t row = 0; l.stride > 0 && row < l.height; ++row) {
    uint8_t* line = out.data() + l.offBits + row * l.stride;
    for (int32_t x = 0; x < l.width; ++x) {
      if (l.bits == 24) {
        uint8_t* p = line + 3 * x;
        p[0] = p[1] = p[2] = formula(p[0], p[1], p[2]);
        continue;
      }
      const size_t bytes = l.bits / 8;
      uint8_t* p = line + bytes * x;
      uint32_t value = 0;
      for (size_t k = 0; k < bytes; ++k) value |= uint32_t{p[k]} << (8 * k);
      const uint8_t gray = formula(Channel(value, l.masks[2]), Channel(value, l.masks[1]),
                                   Channel(value, l.masks[0]));
      for (uint32_t mask : l.masks) {
        value = (value & ~mask) | (FromEight(gray, BitCount(mask)) << LowestBit(mask));
      }
      for (size_t k = 0; k < bytes; ++k) p[k] = static_cast<uint8_t>(value >> (8 * k));
    }
  }
  return out;
}

}  // namespace zvtest
