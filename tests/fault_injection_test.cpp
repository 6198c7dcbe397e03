// Real failures of the file system, not mocks: a file-size limit and a
// small tmpfs that fill up mid-write, folders and files without permission
// (tried as an unprivileged user, since root ignores permission bits), and
// paths that name no regular file. Every failure must print its line,
// return 1 and leave every file exactly as it was.
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "testing/bmp_builder.h"
#include "testing/charcoal_oracle.h"
#include "tests/reliability_support.h"

namespace {

using zvtest::BmpFields;
using zvtest::Bytes;
using zvtest::Charcoal;
using zvtest::Errno;
using zvtest::kNobody;
using zvtest::Said;
using zvtest::TempDir;

bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// Limits the size of any file the calling process writes; a write past
// the limit fails with EFBIG instead of raising SIGXFSZ.
std::string LimitFileSize(rlim_t bytes) {
  signal(SIGXFSZ, SIG_IGN);
  struct rlimit limit = {bytes, bytes};
  return setrlimit(RLIMIT_FSIZE, &limit) == 0 ? "" : Errno("setrlimit");
}

// A 5 x 3 picture behind a 124-byte info header and a gap: 198 bytes out.
Bytes SmallInput() {
  BmpFields fields;
  fields.width = 5;
  fields.height = 3;
  fields.infoSize = 124;
  fields.offBits = 150;
  return zvtest::MakeBmp(fields, zvtest::PatternPixels(fields, 3));
}

enum class Target { kNewFile, kExistingFile, kTheInput };

TEST(FullDisk, AWriteCutShortAtAnyByteLosesNothing) {
  const Bytes input = SmallInput(), expected = Charcoal(input);
  for (size_t limit = 0; limit <= expected.size(); ++limit) {
    for (Target target : {Target::kNewFile, Target::kExistingFile, Target::kTheInput}) {
      SCOPED_TRACE("file size limit " + std::to_string(limit) + ", target " +
                   std::to_string(static_cast<int>(target)));
      TempDir dir;
      zvtest::WriteFile(dir / "in.bmp", input);
      if (target == Target::kExistingFile) zvtest::WriteFile(dir / "out.bmp", {'o', 'l', 'd'});
      const std::string out = target == Target::kTheInput ? dir / "in.bmp" : dir / "out.bmp";
      const zvtest::Tree before = zvtest::TreeOf(dir.path());

      zvtest::ChildEnd end = zvtest::InChild([&] {
        std::string failed = LimitFileSize(limit);
        return failed.empty() ? zvtest::CallText(dir / "in.bmp", out) : failed;
      });
      EXPECT_EQ(end.signal, 0);
      if (limit < expected.size()) {
        EXPECT_EQ(end.text, Said(1, zvtest::kWriteOutput));
        EXPECT_EQ(zvtest::TreeDiff(before, zvtest::TreeOf(dir.path())), "");
      } else {
        EXPECT_EQ(end.text, Said(999, zvtest::kDone));
        EXPECT_EQ(zvtest::ReadFileOrDie(out), expected);
      }
      if (HasFailure()) return;
    }
  }
}

// Even a process killed in the middle of the write (SIGXFSZ left to its
// default) leaves the old output whole: only the new file was cut short.
TEST(FullDisk, AProcessKilledMidWriteLeavesTheOldOutputWhole) {
  const Bytes input = SmallInput();
  TempDir dir;
  zvtest::WriteFile(dir / "in.bmp", input);
  zvtest::WriteFile(dir / "out.bmp", {'o', 'l', 'd'});
  zvtest::ChildEnd end = zvtest::InChild([&] {
    struct rlimit limit = {100, 100};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return Errno("setrlimit");
    signal(SIGXFSZ, SIG_DFL);
    return zvtest::CallText(dir / "in.bmp", dir / "out.bmp");
  });
  EXPECT_EQ(end.signal, SIGXFSZ) << end.text;
  EXPECT_EQ(zvtest::ReadFileOrDie(dir / "out.bmp"), (Bytes{'o', 'l', 'd'}));
  EXPECT_EQ(zvtest::ReadFileOrDie(dir / "in.bmp"), input);
  // The dead process could not remove its unfinished temporary file.
  std::vector<std::string> names = dir.List();
  ASSERT_EQ(names.size(), 3u);
  EXPECT_TRUE(StartsWith(names[0], ".zelvane-")) << names[0];
}

// A file system that runs out of blocks: a tmpfs of 160 KiB, mounted in a
// mount namespace of the child's own so that nobody else sees it.
TEST(FullDisk, AFullFileSystemLosesNothing) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
  BmpFields fields;
  fields.width = 200;
  fields.height = 200;
  const Bytes input = zvtest::MakeBmp(fields, zvtest::PatternPixels(fields, 5));  // 117 KiB
  const Bytes expected = Charcoal(input);
  TempDir dir;
  zvtest::WriteFile(dir / "in.bmp", input);
  const std::string small = dir / "small";
  ASSERT_EQ(mkdir(small.c_str(), 0755), 0);

