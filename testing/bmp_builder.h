// Everything the tests build, read and judge BMP files with.
#ifndef ZELVANE_TESTING_BMP_BUILDER_H
#define ZELVANE_TESTING_BMP_BUILDER_H

#include "testing/bmp_bytes.h"
#include "testing/bmp_decoder.h"
#include "testing/bmp_encoder.h"
#include "testing/expected_charcoal.h"
#include "testing/scratch_files.h"

#endif
