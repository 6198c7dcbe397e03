// The pixels of a run whose sum is whole (docs/kernels.md), each alone in
// its block, put right once the blocks around them are stored: for the
// vector kernels.
// Whether a block has such a pixel is, in a random picture, a branch no
// predictor learns (one block in four of 32 pixels, one in seven of 16),
// and a wrong guess throws away the blocks fetched past it; a kernel lets
// a block with none or one take no branch on it: its one (or, where there
// is none, its last pixel, whose value is as good) is written down here,
// and the count moves on only where there was one. The colour is kept, not
// read again, since the run may be in place.
#ifndef ZELVANE_LIB_KERNELS_CHARCOAL_LONE_H
#define ZELVANE_LIB_KERNELS_CHARCOAL_LONE_H

#include <cstddef>
#include <cstdint>

#include "lib/kernels/charcoal.h"
#include "lib/kernels/charcoal_kernels.h"

namespace zelvane {

class LonePixels {
 public:
  // The bytes of a 3-byte pixel.
  static constexpr PixelBytes kPacked{0, 1, 2};

  static constexpr size_t kCapacity = 64;

  // Writes down the pixel at `at`, of the colour B | G << 8 | R << 16; it
  // stays only if `keep`. Full() must be settled before the next.
  void Note(uint8_t* at, uint32_t colour, bool keep) {
    pixels_[count_] = {at, colour};
    count_ += keep ? 1 : 0;
  }

  bool Full() const { return count_ == kCapacity; }

  // Writes each pixel noted its value, at its bytes `bytes`, once the
  // blocks that hold them are stored (which would write over them).
  void Settle(PixelBytes bytes) {
    for (size_t i = 0; i < count_; ++i) {
      const uint32_t colour = pixels_[i].colour;
      const uint8_t value = CharcoalValue(static_cast<uint8_t>(colour),
                                          static_cast<uint8_t>(colour >> 8),
                                          static_cast<uint8_t>(colour >> 16));
      pixels_[i].at[bytes.blue] = value;
      pixels_[i].at[bytes.green] = value;
      pixels_[i].at[bytes.red] = value;
    }
    count_ = 0;
  }

 private:
  struct Pixel {
    uint8_t* at;
    uint32_t colour;
  };
  Pixel pixels_[kCapacity];
  size_t count_ = 0;
};

}  // namespace zelvane

#endif
