#include "lib/pipeline/stream_writer.h"

#include <atomic>
#include <new>

#if !defined(ZELVANE_NO_THREADS)
#include <condition_variable>
#include <mutex>
#include <thread>
#endif

#include "lib/pipeline/call_threads.h"

namespace zelvane {
namespace {

// Enough for the writer never to wait for the transform, nor the transform
// for the writer, when their speeds wobble; each is one chunk.
constexpr size_t kThreadBuffers = 4;

}  // namespace

#if !defined(ZELVANE_NO_THREADS)
// Buffer n lives in slot n % kThreadBuffers. What the caller and the writer
// thread hand each other are atomics, so that neither ever waits on the
// other's lock between two buffers; the mutex serves only to sleep when
// there is nothing to do. Each side sleeps after counting itself among the
// sleepers and looking once more, and the other side looks at that count
// after its change (both in one total order), so no wake-up is lost.
struct StreamWriter::Shared {
  std::atomic<size_t> sizes[kThreadBuffers] = {};  // a slot's bytes to write, or 0 while not full
  // Counts of buffers in the native word, which every target's atomics
  // take without a lock; they may wrap, as only their differences and
  // their remainders by kThreadBuffers count.
  std::atomic<size_t> written{0};      // buffers done with so far
  std::atomic<bool> closing{false};    // nothing more comes: write the rest, then end
  std::atomic<bool> abandoned{false};  // nothing more is wanted: end now
  std::atomic<bool> failed{false};     // a write failed, with `err` (set before it)
  int err = 0;
  size_t next = 0;  // the buffer Buffer() is; the caller's thread alone uses it

  std::mutex mutex;
  std::condition_variable filled;  // the writer sleeps on it
  std::condition_variable freed;   // the caller sleeps on it
  std::atomic<int> writerSleeps{0};
  std::atomic<int> callerSleeps{0};
  std::thread thread;

  template <typename Ready>
  void AwaitFilled(Ready ready) {
    Await(filled, writerSleeps, ready);
  }
  template <typename Ready>
  void AwaitFreed(Ready ready) {
    Await(freed, callerSleeps, ready);
  }
  void Filled() { Wake(filled, writerSleeps); }
  void Freed() { Wake(freed, callerSleeps); }

