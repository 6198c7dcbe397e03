// Waiting for a forked child that may hang, for the tests that fork (POSIX).
#ifndef ZELVANE_TESTING_CHILD_PROCESS_H
#define ZELVANE_TESTING_CHILD_PROCESS_H

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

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
