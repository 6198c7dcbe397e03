// The bmpcharcoal command: exit statuses, what it prints, what it writes.
#include <gtest/gtest.h>

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>  // posix_openpt
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "testing/bmp_builder.h"
#include "tests/tool_command.h"  // generated: ZELVANE_TOOL_COMMAND
#if defined(_WIN32)
#include "testing/win32_dll_path.h"
#endif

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

std::wstring ToolPath() {
  return zvtest::BesideThisProgram(zvtest::WidePath(ZELVANE_TOOL_COMMAND));
}

HANDLE Inheritable(const std::string& path) {
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  return CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Arguments are UTF-8 here and reach the tool as UTF-16, as from a shell.
// `input`, if given, is the file its standard input reads.
Result RunTool(const TempDir& dir, const std::vector<std::string>& args,
               const std::string& input = "") {
  const std::wstring tool = ToolPath();
  std::wstring commandLine = Quote(tool);
  for (const std::string& a : args) commandLine += L" " + Quote(zvtest::WidePath(a));

  const std::string out = dir / ".stdout", err = dir / ".stderr";
  Result r;
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  startup.hStdInput = input.empty()
                          ? GetStdHandle(STD_INPUT_HANDLE)
                          : CreateFileA(input.c_str(), GENERIC_READ, FILE_SHARE_READ, &inherit,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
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
  if (!input.empty()) CloseHandle(startup.hStdInput);
  r.out = Text(out);
  r.err = Text(err);
  return r;
}
#else
// Where a started tool's standard streams go: descriptors of the test's
// own, or -1 for /dev/null.
struct Streams {
  int in = -1, out = -1, err = -1;
};

// Starts the tool (a cross-built one under the same emulator as the tests)
// with `before` ahead of its command line (a tracer), limited to
// `dataLimit` bytes of data (RLIMIT_DATA). Returns its process id.
pid_t StartTool(const std::vector<std::string>& args, Streams streams,
                const std::vector<std::string>& before = {}, rlim_t dataLimit = RLIM_INFINITY) {
  std::vector<std::string> all = before;
  for (const char* part : {ZELVANE_TOOL_COMMAND}) all.push_back(part);
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    struct rlimit limit = {dataLimit, dataLimit};
    int null = open("/dev/null", O_RDWR);
    const int fds[3] = {streams.in, streams.out, streams.err};
    for (int k = 0; k < 3; ++k) {
      if (dup2(fds[k] >= 0 ? fds[k] : null, k) < 0) _exit(126);
    }
    if (setrlimit(RLIMIT_DATA, &limit) != 0) _exit(126);
    // The test's own signal dispositions are not the tool's to inherit.
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) signal(s, SIG_DFL);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  return pid;
}

// Waits for the tool: its exit status, or 128 + the signal that ended it.
int WaitTool(pid_t pid, long* peakKiB = nullptr) {
  if (pid <= 0) return -1;
  int wstatus = 0;
  struct rusage usage = {};
  while (wait4(pid, &wstatus, 0, &usage) < 0 && errno == EINTR) {
  }
  if (peakKiB) *peakKiB = usage.ru_maxrss;
  return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
}

// Runs the tool with its output and errors in files of `dir`; `before`,
// *peakKiB (the run's peak resident memory) and `dataLimit` as above.
Result RunTool(const TempDir& dir, const std::vector<std::string>& args,
               const std::vector<std::string>& before = {}, long* peakKiB = nullptr,
               rlim_t dataLimit = RLIM_INFINITY, const std::string& input = "") {
  const std::string out = dir / ".stdout", err = dir / ".stderr";
  int outFd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  int errFd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  int inFd = input.empty() ? -1 : open(input.c_str(), O_RDONLY | O_CLOEXEC);
  Result r;
  r.status = WaitTool(StartTool(args, {inFd, outFd, errFd}, before, dataLimit), peakKiB);
  close(outFd);
  close(errFd);
  if (inFd >= 0) close(inFd);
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
     {"@/none.bmp", "@/out.bmp"},
     1,
     "bmpcharcoal: @/none.bmp: cannot open: No such file or directory\n",
     false},
    {"not a BMP",
     {"@/text.bmp", "@/out.bmp"},
     1,
     "bmpcharcoal: @/text.bmp: not a BMP file (no \"BM\" signature)\n",
     false},
    {"output directory missing",
     {"@/in.bmp", "@/no/out.bmp"},
     1,
     "bmpcharcoal: @/no/out.bmp: cannot create: No such file or directory\n",
     false},
    {"input is a directory",
     {"@", "@/out.bmp"},
     1,
     "bmpcharcoal: @: not a regular file: Is a directory\n",
     false},
#if defined(_WIN32)
    // The path reaches the library whole, as UTF-16; the message shows it
    // in the ANSI code page (1252 in the tests).
    {"name outside the code page, missing",
     {"@/\xe7\x8c\xab.bmp", "@/out.bmp"},
     1,
     "bmpcharcoal: @/?.bmp: cannot open: No such file or directory\n",
     false},
#else
    // A name is the bytes it is, UTF-8 or not, as cp takes it.
    {"a Latin-1 name, missing",
     {"@/caf\xe9.bmp", "@/out.bmp"},
     1,
     "bmpcharcoal: @/caf\xe9.bmp: cannot open: No such file or directory\n",
     false},
#endif
    {"path after --", {"--", "@/in.bmp", "@/out.bmp"}, 0, "", true},
};

