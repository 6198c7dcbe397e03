// Writes the fuzzer's seed files, and the named bad files with their
// manifest:
//   zelvane_make_corpus SEED_FOLDER BAD_FOLDER
// The files are kept in the repository; this program documents how each
// was made and remakes them. The bad files and what each must give come
// from the table in testing/broken_files.cpp.
#include <cstdio>
#include <exception>
#include <functional>
#include <string>

#include "testing/bmp_builder.h"
#include "testing/broken_files.h"

namespace {

using zvtest::BmpFields;
using zvtest::Bytes;
using zvtest::Fields;
using zvtest::Le32;
using zvtest::Masks;
using zvtest::Set32;

Bytes Valid(const BmpFields& fields, uint32_t seed) {
  return zvtest::MakeBmp(fields, zvtest::PatternPixels(fields, seed));
}

// The 5 x 2 file of the broken-file table with one change put in.
Bytes Spoilt(const std::function<void(Bytes&)>& spoil) {
  Bytes file = zvtest::GoodFile();
  spoil(file);
  return file;
}

// A 5 x 3 picture of `count` colours (at most 4), with runs for RLE to find.
zvtest::Picture Colours(int count) {
  const zvtest::Colour colours[4] = {{0, 0, 255}, {255, 0, 0}, {10, 200, 30}, {255, 255, 255}};
  zvtest::Picture picture;
  picture.width = 5;
  picture.height = 3;
  for (int i = 0; i < 15; ++i) picture.pixels.push_back(colours[(i / 2 + i / 5) % count]);
  return picture;
}

Bytes Layout(uint32_t infoSize, uint16_t bits, uint32_t compression,
             const std::function<void(zvtest::BmpVariant&)>& more = {}) {
  zvtest::BmpVariant variant;
  variant.infoSize = infoSize;
  variant.bitCount = bits;
  variant.compression = compression;
  if (more) more(variant);
  return zvtest::EncodeBmp(Colours(bits == 1 ? 2 : 4), variant, 17);
}

Bytes Rle24(uint32_t infoSize, const std::function<void(Bytes&)>& spoil = {}) {
  Bytes file = zvtest::Rle24File(infoSize);
  if (spoil) spoil(file);
  return file;
}

struct Named {
  const char* name;
  Bytes bytes;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: zelvane_make_corpus SEED_FOLDER BAD_FOLDER\n");
    return 2;
  }
  const std::string seeds = argv[1], bad = argv[2];

