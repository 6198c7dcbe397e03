// A reader of the tests' own for the files the encoder writes, sharing
// nothing with the library.
#ifndef ZELVANE_TESTING_BMP_DECODER_H
#define ZELVANE_TESTING_BMP_DECODER_H

#include "testing/bmp_bytes.h"
#include "testing/bmp_encoder.h"

namespace zvtest {

// Reads any file EncodeBmp writes but Huffman 1D, and the common layouts
// other writers use. False if it cannot.
bool DecodeBmp(const Bytes& file, Picture* picture);

}  // namespace zvtest

#endif