 private:
  template <typename Ready>
  void Await(std::condition_variable& wake, std::atomic<int>& sleepers, Ready ready) {
    if (ready()) return;
    std::unique_lock<std::mutex> lock(mutex);
    sleepers.fetch_add(1);
    wake.wait(lock, ready);
    sleepers.fetch_sub(1);
  }
  void Wake(std::condition_variable& wake, std::atomic<int>& sleepers) {
    // The caller's change is a store, and a plain load of another atomic
    // after it is the one pair a translator may let pass each other when
    // it maps seq_cst to acquire and release alone (qemu-user running
    // AArch64 on x86 appears to): the wake-up was lost and Finish waited
    // on a writer asleep. A read-modify-write keeps that order everywhere;
    // a fence would too, but ThreadSanitizer does not take one.
    if (sleepers.fetch_add(0) == 0) return;
    std::lock_guard<std::mutex> lock(mutex);
    wake.notify_all();
  }
};
#else
struct StreamWriter::Shared {};
#endif

StreamWriter::StreamWriter(ByteSink* sink, size_t capacity, bool threaded, unsigned threads)
    : sink_(sink),
      capacity_(capacity),
      threaded_(threaded),
      threads_(threads < 1                 ? 1
               : threads < kMaxCallThreads ? threads
                                           : kMaxCallThreads) {
#if defined(ZELVANE_NO_THREADS)
  threaded_ = false;
  threads_ = 1;
#endif
  slots_ = threaded_ ? kThreadBuffers : threads_;
}

StreamWriter::~StreamWriter() {
  int ignored = 0;
  Finish(true, &ignored);
}

Status StreamWriter::Start() {
  if (capacity_ > SIZE_MAX / slots_) return Status::kOutOfMemory;
  memory_.reset(new (std::nothrow) uint8_t[slots_ * capacity_]);
  if (!memory_) return Status::kOutOfMemory;
  current_ = memory_.get();
#if !defined(ZELVANE_NO_THREADS)
  if (!threaded_) return Status::kOk;
  shared_.reset(new (std::nothrow) Shared);
  if (!shared_ || !StartCallThread(&shared_->thread, [this] { WriteQueued(); })) {
    threaded_ = false;  // the caller's thread writes instead
  }
#endif
  return Status::kOk;
}

Status StreamWriter::Submit(size_t used) {
  if (!threaded_) {
    if (failed_) return Status::kWriteError;
    if (used > 0 && !sink_->Write(current_, used, &err_)) {
      failed_ = true;
      return Status::kWriteError;
    }
    return Status::kOk;
  }
#if !defined(ZELVANE_NO_THREADS)
  Shared& s = *shared_;
  if (s.failed.load()) return Status::kWriteError;
  if (used == 0) return Status::kOk;
  s.sizes[s.next % slots_].store(used);
  ++s.next;
  s.Filled();
  // The next slot is free once the buffer that last used it is written.
  s.AwaitFreed([&] { return s.next - s.written.load() < slots_ || s.failed.load(); });
  if (s.failed.load()) return Status::kWriteError;
  current_ = Slot(s.next);
#endif
  return Status::kOk;
}

Status StreamWriter::WriteInParallel(uint64_t parts, const PartFiller& filler, uint64_t end,
                                     int* err) {
  if (threaded_ || failed_) return Status::kWriteError;  // not for a writer thread's writer
  // Without a writer thread the buffer being filled is the first slot: the
  // caller's thread takes it, each other one a slot of its own.
  const Status status = WritePartsAtOffsets(sink_, parts, filler, memory_.get(), capacity_,
                                            Parallel() ? threads_ : 1, err);
  if (status != Status::kOk) return status;
  if (!sink_->Seek(end, err)) return Status::kWriteError;
  return Status::kOk;
}

Status StreamWriter::Finish(bool abandon, int* err) {
#if !defined(ZELVANE_NO_THREADS)
  if (threaded_ && shared_->thread.joinable()) {
    Shared& s = *shared_;
    (abandon ? s.abandoned : s.closing).store(true);
    s.Filled();
    s.thread.join();
    failed_ = s.failed.load();
    err_ = s.err;
  }
#else
  (void)abandon;
#endif
  if (!failed_) return Status::kOk;
  *err = err_;
  return Status::kWriteError;
}

bool StreamWriter::CopyFrom(ByteSource* source, uint64_t count, Status* status, int* err) {
#if !defined(ZELVANE_NO_THREADS)
  if (threaded_) {
    Shared& s = *shared_;
    s.AwaitFreed([&s] { return s.written.load() == s.next || s.failed.load(); });
    if (s.failed.load()) {
      *status = Status::kWriteError;  // Finish reports its error
      return true;
    }
  }
#endif
  if (failed_) {
    *status = Status::kWriteError;
    return true;
  }
  // The thread is idle until the next Submit, which only this thread makes.
  return sink_->CopyFrom(source, count, status, err);
}

void StreamWriter::WriteQueued() {
#if !defined(ZELVANE_NO_THREADS)
  Shared& s = *shared_;
  for (size_t buffer = 0;; ++buffer) {
    std::atomic<size_t>& size = s.sizes[buffer % slots_];
    s.AwaitFilled([&] { return size.load() != 0 || s.closing.load() || s.abandoned.load(); });
    // Closing, every full buffer has been handed over: one that is not
    // full now never will be.
    const size_t count = size.load();
    if (s.abandoned.load() || count == 0) return;
    int err = 0;
    if (!sink_->Write(Slot(buffer), count, &err)) {
      s.err = err;
      s.failed.store(true);
      s.Freed();
      return;
    }
    size.store(0);
    s.written.store(buffer + 1);
    s.Freed();
  }
#endif
}

}  // namespace zelvane
