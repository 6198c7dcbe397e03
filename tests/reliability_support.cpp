/*
 * Runs test code in conditions the test process must not keep: another user, refused system calls,
 * a redirected standard output. InChild forks, runs the body in the child and carries its text
 * back over a pipe. BecomeNobody and FailSystemCalls change the calling process for good, so they
 * belong inside such a body. When both are used, the user is dropped first, since the filter may
 * refuse calls that the drop needs. CallText swaps descriptor 1 for a pipe during one library
 * call.
 */
#include "tests/reliability_support.h"

#include <dirent.h>
#include <grp.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <stddef.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "testing/bmp_builder.h"
#include "zelvane.h"

namespace zvtest {
namespace {

// Ends only when every write end of a pipe is closed, so callers close their own copies first. An
// error other than EINTR also ends it, with the text read so far.
std::string ReadAll(int fd) {
  std::string text;
  char buffer[4096];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  return text;
}

// A pipe may take only part of the text at once, so `done` marks where the next write resumes.
void WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
}

// The architecture a seccomp filter sees this program's calls made in.
#if defined(__x86_64__)
constexpr uint32_t kAuditArch = AUDIT_ARCH_X86_64;
#elif defined(__i386__)
constexpr uint32_t kAuditArch = AUDIT_ARCH_I386;
#elif defined(__aarch64__)
constexpr uint32_t kAuditArch = AUDIT_ARCH_AARCH64;
#elif defined(__arm__) && defined(__ARMEL__)
constexpr uint32_t kAuditArch = AUDIT_ARCH_ARM;
#else
constexpr uint32_t kAuditArch = 0;
#endif

// The two zeros are the jump offsets, which only jump instructions use.
sock_filter Statement(uint16_t code, uint32_t k) { return {code, 0, 0, k}; }
sock_filter Jump(uint16_t code, uint32_t k, uint8_t ifTrue, uint8_t ifFalse) {
  return {code, ifTrue, ifFalse, k};
}

}  // namespace

std::string Errno(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

std::string BecomeNobody(const std::string& dir, const std::vector<gid_t>& groups) {
  if (geteuid() != 0) return "";
  // Groups, then gid, then uid: once the uid is dropped, the process may no longer change the
  // others. Setting real, effective and saved ids leaves no way back to root.
  if (setgroups(groups.size(), groups.data()) != 0) return "skip: " + Errno("setgroups");
  if (setresgid(kNobody, kNobody, kNobody) != 0) return "skip: " + Errno("setresgid");
  if (setresuid(kNobody, kNobody, kNobody) != 0) return "skip: " + Errno("setresuid");
  if (access(dir.c_str(), X_OK) != 0) return "skip: the scratch folder is not reachable as nobody";
  return "";
}

std::string FailSystemCalls(const std::vector<long>& calls, int error) {
  if (kAuditArch == 0) return "skip: no seccomp architecture is known for this build";
  // Calls of another architecture (an x86-64 process making i386 calls)
  // pass untouched, since their numbers mean other calls.
  std::vector<sock_filter> program = {
      Statement(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      Jump(BPF_JMP | BPF_JEQ | BPF_K, kAuditArch, 1, 0),
      Statement(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      Statement(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
  };
  for (long call : calls) {
    // Offsets count the instructions to skip: a match falls into the errno return below, anything
    // else skips it to the next comparison. Two calls make 4 + 2 * 2 + 1 = 9 instructions.
    program.push_back(Jump(BPF_JMP | BPF_JEQ | BPF_K, static_cast<uint32_t>(call), 0, 1));
    const uint32_t fail = SECCOMP_RET_ERRNO | (static_cast<uint32_t>(error) & SECCOMP_RET_DATA);
    program.push_back(Statement(BPF_RET | BPF_K, fail));
  }
  program.push_back(Statement(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  sock_fprog filter = {static_cast<unsigned short>(program.size()), program.data()};
  // Without this flag the kernel lets only a privileged process install a filter, and the caller
  // may already be nobody.
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return "skip: " + Errno("PR_SET_NO_NEW_PRIVS");
  // qemu-user refuses filters: they would see its own calls, not the program's.
  if (prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) != 0) {
    return "skip: " + Errno("installing a seccomp filter");
  }
  return "";
}

std::string Said(int result, const std::string& line) {
  return std::to_string(result) + " " + line;
}

std::string CallText(const char* in, const char* out) {
  std::u16string wideIn = in ? Utf16(in) : u"", wideOut = out ? Utf16(out) : u"";
  // Text buffered earlier must reach the real output, not the pipe.
  std::fflush(stdout);
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) return "pipe failed";
  const int saved = dup(1);
  dup2(pipeEnds[1], 1);
  close(pipeEnds[1]);
  int32_t result = BMPCharcoal(in ? wideIn.c_str() : nullptr, out ? wideOut.c_str() : nullptr);
  // Must come while descriptor 1 is still the pipe, or the captured line would go to the real
  // output.
  std::fflush(stdout);
  dup2(saved, 1);  // the pipe's last write end goes, so the read below ends
  close(saved);
  std::string printed = ReadAll(pipeEnds[0]);
  close(pipeEnds[0]);
  return Said(result, printed);
}

ChildEnd InChild(const std::function<std::string()>& body) {
  ChildEnd end;
  std::fflush(nullptr);  // nothing buffered may be written twice
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) {
    end.text = "pipe failed";
    return end;
  }
  pid_t pid = fork();
  if (pid < 0) {
    close(pipeEnds[0]);
    close(pipeEnds[1]);
    end.text = "fork failed";
    return end;
  }
  if (pid == 0) {
    close(pipeEnds[0]);
    WriteAll(pipeEnds[1], body());
    // Skips exit handlers and stdio flushing, which belong to the parent's test run.
    _exit(0);
  }
  close(pipeEnds[1]);
  // Read before waiting: a child blocked on a full pipe would never exit.
  end.text = ReadAll(pipeEnds[0]);
  close(pipeEnds[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // Only one of the two applies: a child killed by signal 9 gives signal 9 and leaves exitCode at
  // -1.
  if (WIFSIGNALED(status)) end.signal = WTERMSIG(status);
  if (WIFEXITED(status)) end.exitCode = WEXITSTATUS(status);
  return end;
}

int CountOpenDescriptors() {
  DIR* d = opendir("/proc/self/fd");
  if (!d) return -1;
  int count = 0;
  while (dirent* entry = readdir(d)) {
    if (entry->d_name[0] != '.') ++count;
  }
  closedir(d);
  return count - 1;  // the one opendir holds
}

}  // namespace zvtest
