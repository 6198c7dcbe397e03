// What the charcoal effect must make of a file, worked out on the file's
// own bytes: the one model the tests and the fuzz oracle judge by.
#ifndef ZELVANE_TESTING_EXPECTED_CHARCOAL_H
#define ZELVANE_TESTING_EXPECTED_CHARCOAL_H

#include <cstdint>

#include "testing/bmp_bytes.h"

namespace zvtest {

// Every stored colour replaced by formula(blue, green, red) in each of its
// channels (a channel narrower than 8 bits widened by repeated bits and the
// result narrowed back by rounding; a wider one the other way round), every
// other byte and bit as it was, biSizeImage of an uncompressed file (where
// the header has the field) set to the pixel array's size; the bytes after
// the picture (and a profile kept after it) dropped, and a bfSize larger
// than what is left set to its length. Empty if
// DecodeBmp could not read the file, or its RLE24 stream ends inside a
// record.
using ColourFormula = uint8_t (*)(uint8_t blue, uint8_t green, uint8_t red);
Bytes ExpectedCharcoal(const Bytes& file, ColourFormula formula);

// The same without reading the picture first, for any file the library
// accepted: its picture may be far larger than its bytes (RLE skips over
// rows) or hold indices past its colour table, and only the stored colours
// matter. Empty if the headers, the colour table or an uncompressed pixel
// array do not fit in the file, or an RLE24 stream ends inside a record.
Bytes ExpectedCharcoalBytes(const Bytes& file, ColourFormula formula);

}  // namespace zvtest

#endif
