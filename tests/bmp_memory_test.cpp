// The read-transform-write path in memory: geometry, what is kept, and
// every refusal.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "testing/pipeline_over_memory.h"
#include "lib/format/bmp.h"
#include "lib/kernels/charcoal.h"
#include "lib/pipeline/charcoal_stream.h"
#include "testing/bmp_builder.h"
#include "testing/broken_files.h"

namespace zelvane {
namespace {

using zvtest::BmpFields;
using zvtest::Bytes;

TEST(BMPRowStride, RoundsEachRowUpToWholeWords) {
  struct Case {
    int64_t width, bits, stride;
  } cases[] = {{1, 24, 4},
               {2, 24, 8},
               {3, 24, 12},
               {4, 24, 12},
               {5, 24, 16},
               {0, 24, 0},
               {1, 1, 4},
               {32, 1, 4},
               {33, 1, 8},
               {3, 8, 4},
               {0x7FFFFFFF, 24, 6442450944}};
  for (const Case& c : cases) {
    EXPECT_EQ(BMPRowStride(c.width, c.bits), c.stride) << c.width << " x " << c.bits;
  }
}

TEST(PipelineOverMemory, TransformsTheFFixture) {
  Bytes in = zvtest::FFixture();
  Bytes out;
  ASSERT_EQ(PipelineOverMemory(in.data(), in.size(), &out), Status::kOk);
  EXPECT_EQ(out, zvtest::FFixtureCharcoal());
}

struct GeometryCase {
  const char* name;
  BmpFields fields;
};

using zvtest::Fields;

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
    {"V5 header and gap", Fields(2, 3,
                                 [](BmpFields& s) {
                                   s.infoSize = 124;
                                   s.offBits = 200;
                                 })},
    {"bytes after pixels", Fields(5, 2, [](BmpFields& s) { s.trailing = 9; })},
    {"bfSize wrong", Fields(5, 2, [](BmpFields& s) { s.fileSize = 7; })},
    {"zero width", Fields(0, 3)},
    {"zero height", Fields(4, 0)},
};

// Everything but the pixels is kept, biSizeImage becomes the size of the
// pixel array, the output ends with the pixels (and a bfSize that counted
// more becomes its length, so that the header claims no byte the file
// lacks), and every pixel's three bytes become its charcoal while padding
// keeps its bytes.
TEST(PipelineOverMemory, KeepsEverythingButThePixels) {
  for (const GeometryCase& c : kGeometries) {
    SCOPED_TRACE(c.name);
    const BmpFields& fields = c.fields;
    Bytes pixels = zvtest::PatternPixels(fields);
    Bytes in = zvtest::MakeBmp(fields, pixels);
    const size_t offBits = zvtest::Le32(in, 10);

    Bytes out;
    ASSERT_EQ(PipelineOverMemory(in.data(), in.size(), &out), Status::kOk);

    ASSERT_EQ(out.size(), offBits + pixels.size());
    EXPECT_EQ(zvtest::Le32(out, 34), pixels.size());
    Bytes expectedHead(in.begin(), in.begin() + offBits);
    zvtest::SetLe32(&expectedHead, 34, static_cast<uint32_t>(pixels.size()));
    if (zvtest::Le32(in, 2) > out.size())
      zvtest::SetLe32(&expectedHead, 2, static_cast<uint32_t>(out.size()));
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

// Every broken file of the shared table (testing/broken_files.cpp).
// An RLE8 stream that states no size runs to the end of the file; past
// 4 GiB of it (a large file, measured by a 64-bit size) it is the longest
// a 32-bit size can hold, not the file's length modulo 2^32. Only the
// head is given: the layout is all that is checked.
TEST(BMPParseHeaders, AnUnstatedStreamOfAFileLongerThan4GiBIsTheLongestOne) {
  Bytes head(14 + 40 + 4, 0);
  auto put32 = [&head](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) head[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  head[0] = 'B';
  head[1] = 'M';
  put32(10, static_cast<uint32_t>(head.size()));  // bfOffBits
  put32(14, 40);
  put32(18, 100);  // width
  put32(22, 100);  // height
  head[26] = 1;    // planes
  head[28] = 8;    // bits per pixel
  put32(30, 1);    // RLE8; biSizeImage 0: no stated size
  put32(46, 1);    // one colour
  const uint64_t offBits = head.size();
  const uint64_t longest = std::numeric_limits<uint32_t>::max();
  for (const uint64_t stream : {uint64_t{1000}, longest, longest + 1, uint64_t{5} << 30}) {
    SCOPED_TRACE(testing::Message() << stream << " bytes after the head");
    BMPLayout layout;
    ASSERT_EQ(BMPParseHeaders(head.data(), head.size(), offBits + stream, &layout), Status::kOk);
    const uint64_t want = stream < longest ? stream : longest;
    EXPECT_EQ(layout.pixelBytes, want);
    EXPECT_EQ(layout.outputBytes, offBits + want);
  }
}

TEST(PipelineOverMemory, RefusesWhatItCannotProcessSafely) {
  for (const zvtest::BrokenFile& c : zvtest::BrokenFiles()) {
    SCOPED_TRACE(c.name);
    const Bytes file = zvtest::Broken(c);
    Bytes out{1, 2, 3};
    const Status status = PipelineOverMemory(file.data(), file.size(), &out);
    EXPECT_EQ(status, c.status) << StatusText(status) << ", not " << StatusText(c.status);
    EXPECT_TRUE(out.empty());
  }
}

}  // namespace
}  // namespace zelvane
