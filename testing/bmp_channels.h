// Channel arithmetic shared by the tests' encoder, decoder and
// expected model (not for the tests themselves).
#ifndef ZELVANE_TESTING_BMP_CHANNELS_H
#define ZELVANE_TESTING_BMP_CHANNELS_H

#include <cstdint>

namespace zvtest {
namespace detail {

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
