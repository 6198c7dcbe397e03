// Channel arithmetic and filler shared by the tests' encoder, decoder and
// expected model (not for the tests themselves).
#ifndef ZELVANE_TESTING_BMP_CHANNELS_H
#define ZELVANE_TESTING_BMP_CHANNELS_H

#include <cstdint>

namespace zvtest {
namespace detail {

// Varied bytes from a seed, never the same pattern twice in a row.
class Filler {
 public:
  explicit Filler(uint32_t seed) : x_(seed * 2654435761u + 0x9E3779B9u) {}
  uint8_t Byte() {
    x_ ^= x_ << 13;
    x_ ^= x_ >> 17;
    x_ ^= x_ << 5;
    return static_cast<uint8_t>(x_ >> 8);
  }

 private:
  uint32_t x_;
};

int LowestBit(uint32_t mask);
int BitCount(uint32_t mask);

// The bit string of `value` (`bits` wide) repeated from the top to fill a
// byte: 3 bits abc give abcabcab.
uint8_t WidenBits(uint32_t value, int bits);
uint32_t NarrowBits(uint8_t value, int bits);

// A channel of any width at 8 bits, and back: narrower ones widen by
// repeated bits and come back by rounding, wider ones the other way round.
uint8_t ToEight(uint32_t value, int bits);
uint32_t FromEight(uint8_t value, int bits);

}  // namespace detail
}  // namespace zvtest

#endif
