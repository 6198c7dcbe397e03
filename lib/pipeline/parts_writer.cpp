#include "lib/pipeline/parts_writer.h"

#include <cerrno>

#include "lib/pipeline/work_queue.h"

namespace zelvane {

Status WritePartsAtOffsets(ByteSink* sink, uint64_t count, const PartFiller& filler,
                           uint8_t* buffers, size_t capacity, unsigned threads, int* err) {
  if (static_cast<size_t>(count) != count) {
    *err = EFBIG;  // more parts than a 32-bit count: never a real file's
    return Status::kWriteError;
  }
  return RunPieces(
      threads, count,
      [&](uint64_t part, unsigned thread, int* partError) {
        uint8_t* buffer = buffers + thread * capacity;
        size_t used = 0;
        uint64_t offset = 0;
        Status status = filler.Fill(part, buffer, &used, &offset, partError);
        if (status == Status::kOk && !sink->WriteAt(offset, buffer, used, partError)) {
          status = Status::kWriteError;
        }
        return status;
      },
      err);
}

}  // namespace zelvane
