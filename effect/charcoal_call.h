// The charcoal call's core, shared by BMPCharcoal, the command-line tool,
// the tests and the fuzzer. It reports an exact Status and prints nothing;
// BMPCharcoal turns the Status into its fixed message and result.
#ifndef ZELVANE_EFFECT_CHARCOAL_CALL_H
#define ZELVANE_EFFECT_CHARCOAL_CALL_H

#include <cstddef>
#include <cstdint>
#include <memory>

#include "bmp.h"
#include "status.h"
#include "zelvane.h"

namespace zelvane {

enum class PathConversion { kOk, kNull, kNotRepresentable, kOutOfMemory };

// The narrow (file-system) form of a wide path, in a buffer of its own that
// is always NUL-terminated. Anything short of an exact conversion gives no
// name at all, so that no other file is ever opened in its place.
PathConversion WidePathToNarrow(const ZvWideChar* wide, std::unique_ptr<char[]>* narrow);

// Applies the effect to a decoded image in place.
void CharcoalImage(BMPImage* image);

// Reads the input, applies the effect and writes the output. On failure the
// output path is left as it was. *osError, if given, receives the system
// error behind an open, read or write failure (0 when there is none).
Status CharcoalFile(const ZvWideChar* inputPath, const ZvWideChar* outputPath,
                    int* osError);

// The same on a file held in memory: on success the output file is
// image->bytes[0, image->byteCount).
Status CharcoalMemory(const uint8_t* data, size_t size, BMPImage* image);

}  // namespace zelvane

#endif
