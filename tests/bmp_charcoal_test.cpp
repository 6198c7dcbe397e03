// BMPCharcoal through the shared library, on real files: results, messages,
// output bytes, and what every failure must leave alone.
#include <gtest/gtest.h>
#if defined(_WIN32)
#include <windows.h>
#include <sddl.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "testing/bmp_builder.h"
#include "testing/messages.h"
#include "zelvane.h"

namespace {

using zvtest::Bytes;
using zvtest::TempDir;
using zvtest::Utf16;
using zvtest::Z;

using namespace zvtest::messages;

struct Outcome {
  int32_t result;
  std::string printed;
};

// Null paths stay null.
Outcome Charcoal(const char16_t* in, const char16_t* out) {
  const std::basic_string<ZvWideChar> zin = Z(in ? in : u""), zout = Z(out ? out : u"");
  testing::internal::CaptureStdout();
  int32_t result = BMPCharcoal(in ? zin.c_str() : nullptr, out ? zout.c_str() : nullptr);
  return {result, testing::internal::GetCapturedStdout()};
}

Outcome Charcoal(const std::u16string& in, const std::u16string& out) {
  return Charcoal(in.c_str(), out.c_str());
}

TEST(BMPCharcoal, WritesTheCharcoalPictureAndSaysSo) {
  TempDir dir;
  zvtest::WriteFile(dir / "in.bmp", zvtest::FFixture());
  Outcome o = Charcoal(Utf16(dir / "in.bmp"), Utf16(dir / "result.bmp"));
  EXPECT_EQ(o.result, 999);
  EXPECT_EQ(o.printed, kDone);  // names output.bmp whatever the output is
  EXPECT_EQ(zvtest::ReadFileOrDie(dir / "result.bmp"), zvtest::FFixtureCharcoal());
  EXPECT_EQ(zvtest::ReadFileOrDie(dir / "in.bmp"), zvtest::FFixture());
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"in.bmp", "result.bmp"}));
}

TEST(BMPCharcoal, ReplacesTheInputWhenBothPathsAreTheSame) {
  TempDir dir;
  zvtest::WriteFile(dir / "f.bmp", zvtest::FFixture());
  Outcome o = Charcoal(Utf16(dir / "f.bmp"), Utf16(dir / "f.bmp"));
  EXPECT_EQ(o.result, 999);
  EXPECT_EQ(zvtest::ReadFileOrDie(dir / "f.bmp"), zvtest::FFixtureCharcoal());
  EXPECT_EQ(dir.List(), std::vector<std::string>{"f.bmp"});
}

#if defined(_WIN32)
// Windows has no mode bits; the attributes it keeps on a file are what a
// replaced output must keep.
TEST(BMPCharcoal, KeepsTheAttributesOfAnOutputItReplaces) {
  TempDir dir;
  zvtest::WriteFile(dir / "in.bmp", zvtest::FFixture());
  zvtest::WriteFile(dir / "old.bmp", {'o', 'l', 'd'});
  const DWORD kept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE;
  ASSERT_TRUE(SetFileAttributesA((dir / "old.bmp").c_str(), kept));
  if ((GetFileAttributesA((dir / "old.bmp").c_str()) & kept) != kept) {
    GTEST_SKIP() << "this file system does not keep the hidden attribute";
  }
  ASSERT_EQ(Charcoal(Utf16(dir / "in.bmp"), Utf16(dir / "old.bmp")).result, 999);
  EXPECT_EQ(zvtest::ReadFileOrDie(dir / "old.bmp"), zvtest::FFixtureCharcoal());
  EXPECT_EQ(GetFileAttributesA((dir / "old.bmp").c_str()) & kept, kept);
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"in.bmp", "old.bmp"}));
}

std::wstring Wide(const std::string& path) {
  std::basic_string<ZvWideChar> wide = Z(Utf16(path).c_str());
  return std::wstring(wide.begin(), wide.end());
}

// The access list (DACL) of a file in SDDL, "" where it cannot be read.
std::string AccessListOf(const std::string& path) {
  DWORD needed = 0;
  GetFileSecurityW(Wide(path).c_str(), DACL_SECURITY_INFORMATION, nullptr, 0, &needed);
  std::vector<char> descriptor(needed ? needed : 1);
  LPWSTR text = nullptr;
  if (!GetFileSecurityW(Wide(path).c_str(), DACL_SECURITY_INFORMATION, descriptor.data(), needed,
                        &needed) ||
      !ConvertSecurityDescriptorToStringSecurityDescriptorW(
          descriptor.data(), SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text, nullptr)) {
    return "";
  }
  std::wstring sddl(text);
  LocalFree(text);
  return std::string(sddl.begin(), sddl.end());
}

