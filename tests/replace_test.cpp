// What a replaced output keeps of the file it replaces, where an output
// reached through symbolic links ends up, and outputs deep in the tree.
// Only root can give a file away, so owner cases run as root and, in forked
// children, as nobody; single system calls are made to fail for real with
// seccomp filters.
#include <gtest/gtest.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "testing/bmp_builder.h"
#include "tests/reliability_support.h"

namespace {

using zvtest::Bytes;
using zvtest::kNobody;
using zvtest::Said;
using zvtest::TempDir;

bool IsSkip(const std::string& text) { return text.rfind("skip: ", 0) == 0; }

// "uid:gid mode" of a file.
std::string OwnerAndMode(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return zvtest::Errno("lstat");
  char text[64];
  std::snprintf(text, sizeof text, "%u:%u %04o", static_cast<unsigned>(st.st_uid),
                static_cast<unsigned>(st.st_gid), static_cast<unsigned>(st.st_mode & 07777));
  return text;
}

void Make(int made) { ASSERT_EQ(made, 0) << std::strerror(errno); }

// The calls the file layer gives a new file its owner and mode with, and
// reads links with, under every name the C library may use for them.
const std::vector<long> kChangeOwner = {
    SYS_fchown,
    SYS_fchownat,
#ifdef SYS_fchown32
    SYS_fchown32,
#endif
};
const std::vector<long> kChangeMode = {SYS_fchmod, SYS_fchmodat};
const std::vector<long> kReadLink = {
    SYS_readlinkat,
#ifdef SYS_readlink
    SYS_readlink,
#endif
};
const std::vector<long> kSetAttribute = {SYS_fsetxattr, SYS_setxattr, SYS_lsetxattr};

constexpr gid_t kUsers = 100;

struct OwnerCase {
  const char* name;
  bool asNobody;              // else as root
  std::vector<gid_t> groups;  // nobody's supplementary groups
  std::vector<long> refused;  // calls that fail with EPERM
  uid_t uid;                  // of the file replaced
  gid_t gid;
  mode_t mode;
  const char* result;  // "uid:gid mode" of the new file
};

const OwnerCase kOwnerCases[] = {
    {"root keeps another user's file theirs, set-user-id bit and all",
     false,
     {},
     {},
     kNobody,
     kNobody,
     04750,
     "65534:65534 4750"},
    {"root keeps the group and its set-group-id bit",
     false,
     {},
     {},
     0,
     kNobody,
     02640,
     "0:65534 2640"},
    // As in a user namespace that does not map the old owner.
    {"root refused the owner: both set-id bits go, the call succeeds",
     false,
     {},
     kChangeOwner,
     kNobody,
     kNobody,
     06750,
     "0:0 0750"},
    {"nobody cannot give the file to root: set-user-id goes, its group stays",
     true,
     {kUsers},
     {},
     0,
     kUsers,
     06666,
     "65534:100 2666"},
    {"nobody is not in the group: both set-id bits go",
     true,
     {},
     {},
     0,
     0,
     06666,
     "65534:65534 0666"},
    {"nobody's own file stays as it was", true, {}, {}, kNobody, kNobody, 06640, "65534:65534 6640"},
};

TEST(Replacing, KeepsOwnerGroupAndSetIdBitsWhereAllowed) {
  if (geteuid() != 0) GTEST_SKIP() << "files of other users are made and replaced as root";
  for (const OwnerCase& c : kOwnerCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    zvtest::WriteFile(dir / "in.bmp", zvtest::FFixture());
    Make(mkdir((dir / "w").c_str(), 0777));
    Make(chmod((dir / "w").c_str(), 0777));
    const std::string out = dir / "w/out.bmp";
    zvtest::WriteFile(out, {'o', 'l', 'd'});
    Make(chown(out.c_str(), c.uid, c.gid));
    Make(chmod(out.c_str(), c.mode));

    zvtest::ChildEnd end = zvtest::InChild([&] {
      std::string failed = c.asNobody ? zvtest::BecomeNobody(dir.path(), c.groups) : "";
      if (failed.empty() && !c.refused.empty()) failed = zvtest::FailSystemCalls(c.refused, EPERM);
      return failed.empty() ? zvtest::CallText(dir / "in.bmp", out) : failed;
    });
    // Under an emulator that refuses seccomp filters, the other cases still run.
    if (IsSkip(end.text)) {
      std::printf("%s: skipped, %s\n", c.name, end.text.c_str() + 6);
      continue;
    }
    EXPECT_EQ(end.text, Said(999, zvtest::kDone));
    EXPECT_EQ(zvtest::ReadFileOrDie(out), zvtest::FFixtureCharcoal());
    EXPECT_EQ(OwnerAndMode(out), c.result);
    EXPECT_EQ(dir.List(), (std::vector<std::string>{"in.bmp", "w"}));
  }
}

// The scratch folder of the cases below holds in.bmp, old.bmp ("old",
// mode 0640), and sub/.
struct OutputCase {
  const char* name;
  std::function<void(const TempDir&)> setup;
  const char* out;      // relative to the folder
  const char* said;     // the line printed
  const char* changes;  // in the folder's tree (the link stays a link)
  const char* written;  // the file that now holds the picture, if any
  bool needsRoot;       // to give a link to another user
};

void Link(const std::string& target, const std::string& link) {
  Make(symlink(target.c_str(), link.c_str()));
}

void Folder(const std::string& path, mode_t mode, uid_t owner) {
  Make(mkdir(path.c_str(), 0755));
  Make(chmod(path.c_str(), mode));
  Make(lchown(path.c_str(), owner, static_cast<gid_t>(-1)));
}

const OutputCase kLinkCases[] = {
    {"link to a file", [](const TempDir& d) { Link("old.bmp", d / "link.bmp"); }, "link.bmp",
     zvtest::kDone, "changed: old.bmp\n", "old.bmp", false},
    {"link to a file not there yet", [](const TempDir& d) { Link("new.bmp", d / "link.bmp"); },
     "link.bmp", zvtest::kDone, "new: new.bmp\n", "new.bmp", false},
    {"absolute link to a file not there yet",
     [](const TempDir& d) { Link(d / "sub/new.bmp", d / "link.bmp"); }, "link.bmp", zvtest::kDone,
     "new: sub/new.bmp\n", "sub/new.bmp", false},
    // Each link is read in its own folder.
    {"links through another folder to a file not there yet",
     [](const TempDir& d) {
       Link("sub/hop", d / "link.bmp");
       Link("new.bmp", d / "sub/hop");
     },
     "link.bmp", zvtest::kDone, "new: sub/new.bmp\n", "sub/new.bmp", false},
    {"link into a missing folder",
     [](const TempDir& d) { Link("missing/new.bmp", d / "link.bmp"); }, "link.bmp",
     zvtest::kOpenOutput, "", nullptr, false},
    {"link to a folder's name with a slash", [](const TempDir& d) { Link("sub/", d / "link.bmp"); },
     "link.bmp", zvtest::kOpenOutput, "", nullptr, false},
    // The kernel's protected_symlinks rule, whatever the system is set to.
    {"another user's link in a sticky public folder",
     [](const TempDir& d) {
       Folder(d / "pub", 01777, 0);
       Link("../old.bmp", d / "pub/link.bmp");
       Make(lchown((d / "pub/link.bmp").c_str(), kNobody, kNobody));
     },
     "pub/link.bmp", zvtest::kOpenOutput, "", nullptr, true},
    {"another user's link there to a file not there yet",
     [](const TempDir& d) {
       Folder(d / "pub", 01777, 0);
       Link("../new.bmp", d / "pub/link.bmp");
       Make(lchown((d / "pub/link.bmp").c_str(), kNobody, kNobody));
     },
     "pub/link.bmp", zvtest::kOpenOutput, "", nullptr, true},
    {"the folder owner's link there",
     [](const TempDir& d) {
       Folder(d / "pub", 01777, kNobody);
       Link("../old.bmp", d / "pub/link.bmp");
       Make(lchown((d / "pub/link.bmp").c_str(), kNobody, kNobody));
     },
     "pub/link.bmp", zvtest::kDone, "changed: old.bmp\n", "old.bmp", true},
    {"one's own link there",
     [](const TempDir& d) {
       Folder(d / "pub", 01777, kNobody);
       Link("../new.bmp", d / "pub/link.bmp");
     },
     "pub/link.bmp", zvtest::kDone, "new: new.bmp\n", "new.bmp", true},
    {"another user's link in a public folder that is not sticky",
     [](const TempDir& d) {
       Folder(d / "pub", 0777, 0);
       Link("../old.bmp", d / "pub/link.bmp");
       Make(lchown((d / "pub/link.bmp").c_str(), kNobody, kNobody));
     },
     "pub/link.bmp", zvtest::kDone, "changed: old.bmp\n", "old.bmp", true},
};

void RunOutputCase(const OutputCase& c, const std::vector<long>& refused, int error) {
  SCOPED_TRACE(c.name);
  if (c.needsRoot && geteuid() != 0) return;
  TempDir dir;
  zvtest::WriteFile(dir / "in.bmp", zvtest::FFixture());
  zvtest::WriteFile(dir / "old.bmp", {'o', 'l', 'd'});
  Make(chmod((dir / "old.bmp").c_str(), 0640));
  zvtest::MakeDir(dir / "sub");
  c.setup(dir);
  const zvtest::Tree before = zvtest::TreeOf(dir.path());
  zvtest::ChildEnd end = zvtest::InChild([&] {
    std::string failed = refused.empty() ? "" : zvtest::FailSystemCalls(refused, error);
    return failed.empty() ? zvtest::CallText(dir / "in.bmp", dir / c.out) : failed;
  });
  if (IsSkip(end.text)) GTEST_SKIP() << end.text.substr(6);
  EXPECT_EQ(end.signal, 0);
  EXPECT_EQ(end.text, Said(c.said == zvtest::kDone ? 999 : 1, c.said));
  EXPECT_EQ(zvtest::TreeDiff(before, zvtest::TreeOf(dir.path())), c.changes);
  if (c.written) {
    EXPECT_EQ(zvtest::ReadFileOrDie(dir / c.written), zvtest::FFixtureCharcoal());
  }
}

TEST(OutputLinks, AreFollowedToTheFileTheyNameEvenOneNotThereYet) {
  for (const OutputCase& c : kLinkCases) RunOutputCase(c, {}, 0);
}

struct RefusedCase {
  OutputCase output;
  const std::vector<long>* refused;
  int error;
};

const RefusedCase kRefusedCases[] = {
    // Else the new file would keep the mode it was made with, which may be
    // more open than the old one's.
    {{"the old mode cannot be given (EPERM)", [](const TempDir&) {}, "old.bmp",
      zvtest::kWriteOutput, "", nullptr, false},
     &kChangeMode,
     EPERM},
    {{"the old mode cannot be given (EIO)", [](const TempDir&) {}, "old.bmp", zvtest::kWriteOutput,
      "", nullptr, false},
     &kChangeMode,
     EIO},
    {{"a new file needs no mode but the one it is made with", [](const TempDir&) {}, "new.bmp",
      zvtest::kDone, "new: new.bmp\n", "new.bmp", false},
     &kChangeMode,
     EPERM},
    // A link that cannot be read says nothing of where it leads: it is no
    // file to replace.
    {{"a link that cannot be read", [](const TempDir& d) { Link("old.bmp", d / "link.bmp"); },
      "link.bmp", zvtest::kOpenOutput, "", nullptr, false},
     &kReadLink,
     EIO},
    {{"a link to a file not there yet that cannot be read",
      [](const TempDir& d) { Link("new.bmp", d / "link.bmp"); }, "link.bmp", zvtest::kOpenOutput,
      "", nullptr, false},
     &kReadLink,
     ENOMEM},
};

TEST(Replacing, FailsWhenTheOldModeCannotBeGivenOrALinkCannotBeRead) {
  for (const RefusedCase& c : kRefusedCases) RunOutputCase(c.output, *c.refused, c.error);
}

// Folders nested under `base` so deep that `name` in the deepest one makes
// a path of exactly `length` bytes.
std::string DeepFolder(const std::string& base, size_t length, const std::string& name) {
  std::string path = base;
  for (;;) {
    const size_t need = length - (path.size() + 1 + name.size());  // for "/part"s
    if (need == 0) return path;
    size_t part = need - 1 <= 200 ? need - 1 : (need - 201 == 1 ? 199 : 200);
    path += "/" + std::string(part, 'd');
    if (mkdir(path.c_str(), 0755) != 0) return "";
  }
}

// The temporary file is named in the output's folder, not by a path: an
// output that can be opened can be written, however deep.
TEST(LongPaths, AnOutputPathOfPathMaxMinusOneBytesIsWritten) {
  TempDir dir;
  zvtest::WriteFile(dir / "in.bmp", zvtest::FFixture());
  const std::string deep = DeepFolder(dir.path(), PATH_MAX - 1, "o.bmp");
  ASSERT_FALSE(deep.empty()) << zvtest::Errno("mkdir");
  const std::string out = deep + "/o.bmp";
  ASSERT_EQ(out.size(), static_cast<size_t>(PATH_MAX - 1));

  EXPECT_EQ(zvtest::CallText(dir / "in.bmp", out), Said(999, zvtest::kDone));
  EXPECT_EQ(zvtest::ReadFileOrDie(out), zvtest::FFixtureCharcoal());
  Make(chmod(out.c_str(), 0640));
  EXPECT_EQ(zvtest::CallText(dir / "in.bmp", out), Said(999, zvtest::kDone));
  EXPECT_EQ(OwnerAndMode(out).substr(OwnerAndMode(out).find(' ')), " 0640");
  // The input as its own output, synced in its folder.
  zvtest::WriteFile(out, zvtest::FFixture());
  EXPECT_EQ(zvtest::CallText(out, out), Said(999, zvtest::kDone));
  EXPECT_EQ(zvtest::ReadFileOrDie(out), zvtest::FFixtureCharcoal());
  const zvtest::Tree left = zvtest::TreeOf(deep);
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left.begin()->first, "o.bmp");
}