std::string Expand(std::string s, const std::string& dir) {
  for (size_t at; (at = s.find('@')) != std::string::npos;) s.replace(at, 1, dir);
  return s;
}

// A name is read and written as the system spells it, in each form of the
// command line: on POSIX the bytes it is, UTF-8 or not (a Latin-1 name,
// which cp copies); on Windows UTF-16, characters outside the ANSI code
// page too.
TEST(Tool, NamesAreTheBytesTheyAre) {
#if defined(_WIN32)
  const std::string name = "\xe7\x8c\xab.bmp", result = "\xe7\x8c\xab-charcoal.bmp";
  auto put = [](const std::string& path, const Bytes& bytes) {
    zvtest::WriteFile(zvtest::Utf16(path), bytes);
  };
  auto got = [](const std::string& path) {
    Bytes bytes;
    EXPECT_TRUE(zvtest::ReadFile(zvtest::Utf16(path), &bytes)) << path;
    return bytes;
  };
  const std::vector<std::vector<std::string>> forms = {{"@/" + name, "@/" + result, result},
                                                       {"-i", "@/" + name, name}};
#else
  const std::string name = "caf\xe9.bmp";
  auto put = [](const std::string& path, const Bytes& bytes) { zvtest::WriteFile(path, bytes); };
  auto got = [](const std::string& path) { return zvtest::ReadFileOrDie(path); };
  const std::vector<std::vector<std::string>> forms = {
      {"@/" + name, "@/r\xe9sultat.bmp", "r\xe9sultat.bmp"},
      {"@/" + name, "@/d\xefr", "d\xefr/" + name},
      {"-i", "@/" + name, name}};
#endif
  for (const auto& form : forms) {
    SCOPED_TRACE(form[2]);
    TempDir dir;
    put(dir / name, zvtest::FFixture());
#if !defined(_WIN32)
    zvtest::MakeDir(dir / "d\xefr");
#endif
    Result r = RunTool(dir, {Expand(form[0], dir.path()), Expand(form[1], dir.path())});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(got(dir / form[2]), zvtest::FFixtureCharcoal());
  }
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
      {}, {"one.bmp"}, {"--frobnicate", "a.bmp", "b.bmp"}, {"-x"}, {"-j", "0", "a.bmp", "b.bmp"}};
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
  for (const char* form : {"Usage: bmpcharcoal [OPTION]... INPUT OUTPUT\n",
                           "bmpcharcoal [OPTION]... INPUT... DIRECTORY\n",
                           "bmpcharcoal [OPTION]... -o DIRECTORY INPUT...\n",
                           "bmpcharcoal [OPTION]... -i INPUT...\n", "--jobs=N", "--no-progress"}) {
    EXPECT_NE(help.out.find(form), std::string::npos) << form;
  }
  EXPECT_EQ(help.err, "");
  Result version = RunTool(dir, {"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "bmpcharcoal (Zelvane) " ZELVANE_VERSION "\n");
}

// A picture whose bytes a text-mode stream would change: a CR LF pair and
// a Ctrl-Z among its pixels, 5 pixels wide for a padded row.
Bytes StreamFixture() {
  zvtest::BmpFields fields;
  fields.width = 5;
  fields.height = 3;
  Bytes pixels = zvtest::PatternPixels(fields);
  pixels[0] = 0x0D;
  pixels[1] = 0x0A;
  pixels[2] = 0x1A;
  return zvtest::MakeBmp(fields, pixels);
}

Result RunToolWithInput(const TempDir& dir, const std::vector<std::string>& args,
                        const std::string& input) {
#if defined(_WIN32)
  return RunTool(dir, args, input);
#else
  return RunTool(dir, args, {}, nullptr, RLIM_INFINITY, input);
#endif
}

// "-" is standard input or output, in binary, with the bytes of the file
// form; regular files there behave as named ones.
TEST(Tool, StandardStreamsGiveTheBytesOfTheFileForm) {
  TempDir dir;
  zvtest::WriteFile(dir / "in.bmp", StreamFixture());
  ASSERT_EQ(RunTool(dir, {dir / "in.bmp", dir / "file.bmp"}).status, 0);
  const Bytes expected = zvtest::ReadFileOrDie(dir / "file.bmp");
  ASSERT_NE(expected, StreamFixture());

  struct Case {
    const char* name;
    std::vector<std::string> args;
    bool fromStandardInput;
    std::string written;  // the file that gets the result
  } cases[] = {
      {"in and out", {"-", "-"}, true, ".stdout"},
      {"in", {"-", dir / "out.bmp"}, true, "out.bmp"},
      {"out", {dir / "in.bmp", "-"}, false, ".stdout"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Result r = RunToolWithInput(dir, c.args, c.fromStandardInput ? dir / "in.bmp" : "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(zvtest::ReadFileOrDie(dir / c.written) == expected);
  }
}

// The pictures of a batch: two good ones with different results, one that
// is no BMP, each in the scratch directory's "in" folder.
struct Batch {
  Batch() {
    zvtest::MakeDir(dir / "in");
    zvtest::MakeDir(dir / "out");
    zvtest::WriteFile(dir / "in/a.bmp", zvtest::FFixture());
    zvtest::WriteFile(dir / "in/bad.bmp", Bytes(80, 'x'));
    zvtest::WriteFile(dir / "in/b.bmp", StreamFixture());
    EXPECT_EQ(RunTool(dir, {dir / "in/b.bmp", dir / "b-charcoal.bmp"}).status, 0);
    bCharcoal = zvtest::ReadFileOrDie(dir / "b-charcoal.bmp");
  }
  TempDir dir;
  Bytes bCharcoal;
};

TEST(Tool, BatchWritesEveryGoodFileAndOneLinePerBadOne) {
  const std::vector<std::string> forms[] = {
      {"-o", "@/out", "@/in/a.bmp", "@/in/bad.bmp", "@/in/b.bmp"},
      {"@/in/a.bmp", "@/in/bad.bmp", "@/in/b.bmp", "@/out"},
      {"-j1", "--output-dir=@/out/", "@/in/a.bmp", "@/in/bad.bmp", "@/in/b.bmp"},
      {"--jobs", "3", "@/in/a.bmp", "@/in/bad.bmp", "@/in/b.bmp", "@/out"},
  };
  for (const auto& form : forms) {
    Batch batch;
    std::string trace;
    std::vector<std::string> args;
    for (const std::string& a : form) args.push_back(Expand(a, batch.dir.path()));
    for (const std::string& a : form) trace += a + " ";
    SCOPED_TRACE(trace);
    Result r = RunTool(batch.dir, args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, Expand("bmpcharcoal: @/in/bad.bmp: not a BMP file (no \"BM\" signature)\n",
                            batch.dir.path()));
    EXPECT_EQ(zvtest::ReadFileOrDie(batch.dir / "out/a.bmp"), zvtest::FFixtureCharcoal());
    EXPECT_TRUE(zvtest::ReadFileOrDie(batch.dir / "out/b.bmp") == batch.bCharcoal);
    EXPECT_FALSE(zvtest::Exists(batch.dir / "out/bad.bmp"));
  }

  // In place, and into the inputs' own folder: the same, each file its own result.
  for (const std::vector<std::string>& form :
       {std::vector<std::string>{"-i", "@/in/a.bmp", "@/in/bad.bmp", "@/in/b.bmp"},
        std::vector<std::string>{"-o", "@/in", "@/in/a.bmp", "@/in/bad.bmp", "@/in/b.bmp"}}) {
    Batch batch;
    std::vector<std::string> args;
    for (const std::string& a : form) args.push_back(Expand(a, batch.dir.path()));
    SCOPED_TRACE(form[0]);
    Result r = RunTool(batch.dir, args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(zvtest::ReadFileOrDie(batch.dir / "in/a.bmp"), zvtest::FFixtureCharcoal());
    EXPECT_TRUE(zvtest::ReadFileOrDie(batch.dir / "in/b.bmp") == batch.bCharcoal);
    EXPECT_EQ(zvtest::ReadFileOrDie(batch.dir / "in/bad.bmp"), Bytes(80, 'x'));
  }

  Batch good;
  Result r =
      RunTool(good.dir, {"-o", good.dir / "out", good.dir / "in/a.bmp", good.dir / "in/b.bmp"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
}

// What would make two jobs write one file, or the target missing, is
// refused before anything is written, naming what is at fault.
TEST(Tool, BatchRefusesClashesBeforeWritingAnything) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"-o", "@/out/", "@/in/a.bmp", "@/b.bmp", "@/in/b.bmp"},
       "bmpcharcoal: @/b.bmp and @/in/b.bmp would both write @/out/b.bmp\n"},
      {{"-i", "@/in/a.bmp", "@/in/../in/a.bmp"},
       "bmpcharcoal: @/in/a.bmp and @/in/../in/a.bmp would both write @/in/../in/a.bmp\n"},
      {{"-o", "@/none", "@/in/a.bmp"}, "bmpcharcoal: directory '@/none' does not exist\n"},
      {{"@/in/a.bmp", "@/in/b.bmp", "@/b.bmp"}, "bmpcharcoal: '@/b.bmp' is not a directory\n"},
  };
  for (const Case& c : cases) {
    Batch batch;
    zvtest::WriteFile(batch.dir / "b.bmp", zvtest::FFixture());
    std::vector<std::string> args;
    for (const std::string& a : c.args) args.push_back(Expand(a, batch.dir.path()));
    SCOPED_TRACE(c.err);
    Result r = RunTool(batch.dir, args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, Expand(c.err, batch.dir.path()));
    EXPECT_TRUE(zvtest::ReadFileOrDie(batch.dir / "in/a.bmp") == zvtest::FFixture());
    EXPECT_TRUE(zvtest::ReadFileOrDie(batch.dir / "b.bmp") == zvtest::FFixture());
    EXPECT_TRUE(std::filesystem::is_empty(batch.dir / "out"));
  }
}

#if !defined(_WIN32)
// Everything read from `fd` until its end.
Bytes ReadAll(int fd) {
  Bytes all;
  uint8_t buffer[65536];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return all;
    all.insert(all.end(), buffer, buffer + n);
  }
}

void WriteAll(int fd, const uint8_t* data, size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data += n;
    size -= static_cast<size_t>(n);
  }
}

