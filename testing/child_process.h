// Waiting for a forked child that may hang, for the tests that fork (POSIX).
#ifndef ZELVANE_TESTING_CHILD_PROCESS_H
#define ZELVANE_TESTING_CHILD_PROCESS_H

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

// The sanitizers' run-times of this toolchain (GCC 12's, from LLVM 14)
// leave their allocator's locks unheld across fork(): a child forked while
// another thread allocates can hang in malloc inside the sanitizer (seen
// under both AddressSanitizer and ThreadSanitizer). ThreadSanitizer also
// ends a child of a threaded parent that starts a thread. Tests whose
// children would meet either skip there and say so; the library's own
// children run their calls on the caller alone under ThreadSanitizer
// (lib/pipeline/thread_pool.cpp).
#if defined(__SANITIZE_THREAD__)
#define ZVTEST_UNDER_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ZVTEST_UNDER_TSAN 1
#endif
#endif
#if defined(ZVTEST_UNDER_TSAN) || defined(__SANITIZE_ADDRESS__)
#define ZVTEST_FORK_MAY_HANG_IN_THE_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZVTEST_FORK_MAY_HANG_IN_THE_SANITIZER 1
#endif
#endif

namespace zvtest {

// Waits for `pid` up to `seconds`: its exit status, 128 + the signal that
// ended it, or -1 where it did not end in time (it is then killed).
inline int WaitForChild(pid_t pid, int seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace zvtest

#endif
