// Byte streams for the charcoal call: our stand-in for the platform's file
// services, reduced to what the call needs. Every function reports failure
// with false and a system error code in *err.
#ifndef ZELVANE_PLATFORM_FILE_H
#define ZELVANE_PLATFORM_FILE_H

#include <cstddef>
#include <cstdint>
#include <memory>

namespace zelvane {
namespace platform {

struct InputFile {
  intptr_t handle = -1;
  uint64_t size = 0;  // measured at open, before anything is read
};

enum class OpenInputResult { kOk, kFailed, kNotRegular };

// Opens a regular file for reading. Directories, FIFOs and devices are
// refused (kNotRegular): they have no size to measure, and a FIFO without a
// writer would block the caller.
OpenInputResult OpenInputFile(const char* path, InputFile* file, int* err);
// Reads exactly `count` bytes; end of file before that is a failure.
bool ReadInputFile(InputFile* file, void* buffer, size_t count, int* err);
void CloseInputFile(InputFile* file);

// An output under construction: written to a temporary file beside the
// target and renamed over it by CommitOutputFile, so that the target is
// either its old self or the complete new file. Targets that are not
// regular files (a terminal, /dev/null, a pipe) are written directly.
struct OutputFile {
  intptr_t handle = -1;
  std::unique_ptr<char[]> target;  // where the file ends up
  std::unique_ptr<char[]> temp;    // null when writing directly
  bool replaces = false;           // an existing file is to be replaced
};

bool CreateOutputFile(const char* path, OutputFile* file, int* err);
bool WriteOutputFile(OutputFile* file, const void* data, size_t count, int* err);
// Closes and renames; on failure the temporary file is removed. A file that
// replaces an existing one is first synced to the disk, so that a crash
// cannot cost the old file without the new one being there in its place; a
// new file is not, as nothing that existed before is at stake.
bool CommitOutputFile(OutputFile* file, int* err);
// Closes and removes the temporary file; the target is left as it was.
void DiscardOutputFile(OutputFile* file);

}  // namespace platform
}  // namespace zelvane

#endif