// A pipe whose ends are not inherited by anything but the tool, which gets
// one of them as a standard stream.
struct Pipe {
  Pipe() { EXPECT_EQ(pipe2(fds, O_CLOEXEC), 0); }
  ~Pipe() {
    CloseRead();
    CloseWrite();
  }
  void CloseRead() {
    if (fds[0] >= 0) close(fds[0]);
    fds[0] = -1;
  }
  void CloseWrite() {
    if (fds[1] >= 0) close(fds[1]);
    fds[1] = -1;
  }
  int fds[2] = {-1, -1};
};

// A pseudo-terminal, for what the tool does when it talks to a person.
struct Terminal {
  Terminal() {
    master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    EXPECT_GE(master, 0);
    EXPECT_EQ(grantpt(master), 0);
    EXPECT_EQ(unlockpt(master), 0);
    slave = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    EXPECT_GE(slave, 0);
  }
  ~Terminal() {
    if (slave >= 0) close(slave);
    close(master);
  }
  // What was shown, once the tool has ended and the slave is closed.
  std::string Shown() {
    close(slave);
    slave = -1;
    Bytes b = ReadAll(master);  // ends with EIO once no slave is open
    return std::string(b.begin(), b.end());
  }
  int master = -1, slave = -1;
};

// A picture large enough to fill a pipe several times over.
Bytes PipeFixture() {
  zvtest::BmpFields fields;
  fields.width = 301;
  fields.height = 200;
  return zvtest::MakeBmp(fields, zvtest::PatternPixels(fields));
}

