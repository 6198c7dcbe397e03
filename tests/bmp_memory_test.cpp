// The read-transform-write path in memory: geometry, what is kept, and
// every refusal.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>

#include "bmp.h"
#include "bmp_builder.h"
#include "charcoal.h"
#include "charcoal_stream.h"

namespace zelvane {
namespace {

using zvtest::BmpFields;
using zvtest::Bytes;

TEST(BMPRowStride, RoundsEachRowUpToWholeWords) {
  struct Case {
    int64_t width, bits, stride;
  } cases[] = {{1, 24, 4},  {2, 24, 8}, {3, 24, 12}, {4, 24, 12}, {5, 24, 16},
               {0, 24, 0},  {1, 1, 4},  {32, 1, 4},  {33, 1, 8},  {3, 8, 4},
               {0x7FFFFFFF, 24, 6442450944}};
  for (const Case& c : cases) {
    EXPECT_EQ(BMPRowStride(c.width, c.bits), c.stride) << c.width << " x " << c.bits;
  }
}

TEST(CharcoalMemory, TransformsTheFFixture) {
  Bytes in = zvtest::FFixture();
  Bytes out;
  ASSERT_EQ(CharcoalMemory(in.data(), in.size(), &out), Status::kOk);
  EXPECT_EQ(out, zvtest::FFixtureCharcoal());
}

struct GeometryCase {
  const char* name;
  BmpFields fields;
};

BmpFields Fields(int32_t w, int32_t h, std::function<void(BmpFields&)> more = {}) {
  BmpFields s;
  s.width = w;
  s.height = h;
  if (more) more(s);
  return s;
}

const GeometryCase kGeometries[] = {
    {"width 1", Fields(1, 2)},
    {"width 2", Fields(2, 2)},
    {"width 3", Fields(3, 2)},
    {"width 4", Fields(4, 2)},
    {"width 5", Fields(5, 2)},
    {"top-down", Fields(3, -4)},
    {"negative width", Fields(-3, 2)},
    {"biSizeImage 0", Fields(5, 2, [](BmpFields& s) { s.sizeImage = 0; })},
    {"biSizeImage wrong", Fields(5, 2, [](BmpFields& s) { s.sizeImage = 12345; })},
    {"gap before pixels", Fields(5, 2, [](BmpFields& s) { s.offBits = 54 + 7; })},
    {"V5 info header", Fields(2, 3, [](BmpFields& s) { s.infoSize = 124; })},
    {"V5 header and gap", Fields(2, 3, [](BmpFields& s) { s.infoSize = 124; s.offBits = 200; })},
    {"bytes after pixels", Fields(5, 2, [](BmpFields& s) { s.trailing = 9; })},
    {"bfSize wrong", Fields(5, 2, [](BmpFields& s) { s.fileSize = 7; })},
    {"zero width", Fields(0, 3)},
    {"zero height", Fields(4, 0)},
};

// Everything but the pixels is kept, biSizeImage becomes the size of the
// pixel array, the output ends with the pixels, and every pixel's three
// bytes become its charcoal while padding keeps its bytes.
TEST(CharcoalMemory, KeepsEverythingButThePixels) {
  for (const GeometryCase& c : kGeometries) {
    SCOPED_TRACE(c.name);
    const BmpFields& fields = c.fields;
    Bytes pixels = zvtest::PatternPixels(fields);
    Bytes in = zvtest::MakeBmp(fields, pixels);
    const size_t offBits = zvtest::Le32(in, 10);

    Bytes out;
    ASSERT_EQ(CharcoalMemory(in.data(), in.size(), &out), Status::kOk);

    ASSERT_EQ(out.size(), offBits + pixels.size());
    EXPECT_EQ(zvtest::Le32(out, 34), pixels.size());
    Bytes expectedHead(in.begin(), in.begin() + offBits);
    zvtest::SetLe32(&expectedHead, 34, static_cast<uint32_t>(pixels.size()));
    EXPECT_EQ(Bytes(out.begin(), out.begin() + offBits), expectedHead);

    const int32_t width = fields.width < 0 ? -fields.width : fields.width;
    const int32_t stride = zvtest::Stride24(width);
    for (size_t i = 0; i < pixels.size(); ++i) {
      const size_t inRow = i % stride;
      uint8_t expected = pixels[i];
      if (inRow < 3u * width) {
        const size_t px = i - inRow % 3;
        expected = CharcoalValue(pixels[px], pixels[px + 1], pixels[px + 2]);
      }
      ASSERT_EQ(out[offBits + i], expected) << "pixel byte " << i;
    }
  }
}

struct RefusalCase {
  const char* name;
  std::function<void(Bytes&)> spoil;
  Status expected;
};

void Set32(Bytes& b, size_t at, uint32_t v) { zvtest::SetLe32(&b, at, v); }
void Set16(Bytes& b, size_t at, uint16_t v) { zvtest::SetLe16(&b, at, v); }
constexpr uint32_t kMinInt32 = 0x80000000u;

// Spoils a valid 5 x 2 file (bfOffBits 54, 32 pixel bytes, 86 bytes long).
const RefusalCase kRefusals[] = {
    {"signature BA", [](Bytes& b) { b[1] = 'A'; }, Status::kNotBMP},
    {"no signature", [](Bytes& b) { b[0] = b[1] = 0; }, Status::kNotBMP},
    // Read as a 12-byte header, the 40-byte one gives 5 x 0 pixels of 0 bits.
    {"header size 12 over a 40-byte header", [](Bytes& b) { Set32(b, 14, 12); }, Status::kBitCount},
    {"header size 39", [](Bytes& b) { Set32(b, 14, 39); }, Status::kHeaderField},
    {"header size 15", [](Bytes& b) { Set32(b, 14, 15); }, Status::kHeaderSize},
    {"header size 0", [](Bytes& b) { Set32(b, 14, 0); }, Status::kHeaderSize},
    // 16 bits fit in the 32 bytes of pixels, and are processed (see the
    // variant tests); the other bit counts do not.
    {"1 bit without a colour table", [](Bytes& b) { Set16(b, 28, 1); }, Status::kColourTable},
    {"8 bits without a colour table", [](Bytes& b) { Set16(b, 28, 8); }, Status::kColourTable},
    {"32 bits, pixels past the end", [](Bytes& b) { Set16(b, 28, 32); }, Status::kTruncated},
    {"0 bits", [](Bytes& b) { Set16(b, 28, 0); }, Status::kBitCount},
    {"RLE8 at 24 bits", [](Bytes& b) { Set32(b, 30, 1); }, Status::kCompressionBitCount},
    {"bit fields at 24 bits", [](Bytes& b) { Set32(b, 30, 3); }, Status::kCompressionBitCount},
    {"JPEG", [](Bytes& b) { Set16(b, 28, 0); Set32(b, 30, 4); }, Status::kCompression},
    {"width INT32_MIN", [](Bytes& b) { Set32(b, 18, kMinInt32); }, Status::kDimensions},
    {"height INT32_MIN", [](Bytes& b) { Set32(b, 22, kMinInt32); }, Status::kDimensions},
    {"row wider than 2 GiB", [](Bytes& b) { Set32(b, 18, 0x7FFFFFFF); }, Status::kTooLarge},
    {"pixels over 4 GiB",
     [](Bytes& b) { Set32(b, 18, 40000); Set32(b, 22, 40000); }, Status::kTooLarge},
    {"pixels over 4 GiB top-down",
     [](Bytes& b) { Set32(b, 18, 40000); Set32(b, 22, static_cast<uint32_t>(-40000)); },
     Status::kTooLarge},
    {"offset inside file header", [](Bytes& b) { Set32(b, 10, 0); }, Status::kPixelOffset},
    {"offset inside info header", [](Bytes& b) { Set32(b, 10, 53); }, Status::kPixelOffset},
    {"offset inside larger info header",
     [](Bytes& b) { Set32(b, 14, 108); Set32(b, 10, 100); }, Status::kPixelOffset},
    {"header size past the end",
     [](Bytes& b) { Set32(b, 14, 0xFFFFFFFF); }, Status::kPixelOffset},
    {"one pixel byte short", [](Bytes& b) { b.pop_back(); }, Status::kTruncated},
    {"headers only", [](Bytes& b) { b.resize(54); }, Status::kTruncated},
    {"53 bytes", [](Bytes& b) { b.resize(53); }, Status::kTruncated},
    {"empty", [](Bytes& b) { b.clear(); }, Status::kTruncated},
    {"offset past the end", [](Bytes& b) { Set32(b, 10, 0xFFFFFFF0); }, Status::kTruncated},
    // 3 GiB of pixels claimed by an 86-byte file: refused before allocating.
    {"huge claim",
     [](Bytes& b) { Set32(b, 18, 32768); Set32(b, 22, 32768); }, Status::kTruncated},
};

TEST(CharcoalMemory, RefusesWhatItCannotProcessSafely) {
  for (const RefusalCase& c : kRefusals) {
    SCOPED_TRACE(c.name);
    BmpFields fields;
    fields.width = 5;
    fields.height = 2;
    Bytes file = zvtest::MakeBmp(fields, zvtest::PatternPixels(fields));
    c.spoil(file);
    Bytes out{1, 2, 3};
    EXPECT_EQ(CharcoalMemory(file.data(), file.size(), &out), c.expected)
        << StatusText(c.expected);
    EXPECT_TRUE(out.empty());
  }
}

}  // namespace
}  // namespace zelvane
