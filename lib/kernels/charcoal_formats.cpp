#include "lib/kernels/charcoal_formats.h"

#include <cstddef>
#include <new>

#include "lib/kernels/charcoal.h"
#include "lib/kernels/charcoal_kernels.h"

namespace zelvane {

void CharcoalColourTable(uint8_t* table, uint32_t count, uint32_t entryBytes) {
  // A table is one row of colours laid out as pixels are: 3-byte entries as
  // 24-bit pixels, 4-byte ones (blue, green, red, reserved) as 32-bit ones.
  const auto entries = static_cast<int32_t>(count);
  const auto rowBytes = static_cast<int32_t>(count * entryBytes);
  if (entryBytes == 3) {
    CharcoalRows24(table, table, entries, 1, rowBytes);
  } else {
    CharcoalRows32(table, table, entries, 1, rowBytes, {0, 1, 2});
  }
}

void CharcoalRows32(const uint8_t* in, uint8_t* out, int32_t width, int32_t height,
                    int32_t rowStride, ByteChannels channels) {
  if (height <= 0 || width <= 0) return;
  const CharcoalRow32Function row = CharcoalChosen().four.row;
  const PixelBytes bytes{channels.blue, channels.green, channels.red};
  // Rows without padding (always so at 4 bytes a pixel) form one run.
  if (static_cast<int64_t>(rowStride) == 4 * static_cast<int64_t>(width)) {
    row(in, out, static_cast<size_t>(width) * static_cast<size_t>(height), bytes);
    return;
  }
  for (int32_t r = 0; r < height; ++r) {
    const ptrdiff_t at = static_cast<ptrdiff_t>(r) * rowStride;
    row(in + at, out + at, static_cast<size_t>(width), bytes);
  }
}

namespace {

struct Channel {
  uint32_t mask;
  int shift;  // of the lowest bit
  int width;  // bits
};

// The channel is the mask's lowest run of bits: all of a valid mask; for
// any other, still a field whose bits the code can handle.
Channel ChannelOf(uint32_t mask, int pixelBits) {
  Channel c{0, 0, 0};
  if (mask == 0) return c;
  while (((mask >> c.shift) & 1u) == 0) ++c.shift;
  while (c.shift + c.width < pixelBits && ((mask >> (c.shift + c.width)) & 1u) != 0) {
    ++c.width;
  }
  c.mask = static_cast<uint32_t>(((uint64_t{1} << c.width) - 1) << c.shift);
  return c;
}

// The channel at 8 bits. A narrower one has its bits repeated from the top
// down, so that 0 stays 0 and all ones become 255 (5 bits abcde give
// abcdeabc); a wider one is rounded to the nearest of 256 levels, which no
// value lies halfway between, since the channel's top value is odd.
uint8_t ChannelTo8Bits(uint32_t pixel, const Channel& c) {
  if (c.width == 0) return 0;
  const uint32_t v = (pixel & c.mask) >> c.shift;
  if (c.width > 8) {
    const uint64_t top = (uint64_t{1} << c.width) - 1;
    return static_cast<uint8_t>((uint64_t{v} * 255 + top / 2) / top);
  }
  uint32_t out = 0;
  int at = 8 - c.width;
  for (; at > 0; at -= c.width) out |= v << at;
  out |= v >> -at;
  return static_cast<uint8_t>(out);
}

// The mirror of ChannelTo8Bits, in the channel's place: to a narrower
// channel the nearest value to value / 255 of full scale, to a wider one the
// 8 bits repeated from the top down. Either way ChannelTo8Bits gives the
// value back.
uint32_t ChannelFrom8Bits(uint8_t value, const Channel& c) {
  if (c.width <= 8) {
    const uint32_t top = (uint32_t{1} << c.width) - 1;
    return (((value * top + 127) / 255) << c.shift) & c.mask;
  }
  uint64_t out = 0;
  int at = c.width - 8;
  for (; at > 0; at -= 8) out |= uint64_t{value} << at;
  out |= value >> -at;
  return static_cast<uint32_t>(out << c.shift) & c.mask;
}

}  // namespace

void CharcoalRowsMasked(const uint8_t* in, uint8_t* out, int32_t width, int32_t height,
                        int32_t rowStride, int pixelBytes, MaskChannels masks) {
  if (height <= 0 || width <= 0) return;
  const int pixelBits = 8 * pixelBytes;
  const Channel blue = ChannelOf(masks.blue, pixelBits), green = ChannelOf(masks.green, pixelBits),
                red = ChannelOf(masks.red, pixelBits);
  const uint32_t all = pixelBytes == 4 ? 0xFFFFFFFFu : 0xFFFFu;
  const uint32_t kept = ~(blue.mask | green.mask | red.mask) & all;
  for (int32_t row = 0; row < height; ++row) {
    const ptrdiff_t at = static_cast<ptrdiff_t>(row) * rowStride;
    const uint8_t* p = in + at;
    uint8_t* o = out + at;
    for (int32_t x = 0; x < width; ++x, p += pixelBytes, o += pixelBytes) {
      uint32_t pixel = 0;
      for (int k = 0; k < pixelBytes; ++k) pixel |= uint32_t{p[k]} << (8 * k);
      const uint8_t value = CharcoalValue(ChannelTo8Bits(pixel, blue), ChannelTo8Bits(pixel, green),
                                          ChannelTo8Bits(pixel, red));
      const uint32_t result = (pixel & kept) | ChannelFrom8Bits(value, blue) |
                              ChannelFrom8Bits(value, green) | ChannelFrom8Bits(value, red);
      for (int k = 0; k < pixelBytes; ++k) o[k] = static_cast<uint8_t>(result >> (8 * k));
    }
  }
}

bool Charcoal16Table::Build(MaskChannels masks) {
  constexpr size_t kValues = 65536;
  values_.reset(new (std::nothrow) uint8_t[2 * kValues]);
  if (!values_) return false;
  for (size_t v = 0; v < kValues; ++v) {
    values_[2 * v] = static_cast<uint8_t>(v);
    values_[2 * v + 1] = static_cast<uint8_t>(v >> 8);
  }
  CharcoalRows16(values_.get(), values_.get(), static_cast<int32_t>(kValues), 1,
                 static_cast<int32_t>(2 * kValues), masks);
  return true;
}

void Charcoal16Table::Apply(const uint8_t* in, uint8_t* out, int32_t width, int32_t height,
                            int32_t rowStride) const {
  if (height <= 0 || width <= 0) return;
  for (int32_t row = 0; row < height; ++row) {
    const ptrdiff_t at = static_cast<ptrdiff_t>(row) * rowStride;
    const uint8_t* p = in + at;
    uint8_t* o = out + at;
    for (int32_t x = 0; x < width; ++x, p += 2, o += 2) {
      const uint8_t* result = &values_[2 * (p[0] | (size_t{p[1]} << 8))];
      o[0] = result[0];
      o[1] = result[1];
    }
  }
}

}  // namespace zelvane
