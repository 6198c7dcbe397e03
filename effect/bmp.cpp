#include "bmp.h"

#include <cstdint>
#include <cstring>
#include <limits>


namespace zelvane {
namespace {

uint16_t Get16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
uint32_t Get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
int32_t GetSigned32(const uint8_t* p) {
  uint32_t u = Get32(p);
  int32_t s;
  std::memcpy(&s, &u, sizeof s);  // two's complement, without relying on casts
  return s;
}
// Colour-space types of a BITMAPV5HEADER whose profile is stored in the file.
constexpr uint32_t kProfileEmbedded = 0x4D424544;  // "MBED"
constexpr uint32_t kProfileLinked = 0x4C494E4B;    // "LINK"

// The info headers Windows defines, the only ones that describe bit fields.
// Every other size from 16 bytes up is an OS/2 2.x header (or one read as a
// 40-byte header followed by bytes that are kept).
bool IsWindowsInfoHeader(uint32_t size) {
  return size == 40 || size == 52 || size == 56 || size == 108 || size == 124;
}

bool IsContiguous(uint32_t mask) {
  const uint32_t lowest = mask & (~mask + 1);
  return mask != 0 && ((mask + lowest) & mask) == 0;  // wraps to 0 for a top run
}

bool IsWholeByte(uint32_t mask) {
  return mask == 0xFFu || mask == 0xFF00u || mask == 0xFF0000u || mask == 0xFF000000u;
}

// Bit-field masks the transform can take: each colour channel one run of
// bits inside the pixel, of any width, and no two channels (nor the alpha
// mask, when there is one) sharing a bit.
Status CheckMasks(uint32_t red, uint32_t green, uint32_t blue, uint32_t alpha,
                  uint16_t bitCount) {
  const uint32_t pixel = bitCount == 32 ? 0xFFFFFFFFu : 0xFFFFu;
  const uint32_t colours[3] = {red, green, blue};
  for (uint32_t mask : colours) {
    if (!IsContiguous(mask)) return Status::kMaskShape;
  }
  if (alpha != 0 && !IsContiguous(alpha)) return Status::kMaskShape;
  if (((red | green | blue | alpha) & ~pixel) != 0) return Status::kMaskRange;
  if ((red & green) != 0 || (red & blue) != 0 || (green & blue) != 0 ||
      (alpha & (red | green | blue)) != 0) {
    return Status::kMaskOverlap;
  }
  return Status::kOk;
}

// How the pixel array is stored, from the compression and the bit count.
enum class Coding { kPlain, kRLE8, kRLE4, kRLE24, kHuffman1D, kBitFields, kAlphaBitFields };

Status CodingOf(uint32_t compression, uint16_t bits, uint32_t infoSize, Coding* coding) {
  const bool masked = bits == 16 || bits == 32;
  switch (compression) {
    case kBI_RGB: *coding = Coding::kPlain; return Status::kOk;
    case kBI_RLE8: *coding = Coding::kRLE8; return bits == 8 ? Status::kOk : Status::kCompressionBitCount;
    case kBI_RLE4: *coding = Coding::kRLE4; return bits == 4 ? Status::kOk : Status::kCompressionBitCount;
    case kBI_BITFIELDS:  // or kBI_HUFFMAN1D: see bmp.h
      if (bits == 1) {
        *coding = Coding::kHuffman1D;
        return Status::kOk;
      }
      if (!masked) return Status::kCompressionBitCount;
      *coding = Coding::kBitFields;
      return IsWindowsInfoHeader(infoSize) ? Status::kOk : Status::kCompression;
    case kBI_RLE24:  // or kBI_JPEG, at 0 bits, refused before
      *coding = Coding::kRLE24;
      return bits == 24 ? Status::kOk : Status::kCompressionBitCount;
    case kBI_ALPHABITFIELDS:
      if (!masked) return Status::kCompressionBitCount;
      *coding = Coding::kAlphaBitFields;
      // Four masks after a 40-byte header, or the four inside a larger one.
      return IsWindowsInfoHeader(infoSize) && infoSize != 52 ? Status::kOk : Status::kCompression;
    default: return Status::kCompression;
  }
}

}  // namespace

int64_t BMPRowStride(int64_t width, int64_t bitCount) {
  return ((width * bitCount + 31) / 32) * 4;
}

Status BMPParseHeaders(const uint8_t* head, size_t headSize, uint64_t fileSize,
                       BMPLayout* layout) {
  if (headSize < kFileHeaderBytes + 4) return Status::kTruncated;
  BITMAPFILEHEADER& fh = layout->fileHeader;
  fh.bfType = Get16(head + 0);
  fh.bfSize = Get32(head + 2);
  fh.bfReserved1 = Get16(head + 6);
  fh.bfReserved2 = Get16(head + 8);
  fh.bfOffBits = Get32(head + 10);
  if (fh.bfType != kBMPSignature) return Status::kNotBMP;

  const uint8_t* info = head + kFileHeaderBytes;
  BITMAPINFOHEADER& ih = layout->infoHeader;
  ih = BITMAPINFOHEADER{};
  ih.biSize = Get32(info + 0);
  const bool core = ih.biSize == kCoreHeaderBytes;
  // An OS/2 2.x header may stop after any of the 40-byte header's fields
  // from the bit count on; the fields it leaves out are 0.
  constexpr uint32_t kShortestHeader = 16;
  if (!core && ih.biSize < kShortestHeader) return Status::kHeaderSize;
  if (!core && ih.biSize < kInfoHeaderBytes && ih.biSize % 4 != 0) return Status::kHeaderField;
  const size_t read = core ? kCoreHeaderBytes
                           : ih.biSize < kInfoHeaderBytes ? ih.biSize : kInfoHeaderBytes;
  if (headSize < kFileHeaderBytes + read) return Status::kTruncated;
  if (core) {
    // Unsigned 16-bit: always bottom-up. No compression, no colour count.
    ih.biWidth = Get16(info + 4);
    ih.biHeight = Get16(info + 6);
    ih.biPlanes = Get16(info + 8);
    ih.biBitCount = Get16(info + 10);
    ih.biCompression = kBI_RGB;
  } else {
    ih.biWidth = GetSigned32(info + 4);
    ih.biHeight = GetSigned32(info + 8);
    ih.biPlanes = Get16(info + 12);
    ih.biBitCount = Get16(info + 14);
    if (read >= 20) ih.biCompression = Get32(info + 16);
    if (read >= 24) ih.biSizeImage = Get32(info + 20);
    if (read >= 28) ih.biXPelsPerMeter = GetSigned32(info + 24);
    if (read >= 32) ih.biYPelsPerMeter = GetSigned32(info + 28);
    if (read >= 36) ih.biClrUsed = Get32(info + 32);
    if (read >= 40) ih.biClrImportant = Get32(info + 36);
  }

  // The bit count and the compression must describe colours the effect can
  // find: table indices (plain, run-length or Huffman encoded), 3-byte
  // pixels (plain or in an RLE24 stream), or bit fields of 16 or 32-bit
  // pixels. An embedded JPEG or PNG has no bit count of its own.
  const uint16_t bits = ih.biBitCount;
  if (bits == 0 && (ih.biCompression == kBI_JPEG || ih.biCompression == kBI_PNG)) {
    return Status::kCompression;
  }
  const bool indexed = bits == 1 || bits == 2 || bits == 4 || bits == 8;
  if (!indexed && bits != 16 && bits != 24 && bits != 32) return Status::kBitCount;
  if (core && !indexed && bits != 24) return Status::kCoreBitCount;
  Coding coding = Coding::kPlain;
  const Status compression = CodingOf(ih.biCompression, bits, ih.biSize, &coding);
  if (compression != Status::kOk) return compression;
  const bool compressed = coding == Coding::kRLE8 || coding == Coding::kRLE4 ||
                          coding == Coding::kRLE24 || coding == Coding::kHuffman1D;
  const bool bitFields = coding == Coding::kBitFields || coding == Coding::kAlphaBitFields;

  // The most negative value has no 32-bit absolute value.
  constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
  if (ih.biWidth == kMin || ih.biHeight == kMin) return Status::kDimensions;
  const int32_t width = ih.biWidth < 0 ? -ih.biWidth : ih.biWidth;
  const int32_t height = ih.biHeight < 0 ? -ih.biHeight : ih.biHeight;

  int64_t stride = 0;
  uint64_t pixelBytes = 0;
  if (compressed) {
    // The stream is never decoded (an RLE24 stream is only walked), so its
    // stated size is all that is needed of it, and it must be there.
    if (ih.biSizeImage == 0) return Status::kCompressedSize;
    pixelBytes = ih.biSizeImage;
  } else {
    // Rows are addressed with 32-bit strides and the pixel array's size is a
    // 32-bit header field (biSizeImage): larger images cannot be described.
    stride = BMPRowStride(width, bits);
    if (stride > std::numeric_limits<int32_t>::max()) return Status::kTooLarge;
    pixelBytes = static_cast<uint64_t>(stride) * static_cast<uint64_t>(height);
    if (pixelBytes > std::numeric_limits<uint32_t>::max()) return Status::kTooLarge;
  }

  // Pixels that started inside the headers would overwrite them on output.
  // Bit-field masks after a 40-byte header count as part of it: three, or
  // four with alpha.
  uint64_t headerEnd = kFileHeaderBytes + uint64_t{ih.biSize};
  if (bitFields && ih.biSize == kInfoHeaderBytes) {
    headerEnd += coding == Coding::kAlphaBitFields ? 16 : 12;
  }
  if (fh.bfOffBits < headerEnd) return Status::kPixelOffset;

  // The fields past the first 40 bytes lie before bfOffBits: a head too
  // short to hold them belongs to a file too short for its pixels.
  size_t fieldsEnd = 0;
  if (bitFields) fieldsEnd = ih.biSize >= 56 || coding == Coding::kAlphaBitFields ? 56 : 52;
  if (ih.biSize == kV5HeaderBytes) fieldsEnd = kV5HeaderBytes;
  if (headSize < kFileHeaderBytes + fieldsEnd) return Status::kTruncated;

  layout->format = BMPPixelFormat::kBGR24;
  layout->colourTableOffset = 0;
  layout->colourCount = 0;
  layout->colourEntryBytes = 0;
  layout->redMask = layout->greenMask = layout->blueMask = 0;
  if (coding == Coding::kRLE24) {
    layout->format = BMPPixelFormat::kRLE24;
  } else if (bits == 16 || bits == 32) {
    layout->format = bits == 16 ? BMPPixelFormat::kMasked16 : BMPPixelFormat::kBGR32;
    if (bitFields) {
      layout->redMask = Get32(info + 40);
      layout->greenMask = Get32(info + 44);
      layout->blueMask = Get32(info + 48);
      const bool alpha = ih.biSize >= 56 || coding == Coding::kAlphaBitFields;
      const uint32_t alphaMask = alpha ? Get32(info + 52) : 0;
      Status masks = CheckMasks(layout->redMask, layout->greenMask, layout->blueMask,
                                alphaMask, bits);
      if (masks != Status::kOk) return masks;
      // 32-bit channels that are not whole bytes take the way of 16-bit ones.
      if (bits == 32 && !(IsWholeByte(layout->redMask) && IsWholeByte(layout->greenMask) &&
                          IsWholeByte(layout->blueMask))) {
        layout->format = BMPPixelFormat::kMasked32;
      }
    } else if (bits == 16) {  // 5-5-5, the top bit unused
      layout->redMask = 0x7C00;
      layout->greenMask = 0x03E0;
      layout->blueMask = 0x001F;
    } else {  // blue, green, red, unused
      layout->redMask = 0x00FF0000;
      layout->greenMask = 0x0000FF00;
      layout->blueMask = 0x000000FF;
    }
  } else if (indexed) {
    // The table is the whole entries stored between the info header and
    // the pixels, as many as biClrUsed says (as the indices can reach when
    // that is 0 or absent) or fewer: readers accept short tables, and
    // entries past what the indices reach are colours all the same. A
    // partial entry at the end is kept as it is.
    const uint32_t entryBytes = core ? 3 : 4;
    const uint64_t stored = (fh.bfOffBits - headerEnd) / entryBytes;
    if (stored == 0) return Status::kColourTable;
    const uint64_t stated = ih.biClrUsed == 0 ? uint64_t{1} << bits : ih.biClrUsed;
    layout->format = BMPPixelFormat::kIndexed;
    layout->colourTableOffset = static_cast<uint32_t>(headerEnd);
    layout->colourCount = static_cast<uint32_t>(stated < stored ? stated : stored);
    layout->colourEntryBytes = entryBytes;
  }

  // A colour profile stored after the pixels (as writers put it) is kept
  // with them, so that the header's reference to it stays true.
  const uint64_t pixelEnd = uint64_t{fh.bfOffBits} + pixelBytes;
  uint64_t keep = pixelEnd;
  if (ih.biSize == kV5HeaderBytes) {
    const uint32_t csType = Get32(info + 56);
    const uint64_t profileStart = kFileHeaderBytes + uint64_t{Get32(info + 112)};
    const uint64_t profileEnd = profileStart + Get32(info + 116);
    if ((csType == kProfileEmbedded || csType == kProfileLinked) && profileEnd > profileStart) {
      if (profileStart >= pixelEnd) {
        keep = profileEnd;
      } else if (profileEnd > fh.bfOffBits) {
        return Status::kProfile;  // the transform would rewrite part of it
      }
    }
  }
  if (fileSize < keep) return Status::kTruncated;

  layout->width = width;
  layout->height = height;
  layout->rowStride = static_cast<int32_t>(stride);
  layout->pixelBytes = static_cast<uint32_t>(pixelBytes);
  layout->outputBytes = keep;
  // The size of what the pixel array holds; for a compressed one that is
  // what was read.
  if (BMPHasSizeImage(ih.biSize)) ih.biSizeImage = layout->pixelBytes;
  return Status::kOk;
}

}  // namespace zelvane
