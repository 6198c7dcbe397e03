// The one queue of a call's pieces: each thread takes the next piece no
// thread has taken, so that a thread slow to start or to wake (on a busy or virtual
// machine that may be hundreds of microseconds) takes fewer pieces rather
// than holding up the call, and a thread that cannot start leaves its share
// to the others. Once a piece fails no piece is begun, and the failure that
// is reported is that of the earliest piece that failed, whichever thread
// met it first: the same as on one thread.
#ifndef ZELVANE_LIB_PIPELINE_WORK_QUEUE_H
#define ZELVANE_LIB_PIPELINE_WORK_QUEUE_H

#include <atomic>
#include <cstdint>
#if !defined(ZELVANE_NO_THREADS)
#include <mutex>
#endif

#include "lib/pipeline/thread_pool.h"
#include "lib/format/status.h"

namespace zelvane {

// Runs work(piece, thread, &err) for pieces 0 to pieces - 1 on up to
// `threads` threads (the caller and the pool's workers that join it,
// RunOnPool), the caller's among them as thread 0, each thread's number
// below `threads`; work gives kOk or its failure, with the system error in
// err. No thread runs work once it returns kOk or the earliest failed
// piece's failure, its system error in *err.
template <typename Work>
Status RunPieces(unsigned threads, uint64_t pieces, const Work& work, int* err = nullptr) {
  int ignored = 0;
  int& error = err ? *err : ignored;
#if defined(ZELVANE_NO_THREADS)
  threads = 1;
#endif
  if (threads > pieces) threads = static_cast<unsigned>(pieces);
  if (threads <= 1) {
    for (uint64_t piece = 0; piece < pieces; ++piece) {
      const Status status = work(piece, 0u, &error);
      if (status != Status::kOk) return status;
    }
    return Status::kOk;
  }
#if !defined(ZELVANE_NO_THREADS)
  // The native word, which every target's atomics take without a lock.
  std::atomic<size_t> next{0};
  std::atomic<bool> failed{false};
  std::mutex mutex;  // over the earliest failure
  uint64_t failedPiece = UINT64_MAX;
  Status failure = Status::kOk;
  int failureError = 0;
  auto share = [&](unsigned thread) {
    while (!failed.load(std::memory_order_relaxed)) {
      const uint64_t piece = next.fetch_add(1, std::memory_order_relaxed);
      if (piece >= pieces) return;
      int pieceError = 0;
      const Status status = work(piece, thread, &pieceError);
      if (status == Status::kOk) continue;
      std::lock_guard<std::mutex> lock(mutex);
      if (piece < failedPiece) {
        failedPiece = piece;
        failure = status;
        failureError = pieceError;
      }
      failed.store(true, std::memory_order_relaxed);
      return;
    }
  };
  RunOnPool(
      threads,
      [](void* context, unsigned thread) { (*static_cast<decltype(share)*>(context))(thread); },
      &share);
  if (failure != Status::kOk) error = failureError;
  return failure;
#else
  return Status::kOk;
#endif
}

}  // namespace zelvane

#endif
