// Wide paths to narrow names on Windows, where the narrow encoding is the
// ANSI code page: exact or not at all. A plain conversion would hand back
// '?' or a look-alike for a character the code page lacks, and so name a
// different file.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <memory>
#include <string>

#include "lib/api/paths.h"
#include "platform/narrow.h"
#include "testing/scratch_files.h"

namespace zelvane {
namespace {

using WideString = std::basic_string<ZvWideChar>;
using zvtest::Z;

TEST(WidePathToNarrowWin32, RefusesUnpairedSurrogatesInAnyCodePage) {
  const std::u16string refused[] = {
      std::u16string(1, u'\xD800'),
      std::u16string(u"a") + u'\xDC00' + u"b",
      std::u16string(u"x") + u'\xD83D',
  };
  for (const std::u16string& wide : refused) {
    std::unique_ptr<char[]> narrow;
    EXPECT_EQ(WidePathToNarrow(Z(wide).c_str(), &narrow), PathConversion::kNotRepresentable);
    EXPECT_EQ(narrow, nullptr);
  }
  std::unique_ptr<char[]> narrow;
  ASSERT_EQ(WidePathToNarrow(Z(u"C:\\dir/photo.bmp").c_str(), &narrow), PathConversion::kOk);
  EXPECT_STREQ(narrow.get(), "C:\\dir/photo.bmp");
  EXPECT_EQ(WidePathToNarrow(nullptr, &narrow), PathConversion::kNull);
}

struct Case1252 {
  const char* name;
  std::u16string wide;
  const char* narrow;  // null: must be refused
};

const Case1252 kCodePage1252[] = {
    {"Latin-1", u"caf\u00e9.bmp", "caf\xe9.bmp"},
    {"euro sign, at 0x80", u"\u20ac", "\x80"},
    {"best fit of infinity is '8'", u"\u221e.bmp", nullptr},
    {"best fit of A macron is 'A'", u"\u0100.bmp", nullptr},
    {"best fit of a full-width letter", u"\uff21.bmp", nullptr},
    {"Cyrillic", u"\u043a\u043e\u0442.bmp", nullptr},
    {"CJK", u"\u732b.bmp", nullptr},
    {"surrogate pair", u"\U0001F431.bmp", nullptr},
};

TEST(WidePathToNarrowWin32, ConvertsOnlyWhatCodePage1252Spells) {
  if (GetACP() != 1252) GTEST_SKIP() << "written for code page 1252, this is " << GetACP();
  for (const Case1252& c : kCodePage1252) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<char[]> narrow;
    PathConversion result = WidePathToNarrow(Z(c.wide).c_str(), &narrow);
    if (!c.narrow) {
      EXPECT_EQ(result, PathConversion::kNotRepresentable);
      EXPECT_EQ(narrow, nullptr);
      continue;
    }
    ASSERT_EQ(result, PathConversion::kOk);
    EXPECT_STREQ(narrow.get(), c.narrow);

    // And back, as a program that receives narrow names would.
    size_t units = platform::WideLength(c.narrow);
    ASSERT_EQ(units, c.wide.size() + 1);
    WideString back(units, L'?');
    ASSERT_TRUE(platform::NarrowToWide(c.narrow, &back[0], units));
    back.pop_back();
    EXPECT_EQ(back, Z(c.wide));
  }
}

TEST(WideToNarrowWin32, NeverOverrunsAndAlwaysTerminates) {
  if (GetACP() != 1252) GTEST_SKIP() << "written for code page 1252, this is " << GetACP();
  const WideString wide = Z(u"caf\u00e9");  // 4 bytes + NUL
  EXPECT_EQ(platform::NarrowLength(wide.c_str()), 5u);
  char out[8];
  for (size_t capacity = 1; capacity < 5; ++capacity) {
    std::memset(out, 'x', sizeof out);
    EXPECT_FALSE(platform::WideToNarrow(wide.c_str(), out, capacity)) << capacity;
    EXPECT_EQ(out[0], '\0');
    for (size_t i = capacity; i < sizeof out; ++i) EXPECT_EQ(out[i], 'x') << capacity;
  }
  EXPECT_TRUE(platform::WideToNarrow(wide.c_str(), out, 5));
  EXPECT_STREQ(out, "caf\xe9");
}

}  // namespace
}  // namespace zelvane
