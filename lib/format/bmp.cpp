#include "lib/format/bmp.h"

#include <cstdint>
#include <cstring>
#include <limits>

namespace zelvane {
namespace {

uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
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

constexpr uint16_t kBMPSignature = 0x4D42;  // "BM"
constexpr size_t kInfoHeaderBytes = 40;
// The OS/2 (and Windows 2) BITMAPCOREHEADER: 16-bit unsigned width and
// height, planes, bit count; no compression, 3-byte colour-table entries.
constexpr size_t kCoreHeaderBytes = 12;

// The compression methods besides kBI_RGB. Compression 3 and 4 each name
// two methods: 3 is bit fields at 16 and 32 bits and OS/2 Huffman 1D at 1
// bit; 4 is OS/2 RLE24 at 24 bits and an embedded JPEG, at 0 bits or, as
// some writers put it, 24. A V4 or V5 header is Windows's alone, so 4 is
// JPEG there; a header of 40, 52 or 56 bytes may be either, and the
// stream's first bytes decide.
constexpr uint32_t kBI_RLE8 = 1;
constexpr uint32_t kBI_RLE4 = 2;
constexpr uint32_t kBI_BITFIELDS = 3;
constexpr uint32_t kBI_RLE24 = 4;
constexpr uint32_t kBI_JPEG = kBI_RLE24;
constexpr uint32_t kBI_PNG = 5;
constexpr uint32_t kBI_ALPHABITFIELDS = 6;

// Where the fields read lie: the file header's from its start, the info
// header's from the start of the info header. Names follow the format's.
constexpr size_t kBfType = 0;
constexpr size_t kBfSize = 2;
constexpr size_t kBfOffBits = 10;
constexpr size_t kBiSize = 0;  // in every info header
// The 12-byte BITMAPCOREHEADER's 16-bit fields.
constexpr size_t kBcWidth = 4;
constexpr size_t kBcHeight = 6;
constexpr size_t kBcBitCount = 10;
// The 40-byte BITMAPINFOHEADER's, which an OS/2 2.x header shares as far
// as it goes (kBiSizeImage is in bmp.h).
constexpr size_t kBiWidth = 4;
constexpr size_t kBiHeight = 8;
constexpr size_t kBiBitCount = 14;
constexpr size_t kBiCompression = 16;
constexpr size_t kBiClrUsed = 32;
// The bit-field masks: right after a 40-byte header, or the first fields
// past its 40 bytes in a larger one (the alpha mask from 56 bytes on).
constexpr size_t kRedMask = 40;
constexpr size_t kGreenMask = 44;
constexpr size_t kBlueMask = 48;
constexpr size_t kAlphaMask = 52;
constexpr size_t kV4CSType = 56;
// The profile's place, counted from the info header's start, and its size.
constexpr size_t kV5ProfileData = 112;
constexpr size_t kV5ProfileSize = 116;

// Colour-space types of a BITMAPV5HEADER whose profile is stored in the file.
constexpr uint32_t kProfileEmbedded = 0x4D424544;  // "MBED"
constexpr uint32_t kProfileLinked = 0x4C494E4B;    // "LINK"

// The info headers Windows defines, the only ones that describe bit fields.
// Every other size from 16 bytes up is an OS/2 2.x header (or one read as a
// 40-byte header followed by bytes that are kept).
bool IsWindowsInfoHeader(uint32_t size) {
  return size == 40 || size == 52 || size == 56 || size == 108 || size == 124;
}

// The sizes no OS/2 2.x header has (those stop at 64 bytes).
bool IsOnlyWindowsInfoHeader(uint32_t size) { return size == 108 || size == 124; }

bool IsContiguous(uint32_t mask) {
  const uint32_t lowest = mask & (~mask + 1);
  return mask != 0 && ((mask + lowest) & mask) == 0;  // wraps to 0 for a top run
}

bool IsIndexed(uint16_t bits) { return bits == 1 || bits == 2 || bits == 4 || bits == 8; }

bool IsWholeByte(uint32_t mask) {
  return mask == 0xFFu || mask == 0xFF00u || mask == 0xFF0000u || mask == 0xFF000000u;
}

// Bit-field masks the transform can take: each colour channel one run of
// bits inside the pixel, of any width, and no two channels (nor the alpha
// mask, when there is one) sharing a bit.
Status CheckMasks(uint32_t red, uint32_t green, uint32_t blue, uint32_t alpha, uint16_t bitCount) {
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
    case kBI_RLE8:
      *coding = Coding::kRLE8;
      return bits == 8 ? Status::kOk : Status::kCompressionBitCount;
    case kBI_RLE4:
      *coding = Coding::kRLE4;
      return bits == 4 ? Status::kOk : Status::kCompressionBitCount;
    case kBI_BITFIELDS:  // or OS/2 Huffman 1D, at 1 bit
      if (bits == 1) {
        *coding = Coding::kHuffman1D;
        return Status::kOk;
      }
      if (!masked) return Status::kCompressionBitCount;
      *coding = Coding::kBitFields;
      return IsWindowsInfoHeader(infoSize) ? Status::kOk : Status::kCompression;
    case kBI_RLE24:  // or kBI_JPEG: at 0 bits refused before
      *coding = Coding::kRLE24;
      if (bits != 24) return Status::kCompressionBitCount;
      return IsOnlyWindowsInfoHeader(infoSize) ? Status::kCompression : Status::kOk;
    case kBI_ALPHABITFIELDS:
      if (!masked) return Status::kCompressionBitCount;
      *coding = Coding::kAlphaBitFields;
      // Four masks after a 40-byte header, or the four inside a larger one.
      return IsWindowsInfoHeader(infoSize) && infoSize != 52 ? Status::kOk : Status::kCompression;
    default: return Status::kCompression;
  }
}

// The header fields the layout depends on, as stored. An OS/2 2.x header
// shorter than 40 bytes leaves the fields it lacks 0; a 12-byte one has no
// compression (BI_RGB) and no colour count.
struct Headers {
  uint32_t fileSize = 0;  // bfSize
  uint32_t offBits = 0;   // bfOffBits
  uint32_t size = 0;      // biSize
  bool core = false;      // a 12-byte header
  int32_t width = 0;
  int32_t height = 0;
  uint16_t bitCount = 0;
  uint32_t compression = kBI_RGB;
  uint32_t sizeImage = 0;
  uint32_t clrUsed = 0;
};

// The file header and the info header up to its first 40 bytes.
Status ReadHeaders(const uint8_t* head, size_t headSize, Headers* h) {
  if (headSize < kFileHeaderBytes + 4) return Status::kTruncated;
  if (Get16(head + kBfType) != kBMPSignature) return Status::kNotBMP;
  h->fileSize = Get32(head + kBfSize);
  h->offBits = Get32(head + kBfOffBits);

  const uint8_t* info = head + kFileHeaderBytes;
  h->size = Get32(info + kBiSize);
  h->core = h->size == kCoreHeaderBytes;
  // An OS/2 2.x header may stop after any of the 40-byte header's fields
  // from the bit count on.
  constexpr uint32_t kShortestHeader = kBiBitCount + 2;
  if (!h->core && h->size < kShortestHeader) return Status::kHeaderSize;
  if (!h->core && h->size < kInfoHeaderBytes && h->size % 4 != 0) return Status::kHeaderField;
  const size_t read = h->core                      ? kCoreHeaderBytes
                      : h->size < kInfoHeaderBytes ? h->size
                                                   : kInfoHeaderBytes;
  if (headSize < kFileHeaderBytes + read) return Status::kTruncated;
  if (h->core) {  // unsigned 16-bit: always bottom-up
    h->width = Get16(info + kBcWidth);
    h->height = Get16(info + kBcHeight);
    h->bitCount = Get16(info + kBcBitCount);
    return Status::kOk;
  }
  h->width = GetSigned32(info + kBiWidth);
  h->height = GetSigned32(info + kBiHeight);
  h->bitCount = Get16(info + kBiBitCount);
  if (read >= kBiCompression + 4) h->compression = Get32(info + kBiCompression);
  if (read >= kBiSizeImage + 4) h->sizeImage = Get32(info + kBiSizeImage);
  if (read >= kBiClrUsed + 4) h->clrUsed = Get32(info + kBiClrUsed);
  return Status::kOk;
}

// The bit count and the compression must describe colours the effect can
// find: table indices (plain, run-length or Huffman encoded), 3-byte
// pixels (plain or in an RLE24 stream), or bit fields of 16 or 32-bit
// pixels. An embedded JPEG or PNG has no bit count of its own.
Status CheckCoding(const Headers& h, Coding* coding) {
  const uint16_t bits = h.bitCount;
  if (bits == 0 && (h.compression == kBI_JPEG || h.compression == kBI_PNG)) {
    return Status::kCompression;
  }
  const bool indexed = IsIndexed(bits);
  // 64-bit pixels (16 bits a channel) are a real layout, if uncompressed.
  if (bits == 64 && h.compression == kBI_RGB) return Status::kBitCountUnsupported;
  if (!indexed && bits != 16 && bits != 24 && bits != 32) return Status::kBitCount;
  if (h.core && !indexed && bits != 24) return Status::kCoreBitCount;
  return CodingOf(h.compression, bits, h.size, coding);
}

bool IsCompressed(Coding coding) {
  return coding == Coding::kRLE8 || coding == Coding::kRLE4 || coding == Coding::kRLE24 ||
         coding == Coding::kHuffman1D;
}

BMPStream StreamOf(Coding coding) {
  switch (coding) {
    case Coding::kRLE8: return BMPStream::kRLE8;
    case Coding::kRLE4: return BMPStream::kRLE4;
    case Coding::kRLE24: return BMPStream::kRLE24;
    case Coding::kHuffman1D: return BMPStream::kHuffman1D;
    default: return BMPStream::kNone;
  }
}

bool HasBitFields(Coding coding) {
  return coding == Coding::kBitFields || coding == Coding::kAlphaBitFields;
}

// The picture's dimensions and the size of its pixel array.
Status MeasurePixels(const Headers& h, Coding coding, BMPLayout* layout) {
  // The most negative value has no 32-bit absolute value.
  constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
  if (h.width == kMin || h.height == kMin) return Status::kDimensions;
  const int32_t width = h.width < 0 ? -h.width : h.width;
  const int32_t height = h.height < 0 ? -h.height : h.height;

  int64_t stride = 0;
  uint64_t pixelBytes = 0;
  if (IsCompressed(coding)) {
    // The stream is never decoded (an RLE24 stream is only walked), so its
    // size is all that is needed of it: the stated one, or where none is
    // stated, what MeasureUnstatedStream finds.
    pixelBytes = h.sizeImage;
  } else {
    // Rows are addressed with 32-bit strides and the pixel array's size is a
    // 32-bit header field (biSizeImage): larger images cannot be described.
    stride = BMPRowStride(width, h.bitCount);
    if (stride > std::numeric_limits<int32_t>::max()) return Status::kTooLarge;
    pixelBytes = static_cast<uint64_t>(stride) * static_cast<uint64_t>(height);
    if (pixelBytes > std::numeric_limits<uint32_t>::max()) return Status::kTooLarge;
  }
  layout->stream = StreamOf(coding);
  layout->width = width;
  layout->height = height;
  layout->rowStride = static_cast<int32_t>(stride);
  layout->pixelBytes = static_cast<uint32_t>(pixelBytes);
  return Status::kOk;
}

// Where the headers end: pixels that started inside them would overwrite
// them on output. Bit-field masks after a 40-byte header count as part of
// it: three, or four with alpha.
Status LocateHeadersEnd(const Headers& h, Coding coding, uint64_t* headerEnd) {
  *headerEnd = kFileHeaderBytes + uint64_t{h.size};
  if (HasBitFields(coding) && h.size == kInfoHeaderBytes) {
    *headerEnd += (coding == Coding::kAlphaBitFields ? kAlphaMask : kBlueMask) + 4 - kRedMask;
  }
  return h.offBits < *headerEnd ? Status::kPixelOffset : Status::kOk;
}

// The fields past the first 40 bytes lie before bfOffBits: a head too short
// to hold the ones the layout needs belongs to a file too short for its
// pixels.
Status CheckHeadHoldsFields(const Headers& h, Coding coding, size_t headSize) {
  size_t fieldsEnd = 0;
  if (HasBitFields(coding)) {
    fieldsEnd = h.size >= kAlphaMask + 4 || coding == Coding::kAlphaBitFields ? kAlphaMask + 4
                                                                              : kBlueMask + 4;
  }
  if (h.size == kV5HeaderBytes) fieldsEnd = kV5HeaderBytes;
  return headSize < kFileHeaderBytes + fieldsEnd ? Status::kTruncated : Status::kOk;
}

// Where the colours the effect rewrites are: the pixels themselves (3-byte,
// whole-byte or bit-field channels), an RLE24 stream, or the colour table.
Status LocateColours(const uint8_t* info, const Headers& h, Coding coding, uint64_t headerEnd,
                     BMPLayout* layout) {
  const uint16_t bits = h.bitCount;
  layout->format = BMPPixelFormat::kBGR24;
  if (coding == Coding::kRLE24) {
    layout->format = BMPPixelFormat::kRLE24;
  } else if (bits == 16 || bits == 32) {
    layout->format = bits == 16 ? BMPPixelFormat::kMasked16 : BMPPixelFormat::kBGR32;
    if (HasBitFields(coding)) {
      layout->redMask = Get32(info + kRedMask);
      layout->greenMask = Get32(info + kGreenMask);
      layout->blueMask = Get32(info + kBlueMask);
      const bool alpha = h.size >= kAlphaMask + 4 || coding == Coding::kAlphaBitFields;
      const uint32_t alphaMask = alpha ? Get32(info + kAlphaMask) : 0;
      Status masks =
          CheckMasks(layout->redMask, layout->greenMask, layout->blueMask, alphaMask, bits);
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
  } else if (IsIndexed(bits)) {
    // The table is the whole entries stored between the info header and
    // the pixels, as many as biClrUsed says (as the indices can reach when
    // that is 0 or absent) or fewer: readers accept short tables, and
    // entries past what the indices reach are colours all the same. A
    // partial entry at the end is kept as it is.
    const uint32_t entryBytes = h.core ? 3 : 4;
    const uint64_t stored = (h.offBits - headerEnd) / entryBytes;
    if (stored == 0) return Status::kColourTable;
    const uint64_t stated = h.clrUsed == 0 ? uint64_t{1} << bits : h.clrUsed;
    layout->format = BMPPixelFormat::kIndexed;
    layout->colourTableOffset = static_cast<uint32_t>(headerEnd);
    layout->colourCount = static_cast<uint32_t>(stated < stored ? stated : stored);
    layout->colourEntryBytes = entryBytes;
  }
  return Status::kOk;
}

// The colour profile (if the header links or embeds one) and where it is.
struct Profile {
  bool present = false;
  uint64_t start = 0, end = 0;
};
Profile ProfileOf(const uint8_t* info, const Headers& h) {
  Profile p;
  if (h.size != kV5HeaderBytes) return p;
  const uint32_t csType = Get32(info + kV4CSType);
  p.start = kFileHeaderBytes + uint64_t{Get32(info + kV5ProfileData)};
  p.end = p.start + Get32(info + kV5ProfileSize);
  p.present = (csType == kProfileEmbedded || csType == kProfileLinked) && p.end > p.start;
  return p;
}

// A compressed stream of no stated size (biSizeImage 0, as some writers
// leave it, or a header too short to hold it) runs, as readers take it, to
// the end of the file and never into a profile stored after it. An RLE
// stream ends itself, at its end-of-picture record, which a walk finds
// (walkToEnd); writers that leave the size out are known to put a bfSize
// inside the stream, so bfSize bounds only a Huffman 1D stream, which has
// no such record. On a stream of unknown length nothing else bounds it.
Status MeasureUnstatedStream(const uint8_t* info, const Headers& h, Coding coding,
                             uint64_t fileSize, BMPLayout* layout) {
  if (!IsCompressed(coding) || h.sizeImage != 0) return Status::kOk;
  const uint64_t offBits = h.offBits;
  const bool known = fileSize != kUnknownSize;
  const bool ends = coding != Coding::kHuffman1D;
  // The stream's size is a 32-bit count, as biSizeImage is: a file longer
  // than that past bfOffBits holds the longest stream it could state, and
  // the rest is dropped as after any picture, not counted modulo 2^32.
  const uint64_t longest = offBits + std::numeric_limits<uint32_t>::max();
  uint64_t end = known && fileSize < longest ? fileSize : longest;
  if (!ends && h.fileSize > offBits && h.fileSize < end) end = h.fileSize;
  const Profile profile = ProfileOf(info, h);
  if (profile.present && profile.start > offBits && profile.start < end) end = profile.start;
  if (end <= offBits) return Status::kCompressedSize;  // not a byte of it
  layout->pixelBytes = static_cast<uint32_t>(end - offBits);
  layout->streamToEnd = !known;
  layout->walkToEnd = ends;
  return Status::kOk;
}

// A profile that starts at or before the pixels and runs into them overlaps
// them however long they are: known from the headers alone, so it is found
// before anything that needs the file's length (an unstated stream that a
// file is too short for), and a file and a pipe give the same reason.
Status CheckProfileClearsPixelStart(const uint8_t* info, const Headers& h) {
  const Profile p = ProfileOf(info, h);
  return p.present && p.start <= h.offBits && p.end > h.offBits ? Status::kProfile : Status::kOk;
}

// A colour profile stored after the pixels (as writers put it) is kept
// with them, so that the header's reference to it stays true: *keep is
// where the output ends.
Status LocateProfile(const uint8_t* info, const Headers& h, uint32_t pixelBytes, uint64_t* keep) {
  const uint64_t pixelEnd = uint64_t{h.offBits} + pixelBytes;
  *keep = pixelEnd;
  const Profile p = ProfileOf(info, h);
  if (p.present) {
    if (p.start >= pixelEnd) {
      *keep = p.end;
    } else if (p.end > h.offBits) {
      return Status::kProfile;  // the transform would rewrite part of it
    }
  }
  return Status::kOk;
}

}  // namespace

bool BMPStreamIsEmbeddedImage(const uint8_t* stream, size_t size) {
  static const uint8_t kJPEG[] = {0xFF, 0xD8, 0xFF};  // start of image, then a marker
  static const uint8_t kPNG[kEmbeddedSignatureBytes] = {0x89, 'P',  'N',  'G',
                                                        '\r', '\n', 0x1A, '\n'};
  return (size >= sizeof kJPEG && std::memcmp(stream, kJPEG, sizeof kJPEG) == 0) ||
         (size >= sizeof kPNG && std::memcmp(stream, kPNG, sizeof kPNG) == 0);
}

void BMPEndStreamAt(BMPLayout* layout, uint32_t pixelBytes) {
  const uint64_t pixelEnd = uint64_t{layout->pixelOffset} + layout->pixelBytes;
  if (layout->outputBytes == pixelEnd)
    layout->outputBytes = layout->pixelOffset + uint64_t{pixelBytes};
  layout->pixelBytes = pixelBytes;
  layout->walkToEnd = false;
}

int64_t BMPRowStride(int64_t width, int64_t bitCount) { return ((width * bitCount + 31) / 32) * 4; }

Status BMPParseHeaders(const uint8_t* head, size_t headSize, uint64_t fileSize, BMPLayout* layout) {
  *layout = BMPLayout{};
  Headers h;
  Coding coding = Coding::kPlain;
  uint64_t headerEnd = 0;
  uint64_t keep = 0;
  Status status = Status::kOk;
  auto step = [&status](Status s) { return (status = s) == Status::kOk; };
  const uint8_t* info = head + kFileHeaderBytes;
  if (!(step(ReadHeaders(head, headSize, &h)) && step(CheckCoding(h, &coding)) &&
        step(MeasurePixels(h, coding, layout)) && step(LocateHeadersEnd(h, coding, &headerEnd)) &&
        step(CheckHeadHoldsFields(h, coding, headSize)) &&
        step(LocateColours(info, h, coding, headerEnd, layout)) &&
        step(CheckProfileClearsPixelStart(info, h)) &&
        step(MeasureUnstatedStream(info, h, coding, fileSize, layout)) &&
        step(LocateProfile(info, h, layout->pixelBytes, &keep)))) {
    return status;
  }
  // A stream running to its end has only a bound yet, which it may not reach.
  if (fileSize < keep && !layout->streamToEnd) return Status::kTruncated;
  layout->mayBeEmbeddedImage = coding == Coding::kRLE24 && IsWindowsInfoHeader(h.size);
  layout->fileSize = h.fileSize;
  layout->pixelOffset = h.offBits;
  layout->infoSize = h.size;
  layout->outputBytes = keep;
  return Status::kOk;
}

}  // namespace zelvane
