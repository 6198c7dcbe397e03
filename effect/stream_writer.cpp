#include "effect/stream_writer.h"

#include <new>

#if !defined(ZELVANE_NO_THREADS)
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#if !defined(_WIN32)
#include <signal.h>
#endif
#endif

namespace zelvane {
namespace {

// Enough for the writer never to wait for the transform, nor the transform
// for the writer, when their speeds wobble; each is one chunk.
constexpr size_t kThreadBuffers = 4;

}  // namespace

#if !defined(ZELVANE_NO_THREADS)
struct StreamWriter::Shared {
  std::mutex mutex;
  std::condition_variable changed;
  size_t sizes[kThreadBuffers] = {};
  uint64_t submitted = 0;  // buffers queued so far; buffer n is in slot n % kThreadBuffers
  uint64_t written = 0;    // buffers done with so far
  bool closing = false;    // nothing more comes: write the rest, then end
  bool abandoned = false;  // nothing more is wanted: end now
  bool failed = false;
  int err = 0;
  std::thread thread;
};
#else
struct StreamWriter::Shared {};
#endif

StreamWriter::StreamWriter(ByteSink* sink, size_t capacity, bool threaded)
    : sink_(sink), capacity_(capacity), threaded_(threaded) {
#if defined(ZELVANE_NO_THREADS)
  threaded_ = false;
#endif
}

StreamWriter::~StreamWriter() {
  int ignored = 0;
  Finish(true, &ignored);
}

Status StreamWriter::Start() {
  const size_t count = threaded_ ? kThreadBuffers : 1;
  if (capacity_ > SIZE_MAX / count) return Status::kOutOfMemory;
  memory_.reset(new (std::nothrow) uint8_t[count * capacity_]);
  if (!memory_) return Status::kOutOfMemory;
  current_ = memory_.get();
#if !defined(ZELVANE_NO_THREADS)
  if (!threaded_) return Status::kOk;
  shared_.reset(new (std::nothrow) Shared);
  if (!shared_) {
    threaded_ = false;
    return Status::kOk;
  }
#if !defined(_WIN32)
  // The thread starts with every signal blocked, so that none of the
  // host's handlers ever runs on it.
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &old);
#endif
  try {
    shared_->thread = std::thread(&StreamWriter::WriteQueued, this);
  } catch (const std::system_error&) {
    threaded_ = false;  // the caller's thread writes instead
  }
#if !defined(_WIN32)
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
#endif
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
  std::unique_lock<std::mutex> lock(s.mutex);
  if (s.failed) return Status::kWriteError;
  if (used == 0) return Status::kOk;
  s.sizes[s.submitted % kThreadBuffers] = used;
  ++s.submitted;
  s.changed.notify_all();
  // The next slot is free once the buffer that last used it is written.
  s.changed.wait(lock, [&s] { return s.submitted - s.written < kThreadBuffers || s.failed; });
  if (s.failed) return Status::kWriteError;
  current_ = memory_.get() + (s.submitted % kThreadBuffers) * capacity_;
#endif
  return Status::kOk;
}

Status StreamWriter::Finish(bool abandon, int* err) {
#if !defined(ZELVANE_NO_THREADS)
  if (threaded_ && shared_->thread.joinable()) {
    Shared& s = *shared_;
    {
      std::lock_guard<std::mutex> lock(s.mutex);
      (abandon ? s.abandoned : s.closing) = true;
    }
    s.changed.notify_all();
    s.thread.join();
    failed_ = s.failed;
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
    std::unique_lock<std::mutex> lock(s.mutex);
    s.changed.wait(lock, [&s] { return s.written == s.submitted || s.failed; });
    if (s.failed) {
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
  std::unique_lock<std::mutex> lock(s.mutex);
  for (;;) {
    s.changed.wait(lock, [&s] { return s.written < s.submitted || s.closing || s.abandoned; });
    if (s.abandoned || s.failed || s.written == s.submitted) return;
    const size_t slot = s.written % kThreadBuffers;
    const size_t count = s.sizes[slot];
    lock.unlock();
    int err = 0;
    const bool ok = sink_->Write(memory_.get() + slot * capacity_, count, &err);
    lock.lock();
    if (!ok) {
      s.failed = true;
      s.err = err;
    }
    ++s.written;
    s.changed.notify_all();
  }
#endif
}

}  // namespace zelvane