  // Small valid files: every row padding (widths 1 to 4 leave 1, 2, 3 and 0
  // bytes), both row orders, both width signs, larger info headers, gaps
  // before the pixels, empty pictures, bytes after the pixels, and one file
  // of each other layout.
  const Named valid[] = {
      {"width-1-pad-1.bmp", Valid(Fields(1, 3), 1)},
      {"width-2-pad-2.bmp", Valid(Fields(2, 3), 2)},
      {"width-3-pad-3.bmp", Valid(Fields(3, 3), 3)},
      {"width-4-pad-0.bmp", Valid(Fields(4, 3), 4)},
      {"width-5-pad-1.bmp", Valid(Fields(5, 2), 5)},
      {"top-down.bmp", Valid(Fields(3, -4), 6)},
      {"negative-width.bmp", Valid(Fields(-3, 2), 7)},
      {"f-fixture.bmp", zvtest::FFixture()},
      {"v4-header.bmp", Valid(Fields(2, 3, [](BmpFields& s) { s.infoSize = 108; }), 8)},
      {"v5-header.bmp", Valid(Fields(2, 3, [](BmpFields& s) { s.infoSize = 124; }), 9)},
      {"gap-before-pixels.bmp", Valid(Fields(5, 2, [](BmpFields& s) { s.offBits = 61; }), 10)},
      {"v5-header-and-gap.bmp",
       Valid(Fields(3, 2, [](BmpFields& s) { s.infoSize = 124; s.offBits = 200; }), 11)},
      {"size-image-0.bmp", Valid(Fields(5, 2, [](BmpFields& s) { s.sizeImage = 0; }), 12)},
      {"bytes-after-pixels.bmp", Valid(Fields(3, 2, [](BmpFields& s) { s.trailing = 9; }), 13)},
      {"zero-width.bmp", Valid(Fields(0, 3), 14)},
      {"zero-height.bmp", Valid(Fields(4, 0), 15)},
      // The other layouts: colour tables, RLE, 16 and 32-bit pixels, bit
      // fields, the OS/2 header, a profile after the pixels.
      {"1-bit.bmp", Layout(40, 1, 0)},
      {"4-bit-os2.bmp", Layout(12, 4, 0)},
      {"4-bit-rle4.bmp", Layout(40, 4, 2)},
      {"8-bit-rle8.bmp", Layout(40, 8, 1)},
      {"8-bit-v4-top-down.bmp", Layout(108, 8, 0, [](zvtest::BmpVariant& v) { v.topDown = true; })},
      {"16-bit-555.bmp", Layout(40, 16, 0)},
      {"16-bit-565-bit-fields.bmp",
       Layout(40, 16, 3, Masks(0xF800, 0x07E0, 0x001F))},
      {"16-bit-4444-v3.bmp",
       Layout(56, 16, 3, Masks(0x0F00, 0x00F0, 0x000F, 0xF000))},
      {"24-bit-os2.bmp", Layout(12, 24, 0)},
      {"24-bit-v5-profile.bmp", Layout(124, 24, 0, [](zvtest::BmpVariant& v) { v.profileBytes = 40; })},
      {"32-bit.bmp", Layout(40, 32, 0)},
      {"32-bit-bgra-v5-profile.bmp", Layout(124, 32, 3, [](zvtest::BmpVariant& v) {
         Masks(0xFF0000, 0xFF00, 0xFF, 0xFF000000)(v);
         v.profileBytes = 13;
       })},
      // OS/2 2.x headers, RLE24 and Huffman 1D, colour tables of any stored
      // length, alpha bit fields, channels wider than 8 bits or off the
      // byte grid.
      {"24-bit-os2-20-byte-header.bmp", Spoilt([](Bytes& b) { Set32(b, 14, 20); })},
      {"8-bit-os2-16-byte-header.bmp", Layout(16, 8, 0)},
      {"24-bit-rle24.bmp", Rle24(40)},
      {"24-bit-rle24-os2.bmp", Rle24(64)},
      {"24-bit-rle24-os2-24-byte-header.bmp", Rle24(24)},
      {"24-bit-rle24-no-end-of-bitmap.bmp",
       Rle24(40, [](Bytes& b) { Set32(b, 34, Le32(b, 34) - 2); })},
      {"1-bit-huffman-os2.bmp", Layout(64, 1, 3)},
      // Compressed streams of no stated size: an RLE one runs to its
      // end-of-bitmap record whatever bfSize says, a Huffman one to the
      // file's end or a shorter bfSize.
      {"8-bit-rle8-no-size.bmp", [] {
         Bytes b = Layout(40, 8, 1);
         Set32(b, 34, 0);
         return b;
       }()},
      {"24-bit-rle24-no-size-bfsize-short.bmp", Rle24(40, [](Bytes& b) {
         Set32(b, 34, 0);
         Set32(b, 2, static_cast<uint32_t>(b.size()));
         for (uint8_t junk : {0, 3, 7, 7, 7}) b.push_back(junk);
       })},
      {"8-bit-rle8-no-size-bfsize-inside.bmp", [] {  // as FreeImage writes it
         Bytes b = Layout(40, 8, 1);
         Set32(b, 34, 0);
         Set32(b, 2, static_cast<uint32_t>(b.size() - 6));
         for (uint8_t junk : {0, 1, 9}) b.push_back(junk);
         return b;
       }()},
      {"4-bit-rle4-no-size-bfsize-counts-junk.bmp", [] {
         Bytes b = Layout(40, 4, 2);
         Set32(b, 34, 0);
         for (uint8_t junk : {0, 0, 1, 4}) b.push_back(junk);
         Set32(b, 2, static_cast<uint32_t>(b.size()));
         return b;
       }()},
      // Padded to a multiple of 4 bytes, bfSize counting the padding.
      {"24-bit-padded-bfsize-counts-it.bmp", [] {
         Bytes b = Layout(40, 24, 0);
         b.resize((b.size() / 4 + 1) * 4 + 2, 0);
         Set32(b, 2, static_cast<uint32_t>(b.size()));
         return b;
       }()},
      {"8-bit-252-entries.bmp", Layout(64, 8, 0, [](zvtest::BmpVariant& v) { v.storedColours = 252; })},
      {"8-bit-300-entries.bmp", Layout(40, 8, 0, [](zvtest::BmpVariant& v) {
         v.storedColours = 300;
         v.clrUsed = 300;
       })},
      {"16-bit-1555-alpha-bit-fields.bmp",
       Layout(40, 16, 6, Masks(0x7C00, 0x03E0, 0x001F, 0x8000))},
      {"16-bit-3-10-3.bmp",
       Layout(40, 16, 3, Masks(0xE000, 0x1FF8, 0x0007))},
      {"32-bit-10-10-10-2-alpha-bit-fields.bmp",
       Layout(56, 32, 6, Masks(0x3FF00000, 0x000FFC00, 0x000003FF, 0xC0000000))},
      {"32-bit-8-8-4-off-the-byte-grid.bmp",
       Layout(40, 32, 3, Masks(0x0FF00000, 0x00000FF0, 0x0000000F))},
  };

  try {
    for (const Named& file : valid) zvtest::WriteFile(seeds + "/" + file.name, file.bytes);
    for (const zvtest::BrokenFile& file : zvtest::BrokenFiles()) {
      zvtest::WriteFile(bad + "/" + file.name, zvtest::Broken(file));
    }
    const std::string manifest = zvtest::BadFilesManifest();
    zvtest::WriteFile(bad + "/manifest.txt", Bytes(manifest.begin(), manifest.end()));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zelvane_make_corpus: %s\n", e.what());
    return 1;
  }
  return 0;
}
