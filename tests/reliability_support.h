// Helpers for the reliability tests: calls whose printed line is captured
// in any process, forked children, failing system calls.
#ifndef ZELVANE_TESTS_RELIABILITY_SUPPORT_H
#define ZELVANE_TESTS_RELIABILITY_SUPPORT_H

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "testing/messages.h"
#include "testing/scratch_files.h"

namespace zvtest {

// "RESULT LINE", e.g. "1 Failed to open input file.\n".
std::string Said(int result, const std::string& line);

// Calls BMPCharcoal on UTF-8 paths (null for no path) and gives its result
// and the line it printed, as Said does. Standard output is taken over for
// the call through a pipe, so this works in forked children as well; not
// for calls on several threads at once.
std::string CallText(const char* in, const char* out);
inline std::string CallText(const std::string& in, const std::string& out) {
  return CallText(in.c_str(), out.c_str());
}

// Runs `body` in a forked child and gives back the text it returned, or
// how the child died. The child never returns into the test.
struct ChildEnd {
  int signal = 0;     // the signal that ended it, 0 if it exited
  int exitCode = -1;  // its exit status when it exited
  std::string text;   // what `body` returned
};
ChildEnd InChild(const std::function<std::string()>& body);

// Open file descriptors of this process, -1 where that cannot be counted.
int CountOpenDescriptors();

// "what: strerror(errno)".
std::string Errno(const char* what);

constexpr uid_t kNobody = 65534;

// Root may write anywhere, so permission cases are tried as nobody (uid and
// gid 65534, in the supplementary `groups`): called in a forked child, run
// as root, it drops to that user for good. "" when done or not root, else
// "skip: why"; `dir`, the scratch folder, must be reachable as nobody.
std::string BecomeNobody(const std::string& dir, const std::vector<gid_t>& groups = {});

// Makes the system calls `calls` (SYS_ numbers) fail with `error` for the
// rest of the calling process's life, through a seccomp filter: the
// kernel's own calls fail for real, whoever makes them. For forked
// children. "" when in place, else "skip: why" (an emulator that runs the
// calls itself, a kernel without seccomp).
std::string FailSystemCalls(const std::vector<long>& calls, int error);

}  // namespace zvtest

#endif
