// The first call, kept for the hosts that use it: UTF-16 paths, one fixed
// line on standard output, 999 or 1. The other exports are api.cpp's.
#include <cstdio>

#include "lib/api/paths.h"
#include "zelvane.h"

extern "C" ZELVANE_API int32_t BMPCharcoal(const ZvWideChar* inputPath,
                                           const ZvWideChar* outputPath) {
  zelvane::Status status = zelvane::Status::kOutOfMemory;
  // Nothing the call does should throw; should anything, it must not cross
  // into a C host, where it would end the process.
  try {
    status = zelvane::CharcoalWideFile(inputPath, outputPath, nullptr);
  } catch (...) {
  }
  // Flushed at once, so that the line is not lost if the host dies later or
  // mixes it with output of its own.
  std::fputs(zelvane::StatusMessage(status), stdout);
  std::fflush(stdout);
  return status == zelvane::Status::kOk ? ZELVANE_SUCCESS : ZELVANE_FAILURE;
}
