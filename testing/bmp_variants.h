// Every stored layout the encoder writes, one variant each: colour tables
// (plain, RLE8, RLE4, Huffman 1D) of any stored length, 16-bit and 32-bit
// bit fields of any width, RLE24, every info header. Tests of each path
// that takes BMP files run them all.
#ifndef ZELVANE_TESTING_BMP_VARIANTS_H
#define ZELVANE_TESTING_BMP_VARIANTS_H

#include <cstdint>
#include <functional>
#include <vector>

#include "testing/bmp_encoder.h"

namespace zvtest {

const std::vector<BmpVariant>& AllBmpVariants();

// A variant of a name, header, bit count and compression, then whatever
// `more` sets, for building them in tables.
BmpVariant Variant(const char* name, uint32_t infoSize, uint16_t bits, uint32_t compression = 0,
                   std::function<void(BmpVariant&)> more = {});

}  // namespace zvtest

#endif