// The SID of the user this process runs as, in SDDL.
std::wstring UserSid() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return L"";
  char buffer[256];
  DWORD needed = 0;
  LPWSTR text = nullptr;
  std::wstring sid;
  if (GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &needed) &&
      ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &text)) {
    sid = text;
    LocalFree(text);
  }
  CloseHandle(token);
  return sid;
}

// A replacement made with the folder's default access list could be read
// by those the old file kept out: here everyone but its owner.
TEST(BMPCharcoal, KeepsTheAccessListOfAnOutputItReplaces) {
  TempDir dir;
  zvtest::WriteFile(dir / "in.bmp", zvtest::FFixture());
  zvtest::WriteFile(dir / "old.bmp", {'o', 'l', 'd'});
  const std::wstring onlyMe = L"D:P(A;;FA;;;" + UserSid() + L")";
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(onlyMe.c_str(), SDDL_REVISION_1,
                                                                   &descriptor, nullptr));
  const bool set =
      SetFileSecurityW(Wide(dir / "old.bmp").c_str(), DACL_SECURITY_INFORMATION, descriptor);
  LocalFree(descriptor);
  // Wine keeps what a list says as the Unix mode, and shows that.
  const std::string before = AccessListOf(dir / "old.bmp");
  if (!set || before.empty() || before.find(";WD)") != std::string::npos) {
    GTEST_SKIP() << "this file system keeps no access lists: " << before;
  }
  ASSERT_EQ(Charcoal(Utf16(dir / "in.bmp"), Utf16(dir / "old.bmp")).result, 999);
  EXPECT_EQ(zvtest::ReadFileOrDie(dir / "old.bmp"), zvtest::FFixtureCharcoal());
  EXPECT_EQ(AccessListOf(dir / "old.bmp"), before);
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"in.bmp", "old.bmp"}));
}

// Beyond MAX_PATH only the wide functions reach, with the \\?\ form.
TEST(BMPCharcoal, WritesAnOutputWhosePathIsLongerThanMaxPath) {
  TempDir dir;
  zvtest::WriteFile(dir / "in.bmp", zvtest::FFixture());
  auto verbatim = [](std::string path) {
    for (char& c : path) c = c == '/' ? '\\' : c;
    return u"\\\\?\\" + Utf16(path);
  };
  std::vector<std::string> folders;
  std::string deep = dir.path();
  while (deep.size() < 2 * MAX_PATH) {
    deep += "\\" + std::string(100, 'd');
    ASSERT_TRUE(CreateDirectoryW(Z(verbatim(deep).c_str()).c_str(), nullptr)) << GetLastError();
    folders.push_back(deep);
  }
  const std::string out = deep + "\\o.bmp";
  Outcome written = Charcoal(Utf16(dir / "in.bmp"), Utf16(out));
  EXPECT_EQ(written.result, 999);
  Bytes bytes;
  EXPECT_TRUE(zvtest::ReadFile(verbatim(out), &bytes));
  EXPECT_EQ(bytes, zvtest::FFixtureCharcoal());
  // The input as its own output, there.
  zvtest::WriteFile(verbatim(out), zvtest::FFixture());
  EXPECT_EQ(Charcoal(Utf16(out), Utf16(out)).result, 999);
  EXPECT_TRUE(zvtest::ReadFile(verbatim(out), &bytes));
  EXPECT_EQ(bytes, zvtest::FFixtureCharcoal());
  // What the clean-up of the scratch folder could not reach.
  DeleteFileW(Z(verbatim(out).c_str()).c_str());
  for (auto folder = folders.rbegin(); folder != folders.rend(); ++folder) {
    EXPECT_TRUE(RemoveDirectoryW(Z(verbatim(*folder).c_str()).c_str())) << "left over: " << *folder;
  }
}

