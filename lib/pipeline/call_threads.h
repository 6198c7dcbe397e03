// The threads a call starts, and only for the length of the call: every
// signal is blocked on them, so that none of the host's handlers ever runs
// there, and a thread the system will not give (no more threads, or no
// memory for one) is one fewer, never an exception out of the call.
#ifndef ZELVANE_LIB_PIPELINE_CALL_THREADS_H
#define ZELVANE_LIB_PIPELINE_CALL_THREADS_H

#if !defined(ZELVANE_NO_THREADS)
#include <thread>
#if !defined(_WIN32)
#include <signal.h>
#endif
#endif

namespace zelvane {

// The most threads one call runs at once, the caller's among them, however
// many a caller allows: more would only queue for the same memory.
constexpr unsigned kMaxCallThreads = 16;

#if !defined(ZELVANE_NO_THREADS)
// Starts `run` on `*thread`; false where the system gives no thread.
// std::thread reports that with std::system_error, and with std::bad_alloc
// when its own state cannot be allocated: either means one thread fewer.
template <typename Run>
bool StartCallThread(std::thread* thread, Run run) {
#if !defined(_WIN32)
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &old);
#endif
  bool started = true;
  try {
    *thread = std::thread(run);
  } catch (...) {
    started = false;
  }
#if !defined(_WIN32)
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
#endif
  return started;
}
#endif

// Runs work(k) on the calling thread (k = 0) and on up to count - 1 more
// (k = 1, 2, ...), and returns once every one has returned. The threads
// are as many as the system gives, at most kMaxCallThreads; work should
// take its share from a common queue, so that the ones that run do all of
// it. Nothing is allocated but the threads.
template <typename Work>
void OnCallThreads(unsigned count, const Work& work) {
#if !defined(ZELVANE_NO_THREADS)
  std::thread threads[kMaxCallThreads];
  unsigned started = 1;
  while (started < count && started < kMaxCallThreads) {
    const unsigned k = started;
    if (!StartCallThread(&threads[k], [&work, k] { work(k); })) break;
    ++started;
  }
  work(0u);
  for (unsigned k = 1; k < started; ++k) threads[k].join();
#else
  (void)count;
  work(0u);
#endif
}

}  // namespace zelvane

#endif
