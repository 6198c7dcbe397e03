// The two ends of a call's stream: where the input's bytes come from and
// where the output goes. The pipeline (charcoal_stream.h) and the writer
// that hands buffers to a sink (stream_writer.h) both stand on these alone.
#ifndef ZELVANE_LIB_PIPELINE_BYTE_STREAM_H
#define ZELVANE_LIB_PIPELINE_BYTE_STREAM_H

#include <cerrno>
#include <cstddef>
#include <cstdint>

#include "lib/format/bmp.h"
#include "lib/format/status.h"

namespace zelvane {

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
  // Nothing more will be read: let go of what the source holds (a file is
  // closed). The pipeline calls it once every byte the output needs has
  // been read, before the sink commits, since a file still open for reading
  // cannot be replaced on Windows; calling it again does nothing.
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

}  // namespace zelvane

#endif
