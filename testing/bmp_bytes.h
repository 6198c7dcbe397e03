// Bytes of a file and its little-endian fields, for building and spoiling
// test files.
#ifndef ZELVANE_TESTING_BMP_BYTES_H
#define ZELVANE_TESTING_BMP_BYTES_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zvtest {

using Bytes = std::vector<uint8_t>;

// Out of range throws: a spoil or a check that reaches past a file is a
// fault of the test, not of the file.
inline uint16_t Le16(const Bytes& b, size_t at) {
  return static_cast<uint16_t>(b.at(at) | (b.at(at + 1) << 8));
}
inline uint32_t Le32(const Bytes& b, size_t at) {
  return b.at(at) | (b.at(at + 1) << 8) | (b.at(at + 2) << 16) |
         (static_cast<uint32_t>(b.at(at + 3)) << 24);
}
inline void SetLe16(Bytes* b, size_t at, uint16_t v) {
  b->at(at) = static_cast<uint8_t>(v);
  b->at(at + 1) = static_cast<uint8_t>(v >> 8);
}
inline void SetLe32(Bytes* b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b->at(at + i) = static_cast<uint8_t>(v >> (8 * i));
}
// The same, shorter, for tables of spoils.
inline void Set16(Bytes& b, size_t at, uint16_t v) { SetLe16(&b, at, v); }
inline void Set32(Bytes& b, size_t at, uint32_t v) { SetLe32(&b, at, v); }

}  // namespace zvtest

#endif
