// The ways to break a good file, each with what the library must say of
// it: the one table the memory tests, the named bad files (tests/bad/,
// written by fuzz/make_corpus.cpp) and their manifest stand on.
#ifndef ZELVANE_TESTING_BROKEN_FILES_H
#define ZELVANE_TESTING_BROKEN_FILES_H

#include <functional>
#include <string>
#include <vector>

#include "lib/format/status.h"
#include "testing/bmp_bytes.h"

namespace zvtest {

struct BrokenFile {
  const char* name;                   // its file name in tests/bad/
  std::function<void(Bytes&)> spoil;  // breaks GoodFile()'s bytes
  zelvane::Status status;             // what PipelineOverMemory must refuse it with
};

// A valid 5 x 2 file, 86 bytes: bfOffBits 54, two rows of 15 pixel bytes
// and 1 of padding.
Bytes GoodFile();

// A 7 x 3 RLE24 file whose stream holds absolute runs of odd and even
// lengths as well as encoded ones; `infoSize` 40 or an OS/2 2.x size.
Bytes Rle24File(uint32_t infoSize);

// A whole JPEG file of 159 bytes (a 1 x 1 gray picture), as BMP writers
// that embed one store it in place of the pixels.
Bytes TinyJpeg();

// Every broken file, each fault once.
const std::vector<BrokenFile>& BrokenFiles();

// GoodFile() spoiled as `broken` says.
Bytes Broken(const BrokenFile& broken);

// tests/bad/manifest.txt as the table gives it: each file and the line
// BMPCharcoal prints for it.
std::string BadFilesManifest();

}  // namespace zvtest

#endif