TEST(Tool, PipesInAndOutGiveTheBytesOfTheFileForm) {
  TempDir dir;
  const Bytes picture = PipeFixture();
  zvtest::WriteFile(dir / "in.bmp", picture);
  ASSERT_EQ(RunTool(dir, {dir / "in.bmp", dir / "file.bmp"}).status, 0);
  const Bytes expected = zvtest::ReadFileOrDie(dir / "file.bmp");

  Pipe in, out;
  const int errFd = open((dir / ".stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  pid_t pid = StartTool({"-", "-"}, {in.fds[0], out.fds[1], errFd});
  close(errFd);
  in.CloseRead();
  out.CloseWrite();
  std::thread feeder([&]() {
    WriteAll(in.fds[1], picture.data(), picture.size());
    in.CloseWrite();
  });
  const Bytes got = ReadAll(out.fds[0]);
  feeder.join();
  EXPECT_EQ(WaitTool(pid), 0);
  EXPECT_EQ(Text(dir / ".stderr"), "");
  EXPECT_TRUE(got == expected);
}

// A stream that ends inside the picture is said to, and a file output is
// not written; a closed standard output is a failed write, in one line.
TEST(Tool, ABrokenPipeIsOneLineAndNothingPartialIsLeft) {
  const Bytes picture = PipeFixture();
  for (size_t cut : {size_t{20}, picture.size() / 2}) {
    SCOPED_TRACE(cut);
    TempDir dir;
    Pipe in;
    const int errFd =
        open((dir / ".stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    pid_t pid = StartTool({"-", dir / "out.bmp"}, {in.fds[0], -1, errFd});
    close(errFd);
    in.CloseRead();
    WriteAll(in.fds[1], picture.data(), cut);
    in.CloseWrite();
    EXPECT_EQ(WaitTool(pid), 1);
    EXPECT_EQ(Text(dir / ".stderr"), "bmpcharcoal: standard input: unexpected end of file\n");
    EXPECT_EQ(dir.List(), (std::vector<std::string>{".stderr"}));
  }

  TempDir dir;
  zvtest::WriteFile(dir / "in.bmp", picture);
  Pipe out;
  out.CloseRead();
  const int errFd = open((dir / ".stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  pid_t pid = StartTool({dir / "in.bmp", "-"}, {-1, out.fds[1], errFd});
  close(errFd);
  EXPECT_EQ(WaitTool(pid), 1);
  EXPECT_EQ(Text(dir / ".stderr"), "bmpcharcoal: standard output: write failed: Broken pipe\n");
}

TEST(Tool, TalksToATerminalOnlyInText) {
  TempDir dir;
  zvtest::MakeDir(dir / "out");
  zvtest::WriteFile(dir / "a.bmp", zvtest::FFixture());
  zvtest::WriteFile(dir / "bad.bmp", Bytes(80, 'x'));
  zvtest::WriteFile(dir / "b.bmp", StreamFixture());
  {
    Terminal terminal;
    EXPECT_EQ(WaitTool(StartTool({dir / "a.bmp", "-"}, {-1, terminal.slave, -1})), 2);
    EXPECT_FALSE(zvtest::Exists(dir / "-"));
  }
  {
    Terminal terminal;
    Result r;
    const int status = WaitTool(
        StartTool({"-j1", "-o", dir / "out", dir / "a.bmp", dir / "bad.bmp", dir / "b.bmp"},
                  {-1, -1, terminal.slave}));
    EXPECT_EQ(status, 1);
    const std::string shown = terminal.Shown();  // the terminal turns \n into \r\n
    const std::string failure =
        "bmpcharcoal: " + dir.path() + "/bad.bmp: not a BMP file (no \"BM\" signature)\r\n";
    EXPECT_NE(shown.find("\r" + failure), std::string::npos)
        << shown;  // whole, from the line start
    EXPECT_NE(shown.find("bmpcharcoal: 1/3 files"), std::string::npos) << shown;
    const std::string last = "\rbmpcharcoal: 3/3 files, 1 failed\r\n";
    ASSERT_GE(shown.size(), last.size());
    EXPECT_EQ(shown.substr(shown.size() - last.size()), last) << shown;
  }
  {
    Terminal terminal;
    EXPECT_EQ(WaitTool(StartTool({"--no-progress", "-o", dir / "out", dir / "a.bmp", dir / "b.bmp"},
                                 {-1, -1, terminal.slave})),
              0);
    EXPECT_EQ(terminal.Shown(), "");
  }
}

bool HasTemporaryFile(const std::string& folder) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    if (entry.path().filename().string().find(".zelvane-") != std::string::npos) return true;
  }
  return false;
}

// Waits until a temporary output appears in `folder`, or the tool has ended.
bool AwaitTemporaryFile(const std::string& folder, pid_t pid) {
  for (;;) {
    if (HasTemporaryFile(folder)) return true;
    siginfo_t info = {};
    if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
        info.si_pid != 0) {
      return false;
    }
    usleep(200);
  }
}

// A signal stops the work: the writes in flight are abandoned, leaving no
// temporary file and every old output as it was, and the tool ends by the
// signal itself, as a shell needs to see it.
TEST(Tool, ASignalLeavesEveryOutputWholeAndEndsByTheSignal) {
  {
    // Waiting on a pipe: the read is cut short.
    TempDir dir;
    const Bytes picture = PipeFixture();
    zvtest::WriteFile(dir / "out.bmp", Bytes(10, 'o'));
    Pipe in;
    pid_t pid = StartTool({"-", dir / "out.bmp"}, {in.fds[0], -1, -1});
    in.CloseRead();
    WriteAll(in.fds[1], picture.data(), 4096);
    ASSERT_TRUE(AwaitTemporaryFile(dir.path(), pid));
    kill(pid, SIGINT);
    EXPECT_EQ(WaitTool(pid), 128 + SIGINT);
    EXPECT_EQ(dir.List(), (std::vector<std::string>{"out.bmp"}));
    EXPECT_EQ(zvtest::ReadFileOrDie(dir / "out.bmp"), Bytes(10, 'o'));
  }
  {
    // A batch of large files: no new one is started, those in flight are
    // dropped, those done are whole.
    TempDir dir;
    zvtest::MakeDir(dir / "out");
    zvtest::BmpFields fields;
    fields.width = 2000;
    fields.height = 2000;
    const Bytes picture = zvtest::MakeBmp(fields, zvtest::PatternPixels(fields));
    std::vector<std::string> args = {"-j2", "-o", dir / "out"};
    for (int i = 0; i < 6; ++i) {
      const std::string name = "p" + std::to_string(i) + ".bmp";
      zvtest::WriteFile(dir / name, picture);
      args.push_back(dir / name);
    }
    ASSERT_EQ(RunTool(dir, {dir / "p0.bmp", dir / "expected.bmp"}).status, 0);
    const Bytes expected = zvtest::ReadFileOrDie(dir / "expected.bmp");
    // On a loaded machine the whole batch may be done, and the tool gone,
    // before the signal lands; that run proves nothing, so it is tried again.
    int finished = 6;
    for (int attempt = 0; attempt < 5 && finished == 6; ++attempt) {
      SCOPED_TRACE(testing::Message() << "attempt " << attempt);
      for (int i = 0; i < 6; ++i) {
        zvtest::WriteFile(dir / ("out/p" + std::to_string(i) + ".bmp"), Bytes(10, 'o'));
      }
      pid_t pid = StartTool(args, {-1, -1, -1});
      ASSERT_TRUE(AwaitTemporaryFile(dir / "out", pid));
      kill(pid, SIGTERM);
      const int status = WaitTool(pid);
      EXPECT_FALSE(HasTemporaryFile(dir / "out"));
      finished = 0;
      for (int i = 0; i < 6; ++i) {
        const Bytes out = zvtest::ReadFileOrDie(dir / ("out/p" + std::to_string(i) + ".bmp"));
        EXPECT_TRUE(out == Bytes(10, 'o') || out == expected) << i;
        finished += out == expected;
      }
      // Success is right only where the tool had ended before the signal.
      if (status != 0 || finished != 6) {
        EXPECT_EQ(status, 128 + SIGTERM);
      }
    }
    EXPECT_LT(finished, 6) << "every batch was done before its signal";
  }
}

#endif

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
  EXPECT_LT(large - small, 12 * 1024)
      << "peak KiB: " << small << " for 150 bytes, " << large << " for 32 MiB";

  // The same through pipes, which have no length to plan by. (The picture
  // is read only once the tool has started: a child's peak counts the
  // memory it shared with its parent before it ran the tool.)
  Pipe in, out;
  pid_t pid = StartTool({"-", "-"}, {in.fds[0], out.fds[1], -1});
  in.CloseRead();
  out.CloseWrite();
  const Bytes picture = zvtest::ReadFileOrDie(dir / "large.bmp");
  std::thread feeder([&]() {
    WriteAll(in.fds[1], picture.data(), picture.size());
    in.CloseWrite();
  });
  const size_t written = ReadAll(out.fds[0]).size();
  feeder.join();
  long piped = 0;
  EXPECT_EQ(WaitTool(pid, &piped), 0);
  EXPECT_EQ(written, picture.size());
  EXPECT_LT(piped - small, 12 * 1024) << "peak KiB: " << piped << " for 32 MiB through pipes";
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
    for (const auto& [from, to] :
         {std::pair<std::string, std::string>{lengthy, "LONG"}, {dir.path(), "@"}}) {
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
      {"long input",
       {lengthy, dir / "out.bmp"},
       {"1 bmpcharcoal: LONG: out of memory\n"},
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
    std::vector<std::string> trace = {
        "strace",
        "-f",
        "-qq",
        "-o",
        log,
        "-e",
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
