#include "testing/bmp_variants.h"

#include <functional>

namespace zvtest {

// The variant keeps the pointer `name`, not a copy of the text, so the text must outlive it; the
// string literals in the table do. `more` runs last and can therefore override even the values
// passed as arguments.
BmpVariant Variant(const char* name, uint32_t infoSize, uint16_t bits, uint32_t compression,
                   std::function<void(BmpVariant&)> more) {
  BmpVariant v;
  v.name = name;
  v.infoSize = infoSize;
  v.bitCount = bits;
  v.compression = compression;
  // The default `more` is an empty std::function, which tests false; calling it would throw
  // std::bad_function_call.
  if (more) more(v);
  return v;
}

namespace {

// The table passes this by name without calling it; a plain function converts to the std::function
// that Variant takes.
void TopDown(BmpVariant& v) { v.topDown = true; }

// A table of `stored` entries where biClrUsed says `stated` (0: as many as
// the indices reach), and `gap` bytes after it.
std::function<void(BmpVariant&)> Table(uint32_t stored, uint32_t stated, uint32_t gap = 0) {
  // Captured by value, because the setter runs after Table has returned and references to its
  // parameters would dangle.
  return [=](BmpVariant& v) {
    // Table(18, 20, 2) at 4 bits behind a 40-byte header gives 18 x 4 = 72 table bytes from offset
    // 54, then 2 of gap, so the pixels start at 128. ReadLayout counts (128 - 54) / 4 = 18 whole
    // entries and takes those, not the 20 stated.
    v.storedColours = stored;
    // Set even when `stated` is 0: an optional holding 0 asks for a zero in the field, while an
    // empty one leaves the value to the encoder.
    v.clrUsed = stated;
    v.gap = gap;
  };
}

}  // namespace

const std::vector<BmpVariant>& AllBmpVariants() {
  static const std::vector<BmpVariant> variants = {
      Variant("1 bit", 40, 1),
      Variant("1 bit, OS/2", 12, 1),
      Variant("2 bits", 40, 2),
      Variant("4 bits, top-down", 40, 4, 0, TopDown),
      Variant("4 bits, OS/2", 12, 4),
      Variant("4 bits, RLE4", 40, 4, 2),
      Variant("8 bits", 40, 8),
      Variant("8 bits, used colours only, gap", 40, 8, 0,
              [](BmpVariant& v) {
                v.usedColoursOnly = true;
                v.gap = 6;
              }),
      Variant("8 bits, OS/2", 12, 8),
      Variant("8 bits, OS/2, 255 entries stored of 256", 12, 8, 0, Table(255, 0)),
      Variant("8 bits, OS/2 2.x 64-byte header, 252 entries stored of 256", 64, 8, 0,
              Table(252, 0)),
      Variant("8 bits, 300 entries stored and stated", 40, 8, 0, Table(300, 300)),
      Variant("8 bits, 257 stated over 256 stored", 40, 8, 0, Table(256, 257)),
      Variant("4 bits, 18 entries of 20 stated, a partial one after", 40, 4, 0, Table(18, 20, 2)),
      Variant("2 bits, 3 entries stored of 4, V4 header", 108, 2, 0, Table(3, 0)),
      Variant("1 bit, 3 stated over 2 stored", 40, 1, 0, Table(2, 3)),
      Variant("1 bit, Huffman 1D, OS/2 2.x 64-byte header", 64, 1, 3),
      Variant("1 bit, Huffman 1D, 40-byte header, short table", 40, 1, 3, Table(2, 5, 3)),
      Variant("8 bits, OS/2 2.x 16-byte header", 16, 8),
      Variant("4 bits, RLE4, OS/2 2.x 24-byte header", 24, 4, 2),
      Variant("2 bits, OS/2 2.x 36-byte header, top-down", 36, 2, 0, TopDown),
      Variant("8 bits, V4 header, top-down", 108, 8, 0, TopDown),
      Variant("8 bits, RLE8", 40, 8, 1),
      Variant("8 bits, RLE8, V5 header, used colours only", 124, 8, 1,
              [](BmpVariant& v) { v.usedColoursOnly = true; }),
      Variant("16 bits 5-5-5", 40, 16),
      Variant("16 bits 5-5-5, V5 header", 124, 16),
      Variant("16 bits 5-6-5 bit fields", 40, 16, 3, Masks(0xF800, 0x07E0, 0x001F)),
      Variant("16 bits 5-5-5 bit fields, V2 header", 52, 16, 3, Masks(0x7C00, 0x03E0, 0x001F)),
      Variant("16 bits 4-4-4-4, V3 header", 56, 16, 3, Masks(0x0F00, 0x00F0, 0x000F, 0xF000)),
      Variant("16 bits 5-6-5, V4 header, top-down", 108, 16, 3,
              Masks(0xF800, 0x07E0, 0x001F, 0, true)),
      Variant("16 bits 3-3-2 in the low byte, V5 header", 124, 16, 3,
              Masks(0x00E0, 0x001C, 0x0003)),
      Variant("16 bits 8-4-4 blue lowest", 40, 16, 3, Masks(0xFF00, 0x00F0, 0x000F)),
      Variant("16 bits 2-1-1 spread", 40, 16, 3, Masks(0x0C00, 0x0080, 0x0004)),
      Variant("16 bits 9-4-3", 40, 16, 3, Masks(0xFF80, 0x0078, 0x0007)),
      Variant("16 bits 3-10-3, V5 header", 124, 16, 3, Masks(0xE000, 0x1FF8, 0x0007)),
      Variant("16 bits 1-5-5-5 alpha bit fields", 40, 16, 6, Masks(0x7C00, 0x03E0, 0x001F, 0x8000)),
      Variant("16 bits 4-4-4-4 alpha bit fields, V4 header", 108, 16, 6,
              Masks(0x0F00, 0x00F0, 0x000F, 0xF000, true)),
      Variant("16 bits, OS/2 2.x 20-byte header", 20, 16),
      Variant("24 bits, OS/2", 12, 24),
      Variant("24 bits, OS/2 2.x 16-byte header", 16, 24),
      Variant("24 bits, OS/2 2.x 28-byte header, top-down", 28, 24, 0, TopDown),
      Variant("24 bits, OS/2 2.x 64-byte header", 64, 24),
      Variant("24 bits, RLE24, OS/2 2.x 64-byte header", 64, 24, 4),
      Variant("24 bits, RLE24, OS/2 2.x 24-byte header", 24, 24, 4),
      Variant("24 bits, RLE24, 40-byte header, top-down", 40, 24, 4, TopDown),
      Variant("24 bits, V5 header, top-down", 124, 24, 0, TopDown),
      Variant("24 bits, V5 header, embedded profile", 124, 24, 0,
              [](BmpVariant& v) { v.profileBytes = 40; }),
      Variant("32 bits", 40, 32),
      Variant("32 bits, top-down", 40, 32, 0, TopDown),
      Variant("32 bits bit fields", 40, 32, 3, Masks(0xFF0000, 0xFF00, 0xFF)),
      Variant("32 bits BGRA, V3 header", 56, 32, 3, Masks(0xFF0000, 0xFF00, 0xFF, 0xFF000000)),
      Variant("32 bits RGBA, V5 header, top-down", 124, 32, 3,
              Masks(0xFF, 0xFF00, 0xFF0000, 0xFF000000, true)),
      Variant("32 bits ARGB in reverse, V4 header", 108, 32, 3,
              Masks(0xFF000000, 0xFF0000, 0xFF00, 0xFF)),
      Variant("32 bits, V5 header, alpha and profile", 124, 32, 3,
              [](BmpVariant& v) {
                Masks(0xFF0000, 0xFF00, 0xFF, 0xFF000000)(v);
                v.profileBytes = 13;
              }),
      Variant("32 bits BGRA alpha bit fields", 40, 32, 6,
              Masks(0xFF0000, 0xFF00, 0xFF, 0xFF000000)),
      Variant("32 bits 10-10-10-2 alpha bit fields, V3 header", 56, 32, 6,
              Masks(0x3FF00000, 0x000FFC00, 0x000003FF, 0xC0000000)),
      Variant("32 bits 10-10-10", 40, 32, 3, Masks(0x3FF00000, 0x000FFC00, 0x000003FF)),
      Variant("32 bits 11-11-10", 40, 32, 3, Masks(0xFFE00000, 0x001FFC00, 0x000003FF)),
      Variant("32 bits 7-18-7, V4 header", 108, 32, 3, Masks(0xFE000000, 0x01FFFF80, 0x0000007F)),
      Variant("32 bits 8-8-4 off the byte grid", 40, 32, 3,
              Masks(0x0FF00000, 0x00000FF0, 0x0000000F)),
      Variant("32 bits 5-6-5 in the low half, top-down", 52, 32, 3,
              Masks(0xF800, 0x07E0, 0x001F, 0, true)),
      Variant("32 bits, OS/2 2.x 32-byte header", 32, 32),
  };
  return variants;
}

}  // namespace zvtest
