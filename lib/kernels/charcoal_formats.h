// The charcoal effect on the colour layouts other than 3-byte pixels. Every
// stored colour becomes CharcoalValue of its blue, green and red, so a file
// gives the same picture whatever layout holds it; every other bit stays.
#ifndef ZELVANE_LIB_KERNELS_CHARCOAL_FORMATS_H
#define ZELVANE_LIB_KERNELS_CHARCOAL_FORMATS_H

#include <cstdint>
#include <memory>

namespace zelvane {

// Rewrites the blue, green and red bytes that start each of the `count`
// entries of a colour table (entries of `entryBytes` bytes: 3, or 4 with a
// reserved byte, which is kept). The indices that refer to it need no change.
void CharcoalColourTable(uint8_t* table, uint32_t count, uint32_t entryBytes);

// Where blue, green and red lie in a 4-byte pixel (byte offsets 0 to 3).
struct ByteChannels {
  int blue;
  int green;
  int red;
};

// Writes the charcoal of those three bytes of each pixel of the first
// `height` rows of `width` pixels of `in` to the same bytes of `out`, and
// the fourth byte of each pixel as `in` has it; the padding of `out` is
// never written. `out` is `in` itself or does not overlap it, here and in
// the calls below. Nothing happens when width or height is 0 or less.
void CharcoalRows32(const uint8_t* in, uint8_t* out, int32_t width, int32_t height,
                    int32_t rowStride, ByteChannels channels);

// The bits of each channel of a little-endian 16 or 32-bit pixel: runs of
// bits that do not overlap, of any width.
struct MaskChannels {
  uint32_t blue;
  uint32_t green;
  uint32_t red;
};

// Writes each pixel of `pixelBytes` bytes (2 or 4) of the first
// pixelBytes * width bytes of each of the first `height` rows of `in`,
// transformed, to `out` (whose padding is never written): each channel
// is brought to 8 bits (a narrower one widened by repeating its bits, a
// wider one narrowed by rounding v * 255 / max), the charcoal of the three
// is brought back to each channel's width the other way round (rounding,
// repeating), and the bits outside the masks are kept.
void CharcoalRowsMasked(const uint8_t* in, uint8_t* out, int32_t width, int32_t height,
                        int32_t rowStride, int pixelBytes, MaskChannels masks);

// The same on 16-bit pixels.
inline void CharcoalRows16(const uint8_t* in, uint8_t* out, int32_t width, int32_t height,
                           int32_t rowStride, MaskChannels masks) {
  CharcoalRowsMasked(in, out, width, height, rowStride, 2, masks);
}

// CharcoalRows16's result for each of the 65536 pixel values of one set
// of masks, made by CharcoalRows16 itself: for pictures of many more
// pixels than that, a look-up costs a fraction of the work per pixel.
class Charcoal16Table {
 public:
  // False when there is no memory for it (128 KiB).
  bool Build(MaskChannels masks);
  // As CharcoalRows16 with the masks it was built for.
  void Apply(const uint8_t* in, uint8_t* out, int32_t width, int32_t height,
             int32_t rowStride) const;

 private:
  std::unique_ptr<uint8_t[]> values_;  // value v's result at 2v, little-endian
};

}  // namespace zelvane

#endif
