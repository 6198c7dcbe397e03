// Parts of an output filled and written at their own offsets by several
// threads at once, each part in a buffer of its thread's, so that it stays
// in the cache of the processor that fills it; no order between them is
// needed, since each says where it goes. The threads are the caller's and
// the pool's workers that join it (work_queue.h, thread_pool.h): a worker
// outlives the run, but none touches the filler, the sink or the buffers
// once WritePartsAtOffsets returns.
#ifndef ZELVANE_LIB_PIPELINE_PARTS_WRITER_H
#define ZELVANE_LIB_PIPELINE_PARTS_WRITER_H

#include <cstddef>
#include <cstdint>

#include "lib/pipeline/byte_stream.h"
#include "lib/format/status.h"

namespace zelvane {

// Fills the parts of a run, from several threads at once.
class PartFiller {
 public:
  virtual ~PartFiller() = default;
  // Fills `buffer` (the run's capacity) with part `part` of a run of parts,
  // setting *used to the bytes it holds (at least one) and *offset to where
  // they go in the output; or fails with the system error in *err.
  virtual Status Fill(uint64_t part, uint8_t* buffer, size_t* used, uint64_t* offset,
                      int* err) const = 0;
};

// Fills parts 0 to count - 1 with `filler` and writes each to `sink` at
// its offset, on up to `threads` threads (the caller's among them), thread k
// in buffers[k * capacity, (k + 1) * capacity). Reports the failure of the
// earliest part that failed to be filled or written; the rest are dropped.
Status WritePartsAtOffsets(ByteSink* sink, uint64_t count, const PartFiller& filler,
                           uint8_t* buffers, size_t capacity, unsigned threads, int* err);

}  // namespace zelvane

#endif