  zvtest::ChildEnd end = zvtest::InChild([&]() -> std::string {
    if (unshare(CLONE_NEWNS) != 0) return "skip: " + Errno("unshare(CLONE_NEWNS)");
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      return "skip: " + Errno("making mounts private");
    }
    if (mount("zelvane-test", small.c_str(), "tmpfs", 0, "size=160k,mode=0755") != 0) {
      return "skip: " + Errno("mount -t tmpfs");
    }
    // The input fits once, not twice.
    zvtest::WriteFile(small + "/same.bmp", input);
    zvtest::WriteFile(small + "/old.bmp", {'o', 'l', 'd'});
    const zvtest::Tree before = zvtest::TreeOf(small);
    std::string report;
    report += "new: " + zvtest::CallText(dir / "in.bmp", small + "/new.bmp");
    report += "existing: " + zvtest::CallText(dir / "in.bmp", small + "/old.bmp");
    report += "same: " + zvtest::CallText(small + "/same.bmp", small + "/same.bmp");
    report += "changes: " + zvtest::TreeDiff(before, zvtest::TreeOf(small)) + "\n";
    // With room made, the same call succeeds: it was the space that failed.
    unlink((small + "/same.bmp").c_str());
    report += "with room: " + zvtest::CallText(dir / "in.bmp", small + "/new.bmp");
    Bytes written;
    zvtest::ReadFile(small + "/new.bmp", &written);
    report += written == expected ? "written whole\n" : "written wrong\n";
    return report;
  });
  if (StartsWith(end.text, "skip: ")) GTEST_SKIP() << end.text.substr(6);
  EXPECT_EQ(end.signal, 0);
  EXPECT_EQ(end.text, "new: " + Said(1, zvtest::kWriteOutput) +
                          "existing: " + Said(1, zvtest::kWriteOutput) +
                          "same: " + Said(1, zvtest::kWriteOutput) + "changes: \n" +
                          "with room: " + Said(999, zvtest::kDone) + "written whole\n");
}

void GiveToNobody(const std::string& path) {
  if (lchown(path.c_str(), kNobody, kNobody) != 0) FAIL() << Errno("lchown");
  struct stat st;
  if (lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    for (const auto& [name, what] : zvtest::TreeOf(path)) {
      if (lchown((path + "/" + name).c_str(), kNobody, kNobody) != 0) FAIL() << Errno("lchown");
    }
  }
}

struct PermissionCase {
  const char* name;
  std::function<void(const TempDir&)> setup;  // the folder holds in.bmp
  const char* in;
  const char* out;
  const char* message;
};

void Folder(const TempDir& d, const char* name, mode_t mode) {
  ASSERT_EQ(mkdir((d / name).c_str(), 0755), 0);
  ASSERT_EQ(chmod((d / name).c_str(), mode), 0);  // whatever the umask
}
void Mode(const std::string& path, mode_t mode) { ASSERT_EQ(chmod(path.c_str(), mode), 0); }

const PermissionCase kPermissionCases[] = {
    {"everything allowed (the control)", [](const TempDir&) {}, "in.bmp", "out.bmp", zvtest::kDone},
    {"output folder not writable", [](const TempDir& d) { Folder(d, "ro", 0555); }, "in.bmp",
     "ro/out.bmp", zvtest::kOpenOutput},
    {"writable output in a folder not writable",
     [](const TempDir& d) {
       Folder(d, "ro", 0755);
       zvtest::WriteFile(d / "ro/out.bmp", {'o', 'l', 'd'});
       Mode(d / "ro", 0555);
     },
     "in.bmp", "ro/out.bmp", zvtest::kOpenOutput},
    {"read-only output",
     [](const TempDir& d) {
       zvtest::WriteFile(d / "out.bmp", {'o', 'l', 'd'});
       Mode(d / "out.bmp", 0444);
     },
     "in.bmp", "out.bmp", zvtest::kOpenOutput},
    {"read-only input as its own output", [](const TempDir& d) { Mode(d / "in.bmp", 0444); },
     "in.bmp", "in.bmp", zvtest::kOpenOutput},
    {"input as its own output in a folder not writable",
     [](const TempDir& d) {
       Folder(d, "ro", 0755);
       zvtest::WriteFile(d / "ro/in.bmp", zvtest::FFixture());
       Mode(d / "ro", 0555);
     },
     "ro/in.bmp", "ro/in.bmp", zvtest::kOpenOutput},
    {"unreadable input", [](const TempDir& d) { Mode(d / "in.bmp", 0200); }, "in.bmp", "out.bmp",
     zvtest::kOpenInput},
    {"input in a folder that cannot be searched",
     [](const TempDir& d) {
       Folder(d, "closed", 0755);
       zvtest::WriteFile(d / "closed/in.bmp", zvtest::FFixture());
       Mode(d / "closed", 0600);
     },
     "closed/in.bmp", "out.bmp", zvtest::kOpenInput},
    {"output in a folder that cannot be searched",
     [](const TempDir& d) { Folder(d, "closed", 0600); }, "in.bmp", "closed/out.bmp",
     zvtest::kOpenOutput},
};

