// The charcoal call as one stream: the headers are read and checked first,
// then the rest of the file flows from a source to a sink through buffers
// of a few hundred KiB, transformed on the way, so that memory does not
// grow with the file. Every entry (files, memory, open streams) runs this
// one pipeline.
#ifndef ZELVANE_EFFECT_CHARCOAL_STREAM_H
#define ZELVANE_EFFECT_CHARCOAL_STREAM_H

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "effect/bmp.h"
#include "effect/status.h"
#include "platform/stop_flag.h"

namespace zelvane {

constexpr uint64_t kUnknownSize = kUnknownFileSize;

// Where the input's bytes come from: a file, a pipe, memory.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Reads between 1 and `count` bytes into `buffer`, or 0 at the end. On
  // failure returns false with the system error in *err.
  virtual bool Read(uint8_t* buffer, size_t count, size_t* got, int* err) = 0;
  // The stream's length when it is known before reading (a regular file,
  // measured when opened), else kUnknownSize.
  virtual uint64_t Size() const { return kUnknownSize; }
  // Called once every byte the output needs has been read, before the sink
  // commits: a file still open for reading cannot be replaced on Windows.
  virtual void Release() {}

  // Whether ReadAt and Seek work: a regular file opened by name, memory.
  // Then several threads may read parts of the pixels at once.
  virtual bool ReadsAt() const { return false; }
  // Reads between 1 and `count` bytes at `offset` from the stream's start,
  // or 0 past its end, as Read does but where the caller says; safe from
  // several threads at once, and it leaves Read's position unspecified.
  virtual bool ReadAt(uint64_t offset, uint8_t* buffer, size_t count, size_t* got, int* err) {
    (void)offset;
    (void)buffer;
    (void)count;
    (void)got;
    *err = EINVAL;
    return false;
  }
  // Sets the position from which Read goes on after reads at offsets.
  virtual bool Seek(uint64_t offset, int* err) {
    (void)offset;
    *err = EINVAL;
    return false;
  }
};

// Where the output goes. Nothing is created before Open, which is called
// only once the input's headers have passed every check; after a failure
// the pipeline calls Discard, and after success Commit.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // `outputBytes` is how long the output will be, or kUnknownSize where
  // that is known only at the end (a stream of unknown length that runs to
  // its end). Returns kOk or the output's failure status.
  virtual Status Open(uint64_t outputBytes, int* err) = 0;
  // Writes all `count` bytes or fails with the system error.
  virtual bool Write(const uint8_t* data, size_t count, int* err) = 0;
  virtual Status Commit(int* err) = 0;
  virtual void Discard() = 0;
  // Whether WriteAt and Seek work: a temporary file, memory. Then several
  // threads may write parts of the pixels at once. Asked before Open too,
  // when it says whether they will, as far as can be told.
  virtual bool WritesAt() const { return false; }
  // Writes all `count` bytes at `offset` from the output's start; safe from
  // several threads at once, and it leaves Write's position unspecified.
  virtual bool WriteAt(uint64_t offset, const uint8_t* data, size_t count, int* err) {
    (void)offset;
    (void)data;
    (void)count;
    *err = EINVAL;
    return false;
  }
  // Sets the position where Write goes on after writes at offsets.
  virtual bool Seek(uint64_t offset, int* err) {
    (void)offset;
    *err = EINVAL;
    return false;
  }
  // Moves `count` bytes from the source's position straight to the sink,
  // where both ends allow it (a file to a file, inside the system), and
  // sets *status to kOk or the failure (kTruncated, kReadError,
  // kWriteError). False, with nothing moved, where they do not: the caller
  // then moves the bytes itself.
  virtual bool CopyFrom(ByteSource* source, uint64_t count, Status* status, int* err) {
    (void)source;
    (void)count;
    (void)status;
    (void)err;
    return false;
  }
};

// The buffer's size: the rows (or bytes) moved by each read, transform and
// write. Small enough to stay in the second-level cache while the kernel
// works on it. Any size of at least kMinStreamChunk gives the same output.
constexpr size_t kStreamChunkBytes = size_t{256} << 10;
constexpr size_t kMinStreamChunk = 16;

// When the writes get a thread of their own (see stream_writer.h): for
// outputs large enough that it pays, always (for tests), or never.
enum class WriterThread { kForLargeFiles, kAlways, kNever };

// How the stream is cut: the buffer's size, and for a memory source, reads
// of whole requests or, when `shortReads` is not 0, of pseudo-random lengths
// drawn from it, as pipes and signals cut real reads short. And when it is
// given up: once `*stop` is true (set from a signal handler, say), the
// stream ends at the next buffer with kStopped and nothing committed.
// `threads` is how many threads read, transform and write buffers of
// pixels at once, each at its own offset, where the source ReadsAt and the
// sink WritesAt: 0 for as many as pay for the picture's size and the
// processors, 1 for the calling thread alone (and a writer thread as
// `writerThread` says).
struct StreamShape {
  size_t chunkBytes = kStreamChunkBytes;
  uint32_t shortReads = 0;
  WriterThread writerThread = WriterThread::kForLargeFiles;
  StopFlag stop = nullptr;
  unsigned threads = 0;
};

// Reads the input's headers from `in` and checks them, opens `out`, then
// streams the transformed file into it and commits it. On failure `out` is
// left unopened or discarded. *osError, if given, receives the system error
// behind a read or write failure (0 when there is none); *layout, if given,
// what the headers describe.
Status CharcoalStream(ByteSource* in, ByteSink* out, const StreamShape& shape, int* osError,
                      BMPLayout* layout = nullptr);

// The call on a file held in memory, through the same pipeline: on success
// *output is the output file, on failure it is empty.
Status CharcoalMemory(const uint8_t* data, size_t size, std::vector<uint8_t>* output,
                      BMPLayout* layout = nullptr, StreamShape shape = {});

}  // namespace zelvane

#endif
