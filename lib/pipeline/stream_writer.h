// Hands full buffers to a sink in order. With a thread, the writes of one
// buffer overlap the reading and transforming of the next, so a call costs
// about the larger of the two instead of their sum. Where the source reads
// and the sink writes at offsets, several threads can instead each read,
// transform and write whole parts of the pixels, every buffer staying in
// the cache of the processor that fills it (parts_writer.h), on the
// caller's thread and the pool's workers that join it. The writer thread
// is the writer's own, ended by Finish or the writer's destruction, within
// one call.
#ifndef ZELVANE_LIB_PIPELINE_STREAM_WRITER_H
#define ZELVANE_LIB_PIPELINE_STREAM_WRITER_H

#include <cstddef>
#include <cstdint>
#include <memory>

#include "lib/pipeline/byte_stream.h"
#include "lib/pipeline/parts_writer.h"
#include "lib/format/status.h"

namespace zelvane {

class StreamWriter {
 public:
  // Buffers of `capacity` bytes each: four with a writer thread
  // (`threaded`), else one for each of `threads` threads.
  StreamWriter(ByteSink* sink, size_t capacity, bool threaded, unsigned threads = 1);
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
  // Whether WriteInParallel can use more than the caller's thread.
  bool Parallel() const { return !threaded_ && threads_ > 1 && sink_->WritesAt(); }
  // Fills `parts` parts with `filler` and writes each where it says
  // (WritePartsAtOffsets), on as many threads as the writer was made for,
  // each in a buffer of the writer's, then sets the sink's position to `end`. Nothing may be queued (call it only
  // on a writer without a thread). Reports the failure of the earliest part
  // that failed to be filled or written.
  Status WriteInParallel(uint64_t parts, const PartFiller& filler, uint64_t end, int* err);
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
  uint8_t* Slot(uint64_t n) const { return memory_.get() + (n % slots_) * capacity_; }

  ByteSink* sink_;
  size_t capacity_;
  bool threaded_;
  unsigned threads_;
  size_t slots_;
  std::unique_ptr<uint8_t[]> memory_;
  uint8_t* current_ = nullptr;
  std::unique_ptr<Shared> shared_;  // the writer thread and what it shares
  int err_ = 0;
  bool failed_ = false;  // without a thread
};

}  // namespace zelvane

#endif
