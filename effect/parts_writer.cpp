#include "effect/parts_writer.h"

#include <atomic>
#include <cerrno>

#if !defined(ZELVANE_NO_THREADS)
#include <mutex>
#endif

#include "effect/call_threads.h"

namespace zelvane {
namespace {

// One run, shared by its threads.
struct Parts {
  const PartFiller* filler;
  uint64_t count;
  std::atomic<size_t> taken{0};  // parts handed to a thread so far
  std::atomic<bool> failed{false};
  // The earliest part that failed, and how; under `mutex` where threads are.
  uint64_t failedPart = UINT64_MAX;
  Status status = Status::kOk;
  int err = 0;
#if !defined(ZELVANE_NO_THREADS)
  std::mutex mutex;
#endif
};

void WriteParts(ByteSink* sink, Parts* parts, uint8_t* buffer) {
  for (;;) {
    if (parts->failed.load()) return;
    const uint64_t part = parts->taken.fetch_add(1);
    if (part >= parts->count) return;
    size_t used = 0;
    uint64_t offset = 0;
    int err = 0;
    Status status = parts->filler->Fill(part, buffer, &used, &offset, &err);
    if (status == Status::kOk && !sink->WriteAt(offset, buffer, used, &err)) {
      status = Status::kWriteError;
    }
    if (status != Status::kOk) {
#if !defined(ZELVANE_NO_THREADS)
      std::lock_guard<std::mutex> lock(parts->mutex);
#endif
      if (part < parts->failedPart) {
        parts->failedPart = part;
        parts->status = status;
        parts->err = err;
      }
      parts->failed.store(true);
      return;
    }
  }
}

}  // namespace

Status WritePartsAtOffsets(ByteSink* sink, uint64_t count, const PartFiller& filler,
                           uint8_t* buffers, size_t capacity, unsigned threads, int* err) {
  if (static_cast<size_t>(count) != count) {
    *err = EFBIG;  // more parts than a 32-bit count: never a real file's
    return Status::kWriteError;
  }
  Parts parts;
  parts.filler = &filler;
  parts.count = count;
  if (threads > count) threads = static_cast<unsigned>(count);
  OnCallThreads(threads, [&](unsigned k) { WriteParts(sink, &parts, buffers + k * capacity); });
  if (parts.failed.load()) {
    *err = parts.err;
    return parts.status;
  }
  return Status::kOk;
}

}  // namespace zelvane
