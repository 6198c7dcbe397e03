// The bmpcharcoal command: exit statuses, what it prints, what it writes.
#include <gtest/gtest.h>

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "bmp_builder.h"
#include "tool_command.h"  // ZELVANE_TOOL_COMMAND

namespace {

using zvtest::Bytes;
using zvtest::TempDir;

struct Result {
  int status = -1;
  std::string out, err;
};

std::string Text(const std::string& path) {
  Bytes b;
  zvtest::ReadFile(path, &b);
  std::string text(b.begin(), b.end());
#if defined(_WIN32)
  // The tool writes text: lines end in CR LF on Windows.
  for (size_t at; (at = text.find("\r\n")) != std::string::npos;) text.erase(at, 1);
#endif
  return text;
}

#if defined(_WIN32)
// One argument quoted the way the C run-time's command-line parser reads it
// back: backslashes are literal except before a quote.
std::wstring Quote(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
  std::wstring quoted = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    quoted.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted.push_back(c);
  }
  quoted.append(2 * backslashes, L'\\');
  return quoted + L"\"";
}

std::wstring Wide(const std::string& utf8) {
  std::u16string units = zvtest::Utf16(utf8);
  return std::wstring(units.begin(), units.end());
}

// The tool lies beside the test program.
std::wstring ToolPath() {
  wchar_t self[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring path(self, n);
  path.erase(path.find_last_of(L"\\/") + 1);
  return path + Wide(ZELVANE_TOOL_COMMAND);
}

HANDLE Inheritable(const std::string& path) {
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  return CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Arguments are UTF-8 here and reach the tool as UTF-16, as from a shell.
Result RunTool(const TempDir& dir, const std::vector<std::string>& args) {
  const std::wstring tool = ToolPath();
  std::wstring commandLine = Quote(tool);
  for (const std::string& a : args) commandLine += L" " + Quote(Wide(a));

  const std::string out = dir / ".stdout", err = dir / ".stderr";
  Result r;
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = Inheritable(out);
  startup.hStdError = Inheritable(err);
  PROCESS_INFORMATION process = {};
  if (CreateProcessW(tool.c_str(), &commandLine[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                     &startup, &process)) {
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    r.status = static_cast<int>(code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
  CloseHandle(startup.hStdOutput);
  CloseHandle(startup.hStdError);
  r.out = Text(out);
  r.err = Text(err);
  return r;
}
#else
// A cross-built tool runs under the same emulator as the tests. `before`
// goes ahead of the tool's command line (a tracer); *peakKiB, if given,
// receives the peak resident memory of the run; `dataLimit` limits the
// memory the run may take (RLIMIT_DATA).
Result RunTool(const TempDir& dir, const std::vector<std::string>& args,
               const std::vector<std::string>& before = {}, long* peakKiB = nullptr,
               rlim_t dataLimit = RLIM_INFINITY) {
  std::vector<std::string> all = before;
  for (const char* part : {ZELVANE_TOOL_COMMAND}) all.push_back(part);
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(&a[0]);
  argv.push_back(nullptr);

  const std::string out = dir / ".stdout", err = dir / ".stderr";
  Result r;
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    struct rlimit limit = {dataLimit, dataLimit};
    int outFd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int errFd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (outFd < 0 || errFd < 0 || dup2(outFd, 1) < 0 || dup2(errFd, 2) < 0 ||
        setrlimit(RLIMIT_DATA, &limit) != 0) {
      _exit(126);
    }
    execvp(argv[0], argv.data());
    _exit(127);
  }
  if (pid > 0) {
    int wstatus = 0;
    struct rusage usage = {};
    while (wait4(pid, &wstatus, 0, &usage) < 0 && errno == EINTR) {
    }
    if (peakKiB) *peakKiB = usage.ru_maxrss;
    r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  }
  r.out = Text(out);
  r.err = Text(err);
  return r;
}
#endif

struct ToolCase {
  const char* name;
  std::vector<std::string> args;  // "@" stands for the scratch directory
  int status;
  std::string err;  // exact, with "@" for the directory; "" for silence
  bool wroteOutput;
};

const ToolCase kCases[] = {
    {"success", {"@/in.bmp", "@/out.bmp"}, 0, "", true},
    {"same file", {"@/in.bmp", "@/in.bmp"}, 0, "", false},
    {"missing input",
     {"@/none.bmp", "@/out.bmp"}, 1,
     "bmpcharcoal: @/none.bmp: cannot open: No such file or directory\n", false},
    {"not a BMP",
     {"@/text.bmp", "@/out.bmp"}, 1,
     "bmpcharcoal: @/text.bmp: not a BMP file (no \"BM\" signature)\n", false},
    {"output directory missing",
     {"@/in.bmp", "@/no/out.bmp"}, 1,
     "bmpcharcoal: @/no/out.bmp: cannot create: No such file or directory\n", false},
    {"input is a directory", {"@", "@/out.bmp"}, 1, "bmpcharcoal: @: not a regular file: Is a directory\n", false},
#if defined(_WIN32)
    // The path reaches the tool whole; the library refuses it. The message
    // shows it in the ANSI code page (1252 in the tests).
    {"name outside the code page",
     {"@/\xe7\x8c\xab.bmp", "@/out.bmp"}, 1,
     "bmpcharcoal: @/?.bmp: path cannot be represented in the system's narrow encoding\n", false},
#else
    {"not valid UTF-8",
     {"@/\xff.bmp", "@/out.bmp"}, 1, "bmpcharcoal: @/\xff.bmp: path is not valid UTF-8\n", false},
#endif
    {"path after --", {"--", "@/in.bmp", "@/out.bmp"}, 0, "", true},
};

std::string Expand(std::string s, const std::string& dir) {
  for (size_t at; (at = s.find('@')) != std::string::npos;) s.replace(at, 1, dir);
  return s;
}

TEST(Tool, ExitStatusAndOneLineOnStderr) {
  for (const ToolCase& c : kCases) {
    SCOPED_TRACE(c.name);
#if defined(_WIN32)
    if (GetACP() != 1252 && c.err.find('?') != std::string::npos) continue;
#endif
    TempDir dir;
    zvtest::WriteFile(dir / "in.bmp", zvtest::FFixture());
    zvtest::WriteFile(dir / "text.bmp", Bytes(80, 'x'));
    std::vector<std::string> args;
    for (const std::string& a : c.args) args.push_back(Expand(a, dir.path()));

    Result r = RunTool(dir, args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, Expand(c.err, dir.path()));
    EXPECT_EQ(zvtest::Exists(dir / "out.bmp"), c.wroteOutput);
    if (c.wroteOutput) {
      EXPECT_EQ(zvtest::ReadFileOrDie(dir / "out.bmp"), zvtest::FFixtureCharcoal());
    }
  }
}

TEST(Tool, UsageErrorsExitWithTwo) {
  const std::vector<std::string> usages[] = {
      {}, {"one.bmp"}, {"a.bmp", "b.bmp", "c.bmp"}, {"--frobnicate", "a.bmp", "b.bmp"}, {"-x"}};
  for (const auto& args : usages) {
    TempDir dir;
    Result r = RunTool(dir, args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("bmpcharcoal: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find("Try 'bmpcharcoal --help'"), std::string::npos) << r.err;
  }
}

TEST(Tool, HelpAndVersionGoToStdout) {
  TempDir dir;
  Result help = RunTool(dir, {"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("Usage: bmpcharcoal INPUT OUTPUT\n", 0), 0u);
  EXPECT_EQ(help.err, "");
  Result version = RunTool(dir, {"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "bmpcharcoal (Zelvane) " ZELVANE_VERSION "\n");
}

#if !defined(_WIN32)
// The tool streams the picture through a buffer of its own size, so that a
// picture of any size costs the same memory.
TEST(Tool, MemoryDoesNotGrowWithThePicture) {
  TempDir dir;
  zvtest::BmpFields fields;
  fields.width = 2501;  // padded rows
  fields.height = 4500;
  zvtest::WriteFile(dir / "large.bmp", zvtest::MakeBmp(fields, zvtest::PatternPixels(fields)));
  zvtest::WriteFile(dir / "small.bmp", zvtest::FFixture());
  long small = 0, large = 0;
  ASSERT_EQ(RunTool(dir, {dir / "small.bmp", dir / "out.bmp"}, {}, &small).status, 0);
  ASSERT_EQ(RunTool(dir, {dir / "large.bmp", dir / "out.bmp"}, {}, &large).status, 0);
  // The picture is 32 MiB; the tool may use a few MiB more for it (its
  // writer thread and buffers, and under ThreadSanitizer their shadow), no
  // more.
  EXPECT_LT(large - small, 12 * 1024) << "peak KiB: " << small << " for 150 bytes, " << large
                                     << " for 32 MiB";
}

// Memory can run out at each step in turn, given a limit a little higher
// each time: converting a path, reading, making the output. Each time the
// tool must say so in one line, naming the path the memory was for, and
// never blame the path itself.
TEST(Tool, SaysWhenMemoryRunsOut) {
  const char* const command[] = {ZELVANE_TOOL_COMMAND};
  if (sizeof command / sizeof *command > 1) {
    GTEST_SKIP() << "a limit on memory would hold the emulator as well";
  }
  TempDir dir;
  zvtest::WriteFile(dir / "in.bmp", zvtest::FFixture());
  // Too long a name for any file system, but that is found only once it
  // has been converted, twice, which takes memory.
  const std::string lengthy = dir / std::string(100000, 'n');
  auto said = [&](const Result& r) {
    std::string text = r.err;
    for (const auto& [from, to] : {std::pair<std::string, std::string>{lengthy, "LONG"},
                                        {dir.path(), "@"}}) {
      for (size_t at; (at = text.find(from)) != std::string::npos;) {
        text.replace(at, from.size(), to);
      }
    }
    return std::to_string(r.status) + " " + text;
  };
  // Below some limit the run-time cannot start (or set aside what it needs
  // to report a failed allocation): find the lowest that lets the tool do
  // its work on short paths, so that every run below starts.
  const std::vector<std::string> plain = {dir / "none.bmp", dir / "out.bmp"};
  const std::string plainSaid =
      "1 bmpcharcoal: @/none.bmp: cannot open: No such file or directory\n";
  auto starts = [&](rlim_t limit) {
    return said(RunTool(dir, plain, {}, nullptr, limit)) == plainSaid;
  };
  rlim_t works = 64 << 10;
  while (!starts(works)) {
    if (works > (rlim_t{256} << 20)) {
      GTEST_SKIP() << "the tool starts under no limit on its data tried (a sanitizer's shadow "
                      "memory counts as data)";
    }
    works *= 2;
  }
  for (rlim_t fails = works / 2; works - fails > 4096;) {
    const rlim_t middle = (fails + works) / 2 / 4096 * 4096;
    (starts(middle) ? works : fails) = middle;
  }

  struct Sweep {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> outOfMemory;  // the lines allowed on the way
    std::string enough;                    // the line once memory suffices
  } sweeps[] = {
      {"long input", {lengthy, dir / "out.bmp"}, {"1 bmpcharcoal: LONG: out of memory\n"},
       "1 bmpcharcoal: LONG: cannot open: File name too long\n"},
      {"long output",
       {dir / "in.bmp", lengthy},
       {"1 bmpcharcoal: LONG: out of memory\n", "1 bmpcharcoal: @/in.bmp: out of memory\n"},
       "1 bmpcharcoal: LONG: cannot create: File name too long\n"},
  };
  for (const Sweep& sweep : sweeps) {
    SCOPED_TRACE(sweep.name);
    std::vector<std::string> seen;
    for (rlim_t limit = works;; limit += 4096) {
      SCOPED_TRACE("limit " + std::to_string(limit));
      const std::string line = said(RunTool(dir, sweep.args, {}, nullptr, limit));
      if (line == sweep.enough) break;
      ASSERT_NE(std::find(sweep.outOfMemory.begin(), sweep.outOfMemory.end(), line),
                sweep.outOfMemory.end())
          << line;
      if (std::find(seen.begin(), seen.end(), line) == seen.end()) seen.push_back(line);
      ASSERT_LT(limit, works + (rlim_t{16} << 20)) << "memory never sufficed";
    }
    // Converting the long path was among what ran out.
    EXPECT_NE(std::find(seen.begin(), seen.end(), sweep.outOfMemory[0]), seen.end());
    EXPECT_EQ(dir.List(), (std::vector<std::string>{".stderr", ".stdout", "in.bmp"}));
  }
}

// Only the input replaced by its own result is synced, and its folder after
// the rename: that is the one file that cannot be made again. A new file,
// or one replaced by the result of another, is not (as cp does not). Seen
// from outside, with strace.
TEST(Tool, SyncsOnlyWhenReplacingTheInput) {
  TempDir probe;
  if (RunTool(probe, {}, {"strace", "-V"}).status != 0) {
    const char* all = std::getenv("ZELVANE_REQUIRE_ALL");
    if (all && std::string(all) == "1") FAIL() << "strace is needed and not installed";
    GTEST_SKIP() << "strace is not installed";
  }
  // LeakSanitizer refuses to run under a tracer; the leak checks of the
  // tool run elsewhere.
  const std::vector<std::string> untracked = {"env", "ASAN_OPTIONS=detect_leaks=0"};
  std::vector<std::string> probeTrace = {"strace", "-o", "/dev/null"};
  probeTrace.insert(probeTrace.end(), untracked.begin(), untracked.end());
  if (RunTool(probe, {"--version"}, probeTrace).status != 0) {
    GTEST_SKIP() << "strace cannot trace the tool here (ptrace is not permitted)";
  }
  struct Case {
    const char* name;
    const char* output;
    bool existing;
    const char* calls;  // fsync and rename calls, in order
  } cases[] = {
      {"new output", "out.bmp", false, "rename "},
      {"replacing another file", "out.bmp", true, "rename "},
      {"the input itself", "in.bmp", false, "fsync rename fsync "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    zvtest::WriteFile(dir / "in.bmp", zvtest::FFixture());
    if (c.existing) zvtest::WriteFile(dir / c.output, {'o', 'l', 'd'});
    const std::string log = dir / ".trace";
    std::vector<std::string> trace = {"strace", "-f", "-qq", "-o", log, "-e",
                                      "trace=fsync,fdatasync,syncfs,sync,rename,renameat,renameat2"};
    trace.insert(trace.end(), untracked.begin(), untracked.end());
    Result r = RunTool(dir, {dir / "in.bmp", dir / c.output}, trace);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(zvtest::ReadFileOrDie(dir / c.output), zvtest::FFixtureCharcoal());
    std::istringstream lines(Text(log));
    std::string calls;
    for (std::string line; std::getline(lines, line);) {
      const size_t name = line.find_first_not_of("0123456789 ");
      if (name == std::string::npos || line.compare(name, 3, "+++") == 0) continue;
      const std::string call = line.substr(name, line.find('(', name) - name);
      calls += (call.find("sync") != std::string::npos ? "fsync" : "rename") + std::string(" ");
    }
    EXPECT_EQ(calls, c.calls);
  }
}
#endif

}  // namespace
