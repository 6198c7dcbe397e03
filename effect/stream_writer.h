// Hands full buffers to a sink in order. With a thread, the writes of one
// buffer overlap the reading and transforming of the next, so a call costs
// about the larger of the two instead of their sum; the thread lives only
// as long as the writer, within one call.
#ifndef ZELVANE_EFFECT_STREAM_WRITER_H
#define ZELVANE_EFFECT_STREAM_WRITER_H

#include <cstddef>
#include <cstdint>
#include <memory>

#include "effect/charcoal_stream.h"
#include "effect/status.h"

namespace zelvane {

class StreamWriter {
 public:
  // `buffers` buffers of `capacity` bytes each; one when not `threaded`.
  StreamWriter(ByteSink* sink, size_t capacity, bool threaded);
  ~StreamWriter();  // abandons what is not written yet
  StreamWriter(const StreamWriter&) = delete;
  StreamWriter& operator=(const StreamWriter&) = delete;

  // kOutOfMemory when the buffers (or the thread) could not be had; a
  // writer that could not start its thread writes on the caller's.
  Status Start();
  // The buffer to fill next.
  uint8_t* Buffer() const { return current_; }
  size_t Capacity() const { return capacity_; }
  // Queues the first `used` bytes of Buffer() for writing, then Buffer()
  // is another. Reports a failure of any earlier write.
  Status Submit(size_t used);
  // Once everything queued is written, moves `count` bytes from `source`
  // straight to the sink where the two allow it (ByteSink::CopyFrom).
  bool CopyFrom(ByteSource* source, uint64_t count, Status* status, int* err);
  // Waits until everything queued is written, or with `abandon` only for
  // the write in progress, and ends the thread; then the first failure, if
  // any, with its system error in *err. Nothing is written after it.
  Status Finish(bool abandon, int* err);

 private:
  struct Shared;
  void WriteQueued();

  ByteSink* sink_;
  size_t capacity_;
  bool threaded_;
  std::unique_ptr<uint8_t[]> memory_;
  uint8_t* current_ = nullptr;
  std::unique_ptr<Shared> shared_;  // the thread and what it shares
  int err_ = 0;
  bool failed_ = false;  // without a thread
};

}  // namespace zelvane

#endif