// The binary form of a POSIX ACL (system.posix_acl_access): a version, then
// entries of tag, permissions and id, sorted by tag.
Bytes AccessAcl(uid_t user) {
  struct Entry {
    uint16_t tag, perm;
    uint32_t id;
  } entries[] = {
      {0x01, 6, 0xffffffff},  // owner rw-
      {0x02, 4, user},        // the named user r--
      {0x04, 0, 0xffffffff},  // owning group ---, below the mask
      {0x10, 4, 0xffffffff},  // mask r--
      {0x20, 0, 0xffffffff},  // others ---
  };
  Bytes acl;
  auto put = [&acl](uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) acl.push_back(static_cast<uint8_t>(value >> (8 * i)));
  };
  put(2, 4);
  for (const Entry& e : entries) {
    put(e.tag, 2);
    put(e.perm, 2);
    put(e.id, 4);
  }
  return acl;
}

// A file capability (vfs_cap_data, revision 2) granting CAP_NET_RAW.
Bytes Capability() {
  Bytes cap(20, 0);
  cap[3] = 0x02;  // revision 2, not effective
  cap[5] = 0x20;  // permitted: bit 13
  return cap;
}

bool SetAttribute(const std::string& path, const char* name, const Bytes& value) {
  return setxattr(path.c_str(), name, value.data(), value.size(), 0) == 0;
}

