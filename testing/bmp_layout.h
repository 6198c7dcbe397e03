// The header fields the tests' decoder and expected model need, read on
// their own so that nothing is shared with the library's parser.
#ifndef ZELVANE_TESTING_BMP_LAYOUT_H
#define ZELVANE_TESTING_BMP_LAYOUT_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "testing/bmp_bytes.h"

namespace zvtest {
namespace detail {

struct Layout {
  uint32_t offBits = 0, infoSize = 0;
  int32_t width = 0, height = 0;
  bool topDown = false;
  uint16_t bits = 0;
  // sizeImage: as stated, or for a compressed stream that states none, its
  // length as readers take it.
  uint32_t compression = 0, sizeImage = 0;
  uint32_t tableAt = 0, colours = 0, entryBytes = 0;
  uint32_t masks[3] = {0, 0, 0};  // red, green, blue
  size_t stride = 0;
  bool rle = false;  // RLE8, RLE4 or RLE24
  // Where the output ends: after the pixel array, or after a profile kept
  // after it.
  size_t outputEnd = 0;
  bool huffman = false;  // Huffman 1D
  bool compressed() const { return rle || huffman; }
};

// False for a file too short for its headers, its colour table or, when
// uncompressed, its pixel array.
bool ReadLayout(const Bytes& f, Layout* l);

// A channel of a bit-field pixel, at 8 bits.
uint8_t Channel(uint32_t pixel, uint32_t mask);

// Where an RLE stream (bits 4, 8 or 24) from `at` ends: just after its
// end-of-bitmap record, or at `end` where none comes before it.
size_t RleEnd(const uint8_t* f, size_t at, size_t end, uint16_t bits);

// The offsets of each triplet of an RLE24 stream of `size` bytes at `at`,
// and whether the stream's records all end inside it.
bool Rle24Triplets(const Bytes& f, size_t at, size_t size, std::vector<size_t>* triplets);

}  // namespace detail
}  // namespace zvtest

#endif
