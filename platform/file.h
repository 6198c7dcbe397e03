// Byte streams for the charcoal call: our stand-in for the platform's file
// services, reduced to what the call needs. Every function reports failure
// with false and a system error code in *err.
#ifndef ZELVANE_PLATFORM_FILE_H
#define ZELVANE_PLATFORM_FILE_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/stream_size.h"
#include "platform/stop_flag.h"

namespace zelvane {
namespace platform {

// Which file a handle reads, so that an output can tell whether it is
// about to replace the input itself.
struct FileIdentity {
  uint64_t device = 0;
  uint64_t file = 0;
  bool known = false;
};

struct InputFile {
  intptr_t handle = -1;
  uint64_t size =
      0;  // measured at open, before anything is read; or kUnknownSize (a pipe, a terminal)
  FileIdentity identity;
  bool stream = false;   // a pipe, terminal or socket: a read may wait for ever
  bool readsAt = false;  // a file opened by name: ReadInputFileAt works
};

enum class OpenInputResult { kOk, kFailed, kNotRegular };

// Opens a regular file for reading. Directories, FIFOs and devices are
// refused (kNotRegular): they have no size to measure, and a FIFO without a
// writer would block the caller.
OpenInputResult OpenInputFile(const char* path, InputFile* file, int* err);
// The process's standard input, on a handle of its own: a regular file is
// measured from its position to its end, anything else is a stream of
// unknown size. False only when there is no standard input.
bool OpenStandardInput(InputFile* file, int* err);
// Reads between 1 and `count` bytes, or 0 at the end of the file. A read
// interrupted by a signal is retried, unless `stop` is given and set: then
// it fails with EINTR, so that a caller can give up on a stream that may
// never deliver.
bool ReadInputFile(InputFile* file, void* buffer, size_t count, size_t* got, int* err,
                   StopFlag stop = {});
// Reads between 1 and `count` bytes at `offset`, or 0 past the end, for a
// file with readsAt. Safe from several threads at once on one file; where
// the file's position is left is unspecified, until SeekInputFile.
bool ReadInputFileAt(InputFile* file, uint64_t offset, void* buffer, size_t count, size_t* got,
                     int* err);
// Sets the position of a file with readsAt, from which ReadInputFile goes on.
bool SeekInputFile(InputFile* file, uint64_t offset, int* err);
void CloseInputFile(InputFile* file);

// Which file `path` names now, links followed; false when it names none.
bool IdentifyFile(const char* path, FileIdentity* identity);

// The file layer's own names: UTF-16 on Windows, whose wide functions
// take long paths, the narrow names elsewhere.
#if defined(_WIN32)
using PathChar = wchar_t;
#else
using PathChar = char;
#endif

// OpenInputFile and CreateOutputFile for a name already in the file
// layer's own form, used as it is: on Windows UTF-16 that no code page
// stands between, elsewhere the narrow name itself.
#if defined(_WIN32)
OpenInputResult OpenInputFileNative(const PathChar* path, InputFile* file, int* err);
#else
inline OpenInputResult OpenInputFileNative(const PathChar* path, InputFile* file, int* err) {
  return OpenInputFile(path, file, err);
}
#endif

// An output under construction: written to a temporary file beside the
// target and renamed over it by CommitOutputFile, so that the target is
// either its old self or the complete new file. Targets that are not
// regular files (a terminal, /dev/null, a pipe) are written directly.
// A symbolic link is followed to the file it names, which is what is
// replaced (or created, for a link to a file not there yet); the link stays.
struct OutputFile {
  intptr_t handle = -1;
  // POSIX: the folder that holds the target, open, so that the names below
  // are short names inside it, whatever the length of the path to it.
  intptr_t folder = -1;
  // POSIX: the file being replaced, open until the commit hands what it
  // has (owner, mode, attributes) to the new one; -1 for a new file.
  intptr_t replaced = -1;
  std::unique_ptr<PathChar[]> target;  // where the file ends up
  std::unique_ptr<PathChar[]> temp;    // null when writing directly
  bool replacesInput = false;          // the file replaced is the input itself
  bool stream = false;                 // a pipe, terminal or socket: a write may wait for ever
  bool writesAt = false;               // a temporary file: WriteOutputFileAt works
};

// `input`, if given, is the file being read: replacing it is what calls
// for a sync on commit.
bool CreateOutputFile(const char* path, const FileIdentity* input, OutputFile* file, int* err);
#if defined(_WIN32)
bool CreateOutputFileNative(const PathChar* path, const FileIdentity* input, OutputFile* file,
                            int* err);
#else
inline bool CreateOutputFileNative(const PathChar* path, const FileIdentity* input,
                                   OutputFile* file, int* err) {
  return CreateOutputFile(path, input, file, err);
}
#endif
// The process's standard output, on a handle of its own, written directly:
// it has no name to replace, so what was written before a failure stays.
bool OpenStandardOutput(OutputFile* file, int* err);
// Writes all `count` bytes; interrupted by a signal, goes on or fails
// with EINTR as ReadInputFile does.
bool WriteOutputFile(OutputFile* file, const void* data, size_t count, int* err,
                     StopFlag stop = {});
// Sets room for `bytes` aside for a file with writesAt, where the file
// system keeps such room as space not yet written (ext4, XFS): the writes
// then fill it in instead of finding room page by page, which is faster.
// Only a hint: where it cannot, nothing happens, and the writes report
// what fails.
void ReserveOutputFile(OutputFile* file, uint64_t bytes);
// Writes all `count` bytes at `offset`, for a file with writesAt. Safe from
// several threads at once on one file; where the file's position is left
// is unspecified, until SeekOutputFile.
bool WriteOutputFileAt(OutputFile* file, uint64_t offset, const void* data, size_t count, int* err);
// Sets the position of a file with writesAt, where WriteOutputFile goes on.
bool SeekOutputFile(OutputFile* file, uint64_t offset, int* err);
enum class CopyRangeResult { kDone, kUnsupported, kEnded, kReadFailed, kWriteFailed };

// Copies `count` bytes from the input's position to the output's, inside
// the system where it can (copy_file_range), without passing them through
// the caller's memory. kUnsupported, with nothing copied, where it cannot
// (another file system, a pipe, an older kernel, Windows): the caller then
// copies them itself. kEnded when the input ends first.
CopyRangeResult CopyFileRange(InputFile* in, OutputFile* out, uint64_t count, int* err);

// Gives a file that replaces another that file's owner and group where
// allowed, its extended attributes and its mode, then closes and renames;
// on failure the temporary file is removed. A file that replaces the input
// itself is first synced to the disk, and its folder after the rename, so
// that a crash cannot cost the only copy of the picture. Any other output
// is not synced, as cp does not: a new file puts nothing at stake, and a
// replaced one was asked to go while the input it is made from is still
// there to make it again.
bool CommitOutputFile(OutputFile* file, int* err);
// Closes and removes the temporary file; the target is left as it was.
void DiscardOutputFile(OutputFile* file);

}  // namespace platform
}  // namespace zelvane

#endif
