// How the library starts a thread, a call's own writer or a worker of the
// pool: every signal is blocked on it, so that none of the host's handlers
// ever runs there, and a thread the system will not give (no more threads,
// or no memory for one) is one fewer, never an exception out of the call.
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
// many a caller allows: more would only queue for the same memory. The
// pool holds one fewer.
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

}  // namespace zelvane

#endif
