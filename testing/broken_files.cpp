#include "testing/broken_files.h"

#include <algorithm>
#include <cstdint>

#include "testing/bmp_encoder.h"

namespace zvtest {

using zelvane::Status;

// The same bytes on every call, since the seed is fixed. Table rows depend on this exact shape: at
// 8 bits, for instance, pixels at offset 54 leave no room for a colour table, and moving them to
// 57 leaves 3 bytes, less than one 4-byte entry.
Bytes GoodFile() {
  const BmpFields fields = Fields(5, 2);
  return MakeBmp(fields, PatternPixels(fields, 7));
}

namespace {

// A 7 x 3 picture of unlike neighbours but for a few runs.
Picture Stretches() {
  Picture picture;
  picture.width = 7;
  picture.height = 3;
  // Seven to a row, top row first: the first row has no repeats, the second opens with three 7s,
  // and the third has a pair of 15s between unlike pixels. The count must stay width x height.
  const int shade[21] = {0, 1, 2, 3, 4, 5, 6, 7, 7, 7, 8, 9, 10, 11, 12, 13, 14, 15, 15, 16, 17};
  for (int i = 0; i < 21; ++i) {
    // The largest shade, 17, gives 255 and just fits a byte. Red wraps on purpose of the cast:
    // shade 3 gives blue 45, green 210 and red 315 - 256 = 59. Different shades always differ in
    // blue, so only equal shades form runs.
    const uint8_t v = static_cast<uint8_t>(shade[i] * 15);
    picture.pixels.push_back({v, static_cast<uint8_t>(255 - v), static_cast<uint8_t>(v * 7)});
  }
  return picture;
}

// The bit pattern of the lowest int32_t, whose magnitude, 2147483648, does not fit in an int32_t.
constexpr uint32_t kMinInt32 = 0x80000000u;

}  // namespace

// Compression 4 means RLE24 only at 24 bits, which is the bit count BmpVariant starts with.
Bytes Rle24File(uint32_t infoSize) {
  BmpVariant variant;
  variant.infoSize = infoSize;
  variant.compression = 4;
  return EncodeBmp(Stretches(), variant, 19);
}

Bytes TinyJpeg() {
  return {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 0x4A, 0x46, 0x49, 0x46, 0x00, 0x01, 0x01, 0x00, 0x00,
          0x01, 0x00, 0x01, 0x00, 0x00, 0xFF, 0xDB, 0x00, 0x43, 0x00, 0x50, 0x37, 0x3C, 0x46, 0x3C,
          0x32, 0x50, 0x46, 0x41, 0x46, 0x5A, 0x55, 0x50, 0x5F, 0x78, 0xC8, 0x82, 0x78, 0x6E, 0x6E,
          0x78, 0xF5, 0xAF, 0xB9, 0x91, 0xC8, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
          0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
          0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
          0xC0, 0x00, 0x0B, 0x08, 0x00, 0x01, 0x00, 0x01, 0x01, 0x01, 0x11, 0x00, 0xFF, 0xC4, 0x00,
          0x14, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
          0x00, 0x00, 0x00, 0x00, 0xFF, 0xC4, 0x00, 0x14, 0x10, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00,
          0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xDA, 0x00, 0x08,
          0x01, 0x01, 0x00, 0x00, 0x3F, 0x00, 0x3F, 0xFF, 0xD9};
}

const std::vector<BrokenFile>& BrokenFiles() {
  static const std::vector<BrokenFile> table = {
      // Not a BMP, or not one this library processes.
      {"text.bmp", [](Bytes& b) { b.assign(100, 'a'); }, Status::kNotBMP},
      {"png-renamed.bmp",
       [](Bytes& b) {
         const uint8_t png[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
         for (int i = 0; i < 8; ++i) b[i] = png[i];
       },
       Status::kNotBMP},
      {"signature-ba.bmp", [](Bytes& b) { b[1] = 'A'; }, Status::kNotBMP},
      {"no-signature.bmp", [](Bytes& b) { b[0] = b[1] = 0; }, Status::kNotBMP},
      // Read as a 12-byte header, the 40-byte one gives 5 x 0 pixels of 0 bits.
      {"header-size-12-over-a-40-byte-header.bmp", [](Bytes& b) { Set32(b, 14, 12); },
       Status::kBitCount},
      {"header-size-0.bmp", [](Bytes& b) { Set32(b, 14, 0); }, Status::kHeaderSize},
      {"header-size-15.bmp", [](Bytes& b) { Set32(b, 14, 15); }, Status::kHeaderSize},
      {"header-size-18.bmp", [](Bytes& b) { Set32(b, 14, 18); }, Status::kHeaderField},
      {"header-size-39.bmp", [](Bytes& b) { Set32(b, 14, 39); }, Status::kHeaderField},
      {"header-size-4gib.bmp", [](Bytes& b) { Set32(b, 14, 0xFFFFFFFF); }, Status::kPixelOffset},
      // 16 bits fit in the 32 bytes of pixels, and are processed (see the
      // variant tests); the other bit counts do not.
      {"1-bit-without-a-colour-table.bmp", [](Bytes& b) { Set16(b, 28, 1); }, Status::kColourTable},
      {"8-bit-without-a-colour-table.bmp", [](Bytes& b) { Set16(b, 28, 8); }, Status::kColourTable},
      {"8-bit-no-whole-table-entry.bmp",
       [](Bytes& b) {
         Set16(b, 28, 8);
         Set32(b, 10, 57);
       },
       Status::kColourTable},
      {"32-bit-pixels-past-the-end.bmp", [](Bytes& b) { Set16(b, 28, 32); }, Status::kTruncated},
      {"bit-count-0.bmp", [](Bytes& b) { Set16(b, 28, 0); }, Status::kBitCount},
      {"bit-count-7.bmp", [](Bytes& b) { Set16(b, 28, 7); }, Status::kBitCount},
      {"bit-count-64.bmp", [](Bytes& b) { Set16(b, 28, 64); }, Status::kBitCountUnsupported},
      {"rle8-24-bit.bmp", [](Bytes& b) { Set32(b, 30, 1); }, Status::kCompressionBitCount},
      {"rle4-24-bit.bmp", [](Bytes& b) { Set32(b, 30, 2); }, Status::kCompressionBitCount},
      {"bit-fields-24-bit.bmp", [](Bytes& b) { Set32(b, 30, 3); }, Status::kCompressionBitCount},
      // An embedded image has no bit count of its own.
      {"jpeg-compression.bmp",
       [](Bytes& b) {
         Set16(b, 28, 0);
         Set32(b, 30, 4);
       },
       Status::kCompression},
      {"png-compression.bmp",
       [](Bytes& b) {
         Set16(b, 28, 0);
         Set32(b, 30, 5);
       },
       Status::kCompression},
      // Compression 4 at 24 bits behind a 40-byte header, as Java's writer
      // embeds a JPEG: the stream's first bytes tell it from RLE24.
      {"jpeg-inside-24-bit.bmp",
       [](Bytes& b) {
         const Bytes jpeg = TinyJpeg();
         b.resize(54);
         b.insert(b.end(), jpeg.begin(), jpeg.end());
         Set32(b, 2, static_cast<uint32_t>(b.size()));
         Set32(b, 30, 4);
         Set32(b, 34, static_cast<uint32_t>(jpeg.size()));
       },
       Status::kCompression},
      {"rle24-run-past-its-size.bmp",
       [](Bytes& b) {
         b = Rle24File(40);
         Set32(b, 34, Le32(b, 34) - 1);
       },
       Status::kCompressedRun},
      {"width-int32-min.bmp", [](Bytes& b) { Set32(b, 18, kMinInt32); }, Status::kDimensions},
      {"height-int32-min.bmp", [](Bytes& b) { Set32(b, 22, kMinInt32); }, Status::kDimensions},
      {"row-over-2gib.bmp", [](Bytes& b) { Set32(b, 18, 0x7FFFFFFF); }, Status::kTooLarge},
      {"pixels-over-4gib.bmp",
       [](Bytes& b) {
         Set32(b, 18, 40000);
         Set32(b, 22, 40000);
       },
       Status::kTooLarge},
      {"pixels-over-4gib-top-down.bmp",
       [](Bytes& b) {
         Set32(b, 18, 40000);
         Set32(b, 22, static_cast<uint32_t>(-40000));
       },
       Status::kTooLarge},
      {"offset-0.bmp", [](Bytes& b) { Set32(b, 10, 0); }, Status::kPixelOffset},
      {"offset-inside-info-header.bmp", [](Bytes& b) { Set32(b, 10, 53); }, Status::kPixelOffset},
      {"offset-inside-v4-header.bmp",
       [](Bytes& b) {
         Set32(b, 14, 108);
         Set32(b, 10, 100);
       },
       Status::kPixelOffset},
      {"offset-inside-v5-header.bmp",
       [](Bytes& b) {
         Set32(b, 14, 124);
         Set32(b, 10, 100);
       },
       Status::kPixelOffset},
      // Shorter than the headers say.
      {"empty.bmp", [](Bytes& b) { b.clear(); }, Status::kTruncated},
      {"signature-only.bmp",
       [](Bytes& b) {
         b = {'B', 'M'};
       },
       Status::kTruncated},
      {"headers-cut-at-53.bmp", [](Bytes& b) { b.resize(53); }, Status::kTruncated},
      {"headers-only.bmp", [](Bytes& b) { b.resize(54); }, Status::kTruncated},
      {"one-pixel-byte-short.bmp", [](Bytes& b) { b.pop_back(); }, Status::kTruncated},
      {"offset-past-end.bmp", [](Bytes& b) { Set32(b, 10, 0xFFFFFFF0); }, Status::kTruncated},
      {"offset-top-bit.bmp", [](Bytes& b) { Set32(b, 10, 0x80000036); }, Status::kTruncated},
      {"rle24-stream-past-the-end.bmp",
       [](Bytes& b) {
         b = Rle24File(40);
         Set32(b, 34, Le32(b, 34) + 1);
       },
       Status::kTruncated},
      // 3 GiB of pixels claimed by 86 bytes: refused before allocating.
      {"huge-claim.bmp",
       [](Bytes& b) {
         Set32(b, 18, 32768);
         Set32(b, 22, 32768);
       },
       Status::kTruncated},
  };
  return table;
}

// `spoil` must not be empty. It may change the length or replace the bytes altogether, so the
// result need not be 86 bytes long.
Bytes Broken(const BrokenFile& broken) {
  Bytes file = GoodFile();
  broken.spoil(file);
  return file;
}

std::string BadFilesManifest() {
  std::string text =
      "# The named bad files and the line BMPCharcoal must print for each (it\n"
      "# returns 1 and writes no output). One file per fault; each is a valid\n"
      "# 5 x 2 file with that one fault put in, unless its name says otherwise.\n"
      "# Written from testing/broken_files.cpp by fuzz/make_corpus.cpp, with\n"
      "# the files. Lines: FILE MESSAGE.\n";
  for (const BrokenFile& broken : BrokenFiles()) {
    std::string line = broken.name;
    // Pads to column 42, or by one space after a name of 42 characters or more, so name and
    // message never touch. A 40-character name gets two spaces. The explicit size_t is needed
    // because the two arguments differ in type.
    line.resize(std::max<size_t>(line.size() + 1, 42), ' ');
    text += line + zelvane::StatusMessage(broken.status);
  }
  return text;
}

}  // namespace zvtest
