// Files as another program writes them: ImageMagick's convert saves a
// picture in each layout it knows, the effect is applied, and convert must
// read the result as the charcoal of what it reads from the input. Skipped
// where ImageMagick is not installed (failed instead under
// ZELVANE_REQUIRE_ALL=1).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "lib/kernels/charcoal.h"
#include "lib/api/paths.h"
#include "testing/bmp_builder.h"

namespace zelvane {
namespace {

using zvtest::Bytes;

#ifndef _WIN32
bool IsImageMagick(const std::string& program) {
  std::FILE* pipe = popen(("'" + program + "' -version 2>/dev/null").c_str(), "r");
  if (!pipe) return false;
  std::string text;
  char chunk[256];
  while (std::fgets(chunk, sizeof chunk, pipe)) text += chunk;
  pclose(pipe);
  return text.find("ImageMagick") != std::string::npos;
}
#endif

// The first ImageMagick on the path: a program named convert may be another
// one (on Windows it is the system's disk converter), so each is asked.
std::string FindConvert() {
#ifdef _WIN32
  return "";
#else
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    for (const char* name : {"magick", "convert"}) {
      const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
      if (access(candidate.c_str(), X_OK) == 0 && IsImageMagick(candidate)) return candidate;
    }
  }
  return "";
#endif
}

bool RunCommand(const std::string& command) {
  return std::system((command + " 2>/dev/null").c_str()) == 0;
}

// The pixels convert reads from a file, 8-bit R, G, B, A.
Bytes ReadWithConvert(const std::string& convert, const zvtest::TempDir& dir,
                      const std::string& file) {
  const std::string raw = dir / "pixels.rgba";
  if (!RunCommand("'" + convert + "' '" + file + "' -depth 8 'rgba:" + raw + "'")) return {};
  return zvtest::ReadFileOrDie(raw);
}

struct Layout {
  const char* name;
  const char* options;  // the output's format prefix and options for convert
  int bits[3];          // of red, green, blue
};

// Each test needs ImageMagick: skipped where it is not installed, failed
// instead under ZELVANE_REQUIRE_ALL=1.
class ImageMagick : public testing::Test {
 protected:
  void SetUp() override {
#ifdef _WIN32
    GTEST_SKIP() << "runs where ImageMagick's convert is a POSIX command";
#endif
    convert = FindConvert();
    if (convert.empty()) {
      const char* all = std::getenv("ZELVANE_REQUIRE_ALL");
      const char* missing = "ImageMagick is not installed (no convert or magick on the path is it)";
      if (all && std::string(all) == "1") FAIL() << missing;
      GTEST_SKIP() << missing;
    }
  }
  std::string convert;
};

const Layout kLayouts[] = {
    {"24 bits, V3 header", "-type TrueColor BMP3:", {8, 8, 8}},
    {"8-bit palette", "-type Palette BMP3:", {8, 8, 8}},
    {"8-bit palette, RLE8", "-type Palette -compress RLE BMP3:", {8, 8, 8}},
    {"4-bit palette", "-colors 12 -type Palette BMP3:", {8, 8, 8}},
    {"1 bit, V5 header", "-monochrome BMP:", {8, 8, 8}},
    {"32 bits with alpha, V5 header", "-alpha set BMP:", {8, 8, 8}},
    {"16 bits 5-6-5, V5 header", "-define bmp:subtype=RGB565 BMP:", {5, 6, 5}},
    {"OS/2 24 bits", "-type TrueColor BMP2:", {8, 8, 8}},
    {"OS/2 palette", "-type Palette BMP2:", {8, 8, 8}},
};

TEST_F(ImageMagick, FilesItWritesComeOutAsTheirCharcoalAndReadBack) {
  zvtest::TempDir dir;
  // A picture with few enough colours for a palette, and many levels of each.
  zvtest::Picture picture;
  picture.width = 13;
  picture.height = 7;
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) {
      const int level = (x * 5 + y * 3) % 16;
      picture.pixels.push_back({static_cast<uint8_t>(level * 17),
                                static_cast<uint8_t>(255 - level * 11),
                                static_cast<uint8_t>((x * 40 + 7) & 0xFF)});
    }
  }
  zvtest::BmpVariant plain;
  zvtest::WriteFile(dir / "source.bmp", zvtest::EncodeBmp(picture, plain));

  for (const Layout& layout : kLayouts) {
    SCOPED_TRACE(layout.name);
    const std::string in = dir / "in.bmp", out = dir / "out.bmp";
    ASSERT_TRUE(RunCommand("'" + convert + "' '" + (dir / "source.bmp") + "' " + layout.options +
                           "'" + in + "'"));
    const Bytes before = ReadWithConvert(convert, dir, in);
    ASSERT_EQ(before.size(), 4u * picture.width * picture.height);

    int osError = 0;
    ASSERT_EQ(
        CharcoalWideFile(zvtest::WidePath(in).c_str(), zvtest::WidePath(out).c_str(), &osError),
        Status::kOk);
    const Bytes after = ReadWithConvert(convert, dir, out);
    ASSERT_EQ(after.size(), before.size());
    // Byte for byte: each stored colour replaced, everything else kept (the
    // file keeps its size, its compression and any profile).
    const Bytes inFile = zvtest::ReadFileOrDie(in);
    const Bytes expected = zvtest::ExpectedCharcoal(
        inFile, [](uint8_t b, uint8_t g, uint8_t r) { return CharcoalValue(b, g, r); });
    ASSERT_FALSE(expected.empty()) << "the tests' decoder cannot read what convert wrote";
    EXPECT_TRUE(zvtest::ReadFileOrDie(out) == expected);
    for (size_t p = 0; p < before.size(); p += 4) {
      const uint8_t gray = CharcoalValue(before[p + 2], before[p + 1], before[p]);
      for (int c = 0; c < 3; ++c) {  // a narrow channel holds the nearest of its levels
        EXPECT_EQ(after[p + c], zvtest::QuantiseChannel(gray, layout.bits[c]))
            << "pixel " << p / 4 << " channel " << c;
      }
      EXPECT_EQ(after[p + 3], before[p + 3]) << "alpha of pixel " << p / 4;
    }

    // Padded to a multiple of 4 bytes, as files of other projects' test
    // data are, with a bfSize that counts the padding: the output drops
    // the padding, and its header must not claim it.
    Bytes padded = inFile;
    padded.resize((padded.size() + 3) / 4 * 4 + (padded.size() % 4 == 0 ? 2 : 0), 0);
    zvtest::SetLe32(&padded, 2, static_cast<uint32_t>(padded.size()));
    zvtest::WriteFile(in, padded);
    ASSERT_TRUE(ReadWithConvert(convert, dir, in) == before);
    ASSERT_EQ(
        CharcoalWideFile(zvtest::WidePath(in).c_str(), zvtest::WidePath(out).c_str(), &osError),
        Status::kOk);
    EXPECT_TRUE(ReadWithConvert(convert, dir, out) == after) << "the padded file's output";
  }
}

