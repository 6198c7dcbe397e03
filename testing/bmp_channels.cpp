/*
 * Resizes colour channel values between 8 bits and the width a mask gives them, and finds a mask's
 * lowest set bit and its number of set bits. WidenBits takes a remainder by `bits`, so a width of
 * 0 must not reach it.
 */
#include "testing/bmp_channels.h"

#include <cmath>

namespace zvtest {
namespace detail {

int LowestBit(uint32_t mask) {
  int shift = 0;
  while (mask != 0 && (mask & 1) == 0) {
    mask >>= 1;
    ++shift;
  }
  return shift;
}

int BitCount(uint32_t mask) {
  int n = 0;
  for (int i = 0; i < 32; ++i) n += (mask >> i) & 1;
  return n;
}

uint8_t WidenBits(uint32_t value, int bits) {
  uint32_t out = 0;
  for (int i = 0; i < 8; ++i) {
    const int from = bits - 1 - (i % bits);
    out |= ((value >> from) & 1u) << (7 - i);
  }
  return static_cast<uint8_t>(out);
}

uint32_t NarrowBits(uint8_t value, int bits) {
  // Rounds to the nearest step: 128 at 5 bits is 128 * 31 / 255 = 15.56, so 16.
  return static_cast<uint32_t>(std::lround(value * ((1 << bits) - 1) / 255.0));
}

uint8_t ToEight(uint32_t value, int bits) {
  if (bits <= 8) return WidenBits(value, bits);
  // A double holds 2^32 - 1 exactly; shifting a 32-bit 1 by 32 would be undefined.
  const double top = std::ldexp(1.0, bits) - 1;
  return static_cast<uint8_t>(std::lround(value * 255.0 / top));
}

uint32_t FromEight(uint8_t value, int bits) {
  if (bits <= 8) return NarrowBits(value, bits);
  uint64_t out = 0;
  for (int i = 0; i < bits; ++i) out |= uint64_t{(value >> (7 - i % 8)) & 1u} << (bits - 1 - i);
  return static_cast<uint32_t>(out);
}

}  // namespace detail
}  // namespace zvtest
