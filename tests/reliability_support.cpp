#include "reliability_support.h"

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <vector>

#include "bmp_builder.h"
#include "zelvane.h"

namespace zvtest {
namespace {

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

void WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
}

void AddTree(const std::string& dir, const std::string& prefix, Tree* tree) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* entry = readdir(d)) {
      std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(d);
  }
  for (const std::string& name : names) {
    const std::string path = dir + "/" + name, key = prefix + name;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) continue;
    char mode[16];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    if (S_ISDIR(st.st_mode)) {
      (*tree)[key] = std::string("folder ") + mode;
      // A folder we may not read shows as empty; its mode says why.
      AddTree(path, key + "/", tree);
    } else if (S_ISLNK(st.st_mode)) {
      char target[4096];
      ssize_t n = readlink(path.c_str(), target, sizeof target);
      (*tree)[key] = "link to " + std::string(target, n > 0 ? static_cast<size_t>(n) : 0);
    } else if (S_ISREG(st.st_mode)) {
      Bytes bytes;
      std::string content = ReadFile(path, &bytes) ? std::string(bytes.begin(), bytes.end())
                                                   : std::string("<unreadable>");
      (*tree)[key] = std::string("file ") + mode + " " + content;
    } else {
      (*tree)[key] = std::string("special ") + mode;
    }
  }
}

}  // namespace

std::string Said(int result, const std::string& line) {
  return std::to_string(result) + " " + line;
}

std::string CallText(const char* in, const char* out) {
  std::u16string wideIn = in ? Utf16(in) : u"", wideOut = out ? Utf16(out) : u"";
  std::fflush(stdout);
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) return "pipe failed";
  const int saved = dup(1);
  dup2(pipeEnds[1], 1);
  close(pipeEnds[1]);
  int32_t result = BMPCharcoal(in ? wideIn.c_str() : nullptr, out ? wideOut.c_str() : nullptr);
  std::fflush(stdout);
  dup2(saved, 1);  // the pipe's last write end goes, so the read below ends
  close(saved);
  std::string printed = ReadAll(pipeEnds[0]);
  close(pipeEnds[0]);
  return Said(result, printed);
}

Tree TreeOf(const std::string& dir) {
  Tree tree;
  AddTree(dir, "", &tree);
  return tree;
}

std::string TreeDiff(const Tree& before, const Tree& after) {
  std::string diff;
  for (const auto& [path, what] : before) {
    auto now = after.find(path);
    if (now == after.end()) {
      diff += "gone: " + path + "\n";
    } else if (now->second != what) {
      diff += "changed: " + path + "\n";
    }
  }
  for (const auto& [path, what] : after) {
    if (before.count(path) == 0) diff += "new: " + path + "\n";
  }
  return diff;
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
    _exit(0);
  }
  close(pipeEnds[1]);
  end.text = ReadAll(pipeEnds[0]);
  close(pipeEnds[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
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
