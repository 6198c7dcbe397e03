// The bmpcharcoal command: exit statuses, what it prints, what it writes.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "bmp_builder.h"

extern char** environ;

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
  return std::string(b.begin(), b.end());
}

Result RunTool(const TempDir& dir, const std::vector<std::string>& args) {
  std::vector<std::string> all = {ZELVANE_TOOL_PATH};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(&a[0]);
  argv.push_back(nullptr);

  const std::string out = dir / ".stdout", err = dir / ".stderr";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid;
  Result r;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  }
  posix_spawn_file_actions_destroy(&actions);
  r.out = Text(out);
  r.err = Text(err);
  return r;
}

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
    {"not valid UTF-8",
     {"@/\xff.bmp", "@/out.bmp"}, 1, "bmpcharcoal: @/\xff.bmp: path is not valid UTF-8\n", false},
    {"path after --", {"--", "@/in.bmp", "@/out.bmp"}, 0, "", true},
};

std::string Expand(std::string s, const std::string& dir) {
  for (size_t at; (at = s.find('@')) != std::string::npos;) s.replace(at, 1, dir);
  return s;
}

TEST(Tool, ExitStatusAndOneLineOnStderr) {
  for (const ToolCase& c : kCases) {
    SCOPED_TRACE(c.name);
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

}  // namespace