TEST(Permissions, WhatMayNotBeWrittenIsNotWritten) {
  for (const PermissionCase& c : kPermissionCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    zvtest::WriteFile(dir / "in.bmp", zvtest::FFixture());
    c.setup(dir);
    if (geteuid() == 0) GiveToNobody(dir.path());
    const zvtest::Tree before = zvtest::TreeOf(dir.path());

    zvtest::ChildEnd end = zvtest::InChild([&] {
      std::string failed = zvtest::BecomeNobody(dir.path());
      return failed.empty() ? zvtest::CallText(dir / c.in, dir / c.out) : failed;
    });
    if (StartsWith(end.text, "skip: ")) GTEST_SKIP() << end.text.substr(6);
    EXPECT_EQ(end.signal, 0);
    if (c.message == zvtest::kDone) {
      EXPECT_EQ(end.text, Said(999, zvtest::kDone));
      EXPECT_EQ(zvtest::ReadFileOrDie(dir / c.out), zvtest::FFixtureCharcoal());
      continue;
    }
    EXPECT_EQ(end.text, Said(1, c.message));
    EXPECT_EQ(zvtest::TreeDiff(before, zvtest::TreeOf(dir.path())), "");
  }
}

struct PathCase {
  const char* name;
  std::function<void(const TempDir&)> setup;  // the folder holds in.bmp and out.bmp
  const char* in;                             // relative to the folder, which is the current one
  const char* out;
  const char* message;
};

void Make(int made) { ASSERT_EQ(made, 0) << std::strerror(errno); }

const PathCase kPathCases[] = {
    {"input is a folder", [](const TempDir& d) { Make(mkdir((d / "sub").c_str(), 0755)); }, "sub",
     "out.bmp", zvtest::kOpenInput},
    // A FIFO without a writer would block a reader; it must not.
    {"input is a FIFO", [](const TempDir& d) { Make(mkfifo((d / "fifo").c_str(), 0644)); }, "fifo",
     "out.bmp", zvtest::kOpenInput},
    {"input is /dev/zero", [](const TempDir&) {}, "/dev/zero", "out.bmp", zvtest::kOpenInput},
    {"input is a symbolic link loop",
     [](const TempDir& d) { Make(symlink("loop", (d / "loop").c_str())); }, "loop", "out.bmp",
     zvtest::kOpenInput},
    {"input path is empty", [](const TempDir&) {}, "", "out.bmp", zvtest::kOpenInput},
    {"output is a folder", [](const TempDir& d) { Make(mkdir((d / "sub").c_str(), 0755)); },
     "in.bmp", "sub", zvtest::kOpenOutput},
    {"output is a folder named with a slash",
     [](const TempDir& d) { Make(mkdir((d / "sub").c_str(), 0755)); }, "in.bmp", "sub/",
     zvtest::kOpenOutput},
    {"output is the current folder", [](const TempDir&) {}, "in.bmp", ".", zvtest::kOpenOutput},
    {"output path is empty", [](const TempDir&) {}, "in.bmp", "", zvtest::kOpenOutput},
    {"output below a file", [](const TempDir&) {}, "in.bmp", "in.bmp/out.bmp", zvtest::kOpenOutput},
    {"output below a missing folder", [](const TempDir&) {}, "in.bmp", "missing/out.bmp",
     zvtest::kOpenOutput},
    {"output is a symbolic link loop",
     [](const TempDir& d) { Make(symlink("loop", (d / "loop").c_str())); }, "in.bmp", "loop",
     zvtest::kOpenOutput},
    {"output device is full", [](const TempDir&) {}, "in.bmp", "/dev/full", zvtest::kWriteOutput},
};

// Run with the scratch folder as the current one, so that relative names
// (and the empty one) are resolved where every change can be seen.
TEST(Paths, WhatIsNoRegularFileIsNeitherReadNorReplaced) {
  for (const PathCase& c : kPathCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    zvtest::WriteFile(dir / "in.bmp", zvtest::FFixture());
    zvtest::WriteFile(dir / "out.bmp", {'o', 'l', 'd'});
    c.setup(dir);
    const zvtest::Tree before = zvtest::TreeOf(dir.path());
    zvtest::ChildEnd end = zvtest::InChild([&] {
      return chdir(dir.path().c_str()) == 0 ? zvtest::CallText(c.in, c.out) : Errno("chdir");
    });
    EXPECT_EQ(end.signal, 0);
    EXPECT_EQ(end.text, Said(1, c.message));
    EXPECT_EQ(zvtest::TreeDiff(before, zvtest::TreeOf(dir.path())), "");
  }
}

}  // namespace