// The value, or "<none>".
std::string Attribute(const std::string& path, const char* name) {
  char value[256];
  ssize_t n = getxattr(path.c_str(), name, value, sizeof value);
  return n < 0 ? std::string("<none>") : std::string(value, static_cast<size_t>(n));
}

TEST(Replacing, KeepsUserAttributesAndTheAccessAclButNoSecurityAttributes) {
  TempDir dir;
  zvtest::WriteFile(dir / "in.bmp", zvtest::FFixture());
  const std::string old = dir / "old.bmp";
  zvtest::WriteFile(old, {'o', 'l', 'd'});
  if (!SetAttribute(old, "user.origin", {'c', 'a', 'm'})) {
    GTEST_SKIP() << "this file system keeps no user attributes: " << std::strerror(errno);
  }
  const bool acl = SetAttribute(old, "system.posix_acl_access", AccessAcl(kNobody));
  const bool cap = SetAttribute(old, "security.capability", Capability());
  const bool trusted = SetAttribute(old, "trusted.note", {'x'});
  const std::string aclBefore = Attribute(old, "system.posix_acl_access");
  const std::string modeBefore = OwnerAndMode(old);
  if (acl) {
    EXPECT_EQ(modeBefore.substr(modeBefore.find(' ')), " 0640");  // as the ACL says
  }

  EXPECT_EQ(zvtest::CallText(dir / "in.bmp", old), Said(999, zvtest::kDone));
  EXPECT_EQ(zvtest::ReadFileOrDie(old), zvtest::FFixtureCharcoal());
  EXPECT_EQ(Attribute(old, "user.origin"), "cam");
  EXPECT_EQ(OwnerAndMode(old), modeBefore);
  if (acl) {
    EXPECT_EQ(Attribute(old, "system.posix_acl_access"), aclBefore);
  } else {
    std::printf("the access ACL was not tried: this file system keeps none\n");
  }
  // Had the capability passed, the picture would be a program allowed raw
  // sockets; a label is the security policy's to give the new file.
  if (cap) {
    EXPECT_EQ(Attribute(old, "security.capability"), "<none>");
  }
  if (trusted) {
    EXPECT_EQ(Attribute(old, "trusted.note"), "<none>");
  }
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"in.bmp", "old.bmp"}));
}

