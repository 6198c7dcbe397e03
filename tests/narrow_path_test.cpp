// Wide paths to narrow (UTF-8) names and back: exact or not at all.
// Windows, whose narrow names are in the ANSI code page: narrow_win32_test.cpp.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "lib/api/paths.h"
#include "platform/narrow.h"

#if !defined(_WIN32)
namespace zelvane {
namespace {

struct ExactCase {
  const char* name;
  std::u16string wide;
  std::string narrow;
};

const ExactCase kExact[] = {
    {"empty", u"", ""},
    {"ASCII", u"dir/photo.bmp", "dir/photo.bmp"},
    {"Latin-1", u"caf\u00e9.bmp", "caf\xc3\xa9.bmp"},
    {"Cyrillic", u"\u043a\u043e\u0442.bmp", "\xd0\xba\xd0\xbe\xd1\x82.bmp"},
    {"CJK", u"\u732b.bmp", "\xe7\x8c\xab.bmp"},
    {"last BMP character", u"\uffff", "\xef\xbf\xbf"},
    {"surrogate pair", u"\U0001F431.bmp", "\xf0\x9f\x90\xb1.bmp"},
    {"highest code point", u"\U0010FFFF", "\xf4\x8f\xbf\xbf"},
};

TEST(WidePathToNarrow, ConvertsEveryScalarValueExactly) {
  for (const ExactCase& c : kExact) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<char[]> narrow;
    ASSERT_EQ(WidePathToNarrow(c.wide.c_str(), &narrow), PathConversion::kOk);
    EXPECT_EQ(std::string(narrow.get()), c.narrow);

    // And back, as the tool does with its arguments.
    size_t units = platform::WideLength(c.narrow.c_str());
    ASSERT_EQ(units, c.wide.size() + 1);
    std::u16string back(units, u'?');
    ASSERT_TRUE(platform::NarrowToWide(c.narrow.c_str(), &back[0], units));
    back.pop_back();
    EXPECT_EQ(back, c.wide);
  }
}

TEST(WidePathToNarrow, RefusesUnpairedSurrogatesAndNull) {
  const std::u16string unpaired[] = {
      std::u16string(1, u'\xD800'), std::u16string(u"a") + u'\xDC00' + u"b",
      std::u16string(u"x") + u'\xD83D',                      // high at the end
      std::u16string(1, u'\xD83D') + u'\xD83D' + u'\xDC31',  // high, then a pair
  };
  for (const std::u16string& wide : unpaired) {
    std::unique_ptr<char[]> narrow;
    EXPECT_EQ(WidePathToNarrow(wide.c_str(), &narrow), PathConversion::kNotRepresentable);
    EXPECT_EQ(narrow, nullptr);
  }
  std::unique_ptr<char[]> narrow;
  EXPECT_EQ(WidePathToNarrow(nullptr, &narrow), PathConversion::kNull);
}

TEST(WideToNarrow, NeverOverrunsAndAlwaysTerminates) {
  const char16_t* wide = u"\u732b\u732b";  // 6 bytes + NUL
  char out[8];
  for (size_t capacity = 1; capacity < 7; ++capacity) {
    std::memset(out, 'x', sizeof out);
    EXPECT_FALSE(platform::WideToNarrow(wide, out, capacity)) << capacity;
    EXPECT_EQ(out[0], '\0');
    for (size_t i = capacity; i < sizeof out; ++i) EXPECT_EQ(out[i], 'x') << capacity;
  }
  EXPECT_TRUE(platform::WideToNarrow(wide, out, 7));
  EXPECT_STREQ(out, "\xe7\x8c\xab\xe7\x8c\xab");
}

TEST(NarrowToWide, RefusesMalformedUtf8) {
  const char* malformed[] = {
      "\x80",              // continuation without a lead
      "\xc3",              // lead at the end
      "\xc0\xaf",          // overlong "/"
      "\xe0\x80\xaf",      // overlong "/"
      "\xed\xa0\x80",      // an encoded surrogate
      "\xf4\x90\x80\x80",  // past U+10FFFF
      "\xff",
  };
  for (const char* s : malformed) EXPECT_EQ(platform::WideLength(s), 0u) << s;
}

}  // namespace
}  // namespace zelvane
#endif  // !_WIN32