// In the ANSI code page (1252 here) a name opens only if every character
// has an exact counterpart; otherwise the call fails as if the file could
// not be opened, and no file of a nearby name ("8.bmp" for "\u221e.bmp",
// "?.bmp" for a CJK name) is read or written in its place.
TEST(BMPCharcoal, OpensOnlyNamesTheAnsiCodePageSpellsExactly) {
  if (GetACP() != 1252) GTEST_SKIP() << "written for code page 1252, this is " << GetACP();
  {
    TempDir dir;
    const std::u16string in = Utf16(dir.path() + "/") + u"caf\u00e9 \u20ac.bmp";
    const std::u16string out = Utf16(dir.path() + "/") + u"\u00e9t\u00e9.bmp";
    zvtest::WriteFile(in, zvtest::FFixture());
    EXPECT_EQ(Charcoal(in, out).result, 999);
    Bytes written;
    ASSERT_TRUE(zvtest::ReadFile(out, &written));
    EXPECT_EQ(written, zvtest::FFixtureCharcoal());
  }
  struct Case {
    const char* name;
    std::u16string unspellable, lookAlike;  // lookAlike: what a lenient conversion opens
  } cases[] = {
      {"best fit", u"\u221e.bmp", u"8.bmp"},
      {"best fit", u"\u0100.bmp", u"A.bmp"},
      {"no counterpart", u"\u732b.bmp", u"?.bmp"},
      {"no counterpart", u"\u043a.bmp", u"?.bmp"},
      {"surrogate pair", u"\U0001F431.bmp", u"??.bmp"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::u16string base = Utf16(dir.path() + "/");
    // The look-alike exists as a valid input and as an output to spoil.
    if (c.lookAlike.find(u'?') == std::u16string::npos) {
      zvtest::WriteFile(base + c.lookAlike, zvtest::FFixture());
    }
    zvtest::WriteFile(dir / "in.bmp", zvtest::FFixture());
    auto before = dir.List();

    Outcome input = Charcoal(base + c.unspellable, Utf16(dir / "out.bmp"));
    EXPECT_EQ(input.result, 1);
    EXPECT_EQ(input.printed, kOpenInput);
    Outcome output = Charcoal(Utf16(dir / "in.bmp"), base + c.unspellable);
    EXPECT_EQ(output.result, 1);
    EXPECT_EQ(output.printed, kOpenOutput);
    EXPECT_EQ(dir.List(), before);
    if (c.lookAlike.find(u'?') == std::u16string::npos) {
      Bytes kept;
      ASSERT_TRUE(zvtest::ReadFile(base + c.lookAlike, &kept));
      EXPECT_EQ(kept, zvtest::FFixture());
    }
  }
}

bool IsLink(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(Wide(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// A file link, made without privileges where the system allows it.
bool MakeLink(const std::string& link, const std::wstring& target) {
  constexpr DWORD kUnprivileged = 0x2;  // SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE
  return (CreateSymbolicLinkW(Wide(link).c_str(), target.c_str(), kUnprivileged) ||
          CreateSymbolicLinkW(Wide(link).c_str(), target.c_str(), 0)) &&
         IsLink(link);
}

// As on POSIX, a link to a file not there yet is written through: the file
// is created where the link leads, each link's relative target read in its
// own folder, and the link stays; a link into a missing folder fails.
TEST(BMPCharcoal, WritesThroughALinkToAFileNotThereYet) {
  {
    TempDir probe;
    if (!MakeLink(probe / "link.bmp", L"new.bmp")) {
      GTEST_SKIP() << "no symbolic link can be made here: CreateSymbolicLinkW failed or, as "
                      "under Wine, said it succeeded and made nothing";
    }
  }
  struct Case {
    const char* name;
    // Each link of the chain from link.bmp: where it is, what it holds
    // ("DIR" is the scratch folder, for an absolute target).
    std::vector<std::pair<std::string, std::wstring>> links;
    const char* written;  // null: the call fails
  } const cases[] = {
      {"relative", {{"link.bmp", L"new.bmp"}}, "new.bmp"},
      {"into a folder", {{"link.bmp", L"sub\\new.bmp"}}, "sub/new.bmp"},
      {"absolute", {{"link.bmp", L"DIR\\sub\\new.bmp"}}, "sub/new.bmp"},
      {"through another folder",
       {{"link.bmp", L"sub\\hop"}, {"sub/hop", L"new.bmp"}},
       "sub/new.bmp"},
      {"into a missing folder", {{"link.bmp", L"missing\\new.bmp"}}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    zvtest::WriteFile(dir / "in.bmp", zvtest::FFixture());
    zvtest::MakeDir(dir / "sub");
    for (const auto& link : c.links) {
      std::wstring target = link.second;
      if (target.compare(0, 3, L"DIR") == 0) target.replace(0, 3, Wide(dir.path()));
      ASSERT_TRUE(MakeLink(dir / link.first, target)) << link.first;
    }
    const Outcome o = Charcoal(Utf16(dir / "in.bmp"), Utf16(dir / "link.bmp"));
    for (const auto& link : c.links) EXPECT_TRUE(IsLink(dir / link.first)) << link.first;
    if (!c.written) {
      EXPECT_EQ(o.printed, kOpenOutput);
      EXPECT_EQ(dir.List(), (std::vector<std::string>{"in.bmp", "link.bmp", "sub"}));
      continue;
    }
    EXPECT_EQ(o.printed, kDone);
    EXPECT_EQ(zvtest::ReadFileOrDie(dir / c.written), zvtest::FFixtureCharcoal());
  }
}
#else
TEST(BMPCharcoal, KeepsTheModeOfAnOutputItReplaces) {
  TempDir dir;
  zvtest::WriteFile(dir / "in.bmp", zvtest::FFixture());
  zvtest::WriteFile(dir / "old.bmp", {'o', 'l', 'd'});
  ASSERT_EQ(chmod((dir / "old.bmp").c_str(), 0640), 0);
  ASSERT_EQ(Charcoal(Utf16(dir / "in.bmp"), Utf16(dir / "old.bmp")).result, 999);
  struct stat st;
  ASSERT_EQ(stat((dir / "old.bmp").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);

  mode_t mask = umask(022);
  umask(mask);
  ASSERT_EQ(Charcoal(Utf16(dir / "in.bmp"), Utf16(dir / "new.bmp")).result, 999);
  ASSERT_EQ(stat((dir / "new.bmp").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0666u & ~mask);
}

TEST(BMPCharcoal, WritesThroughASymbolicLink) {
  TempDir dir;
  zvtest::WriteFile(dir / "in.bmp", zvtest::FFixture());
  zvtest::WriteFile(dir / "target.bmp", {'o', 'l', 'd'});
  ASSERT_EQ(symlink("target.bmp", (dir / "link.bmp").c_str()), 0);
  ASSERT_EQ(Charcoal(Utf16(dir / "in.bmp"), Utf16(dir / "link.bmp")).result, 999);
  struct stat st;
  ASSERT_EQ(lstat((dir / "link.bmp").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(zvtest::ReadFileOrDie(dir / "target.bmp"), zvtest::FFixtureCharcoal());
}

TEST(BMPCharcoal, OpensNonAsciiNamesAsUtf8) {
  struct Case {
    std::u16string wide;
    std::string utf8;
  } cases[] = {
      {u"\u043a\u043e\u0442.bmp", "\xd0\xba\xd0\xbe\xd1\x82.bmp"},              // Cyrillic
      {u"\u732b\u306e\u7d75.bmp", "\xe7\x8c\xab\xe3\x81\xae\xe7\xb5\xb5.bmp"},  // CJK
      {u"\U0001F431.bmp", "\xf0\x9f\x90\xb1.bmp"},  // outside the BMP: a surrogate pair
  };
  for (const Case& c : cases) {
    TempDir dir;
    zvtest::WriteFile(dir / c.utf8, zvtest::FFixture());
    std::u16string in = Utf16(dir.path() + "/") + c.wide;
    std::u16string out = Utf16(dir.path() + "/out-") + c.wide;
    EXPECT_EQ(Charcoal(in, out).result, 999);
    EXPECT_EQ(zvtest::ReadFileOrDie(dir / ("out-" + c.utf8)), zvtest::FFixtureCharcoal());
  }
}

#endif  // _WIN32

struct Paths {
  std::u16string in, out;
  bool nullIn = false, nullOut = false;
};

struct FailureCase {
  const char* name;
  std::function<void(const TempDir&, Paths*)> setup;  // dir holds in.bmp and out.bmp
  const char* message;
};

// 8 bits per pixel, but no colour table between the headers and the pixels.
Bytes Bmp8BitWithoutTable() {
  Bytes b = zvtest::FFixture();
  zvtest::SetLe16(&b, 28, 8);
  return b;
}

const FailureCase kFailures[] = {
    {"null input", [](const TempDir&, Paths* p) { p->nullIn = true; }, kOpenInput},
    {"missing input", [](const TempDir& d, Paths* p) { p->in = Utf16(d / "missing.bmp"); },
     kOpenInput},
    {"input is a directory",
     [](const TempDir& d, Paths* p) {
       zvtest::MakeDir(d / "sub");
       p->in = Utf16(d / "sub");
     },
     kOpenInput},
    {"input name not representable",
     [](const TempDir& d, Paths* p) { p->in = Utf16(d.path() + "/") + u'\xD800' + u".bmp"; },
     kOpenInput},
    {"input is text",
     [](const TempDir& d, Paths*) { zvtest::WriteFile(d / "in.bmp", Bytes(100, 'a')); },
     kUnsupported},
    {"input has 8 bits per pixel and no colour table",
     [](const TempDir& d, Paths*) { zvtest::WriteFile(d / "in.bmp", Bmp8BitWithoutTable()); },
     kUnsupported},
    {"input is JPEG in a BMP",
     [](const TempDir& d, Paths*) {
       Bytes b = zvtest::FFixture();
       zvtest::SetLe16(&b, 28, 0);  // an embedded image has no bit count of its own
       zvtest::SetLe32(&b, 30, 4);
       zvtest::WriteFile(d / "in.bmp", b);
     },
     kUnsupported},
    {"input truncated",
     [](const TempDir& d, Paths*) {
       Bytes b = zvtest::FFixture();
       b.resize(b.size() - 1);
       zvtest::WriteFile(d / "in.bmp", b);
     },
     kReadInput},
    {"input empty", [](const TempDir& d, Paths*) { zvtest::WriteFile(d / "in.bmp", {}); },
     kReadInput},
    {"null output", [](const TempDir&, Paths* p) { p->nullOut = true; }, kOpenOutput},
    {"output directory missing",
     [](const TempDir& d, Paths* p) { p->out = Utf16(d / "nowhere/out.bmp"); }, kOpenOutput},
    {"output is a directory",
     [](const TempDir& d, Paths* p) {
       zvtest::MakeDir(d / "sub");
       p->out = Utf16(d / "sub");
     },
     kOpenOutput},
    {"output name not representable",
     [](const TempDir& d, Paths* p) { p->out = Utf16(d.path() + "/") + u'\xDC00' + u".bmp"; },
     kOpenOutput},
#if !defined(_WIN32)
    {"output device full", [](const TempDir&, Paths* p) { p->out = u"/dev/full"; }, kWriteOutput},
#endif
};

// Each failure prints its line and returns 1, and leaves every file as it
// was: no output created, an existing output and the input unchanged, no
// temporary file left behind.
TEST(BMPCharcoal, FailsWithoutTouchingAnyFile) {
  for (const FailureCase& c : kFailures) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    zvtest::WriteFile(dir / "in.bmp", zvtest::FFixture());
    zvtest::WriteFile(dir / "out.bmp", {'o', 'l', 'd'});
    Paths p{Utf16(dir / "in.bmp"), Utf16(dir / "out.bmp")};
    c.setup(dir, &p);
    const zvtest::Tree before = zvtest::TreeOf(dir.path());

    Outcome o = Charcoal(p.nullIn ? nullptr : p.in.c_str(), p.nullOut ? nullptr : p.out.c_str());
    EXPECT_EQ(o.result, 1);
    EXPECT_EQ(o.printed, c.message);
    EXPECT_EQ(zvtest::TreeDiff(before, zvtest::TreeOf(dir.path())), "");
  }
}

TEST(BMPCharcoal, LeavesAReadOnlyOutputAlone) {
  TempDir dir;
  zvtest::WriteFile(dir / "in.bmp", zvtest::FFixture());
  zvtest::WriteFile(dir / "out.bmp", {'o', 'l', 'd'});
#if defined(_WIN32)
  ASSERT_TRUE(SetFileAttributesA((dir / "out.bmp").c_str(), FILE_ATTRIBUTE_READONLY));
#else
  if (geteuid() == 0) GTEST_SKIP() << "root may write to read-only files";
  ASSERT_EQ(chmod((dir / "out.bmp").c_str(), 0444), 0);
#endif
  Outcome o = Charcoal(Utf16(dir / "in.bmp"), Utf16(dir / "out.bmp"));
  EXPECT_EQ(o.result, 1);
  EXPECT_EQ(o.printed, kOpenOutput);
  EXPECT_EQ(zvtest::ReadFileOrDie(dir / "out.bmp"), (Bytes{'o', 'l', 'd'}));
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"in.bmp", "out.bmp"}));
}

}  // namespace