// The ACL can narrow what the mode grants (the owning group has nothing,
// though the mode shows the mask's r): a file that cannot take it would be
// more open than the old one, so that fails. The user's own attributes go
// where they can.
TEST(Replacing, FailsWhenTheAccessAclCannotBeGiven) {
  for (bool withAcl : {true, false}) {
    SCOPED_TRACE(withAcl ? "with an ACL" : "with user attributes only");
    TempDir dir;
    zvtest::WriteFile(dir / "in.bmp", zvtest::FFixture());
    const std::string old = dir / "old.bmp";
    zvtest::WriteFile(old, {'o', 'l', 'd'});
    if (!SetAttribute(old, "user.origin", {'c', 'a', 'm'}) ||
        (withAcl && !SetAttribute(old, "system.posix_acl_access", AccessAcl(kNobody)))) {
      GTEST_SKIP() << "this file system keeps no such attributes: " << std::strerror(errno);
    }
    const zvtest::Tree before = zvtest::TreeOf(dir.path());
    zvtest::ChildEnd end = zvtest::InChild([&] {
      std::string failed = zvtest::FailSystemCalls(kSetAttribute, EOPNOTSUPP);
      return failed.empty() ? zvtest::CallText(dir / "in.bmp", old) : failed;
    });
    if (IsSkip(end.text)) GTEST_SKIP() << end.text.substr(6);
    if (withAcl) {
      EXPECT_EQ(end.text, Said(1, zvtest::kWriteOutput));
      EXPECT_EQ(zvtest::TreeDiff(before, zvtest::TreeOf(dir.path())), "");
    } else {
      EXPECT_EQ(end.text, Said(999, zvtest::kDone));
      EXPECT_EQ(Attribute(old, "user.origin"), "<none>");
    }
  }
}

}  // namespace
