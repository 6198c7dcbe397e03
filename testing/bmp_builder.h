// Everything the tests build, read and judge BMP files with.
#ifndef ZELVANE_TESTING_BMP_BUILDER_H
#define ZELVANE_TESTING_BMP_BUILDER_H

#include "bmp_bytes.h"
#include "bmp_decoder.h"
#include "bmp_encoder.h"
#include "expected_charcoal.h"
#include "scratch_files.h"

#endif