// Every good file of the seed corpus, and the sample, that ImageMagick
// reads, it reads again after the effect, as the same number of pixels.
TEST_F(ImageMagick, ReadsBackEveryOutputWhoseInputItReads) {
  zvtest::TempDir dir;
  std::vector<std::string> inputs = {ZELVANE_SAMPLE_FILE};
  for (const auto& entry : zvtest::TreeOf(ZELVANE_SEED_FILES)) {
    const std::string& name = entry.first;
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".bmp") == 0) {
      inputs.push_back(std::string(ZELVANE_SEED_FILES) + "/" + name);
    }
  }
  ASSERT_GT(inputs.size(), 20u);
  int read = 0;
  for (const std::string& in : inputs) {
    SCOPED_TRACE(in);
    const Bytes before = ReadWithConvert(convert, dir, in);
    if (before.empty()) continue;  // one ImageMagick does not read
    ++read;
    const std::string out = dir / "out.bmp";
    int osError = 0;
    ASSERT_EQ(
        CharcoalWideFile(zvtest::WidePath(in).c_str(), zvtest::WidePath(out).c_str(), &osError),
        Status::kOk);
    EXPECT_EQ(ReadWithConvert(convert, dir, out).size(), before.size());
  }
  EXPECT_GT(read, 0);
}

}  // namespace
}  // namespace zelvane
