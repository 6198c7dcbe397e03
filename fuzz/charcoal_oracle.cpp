#include "charcoal_oracle.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "bmp.h"
#include "charcoal.h"
#include "charcoal_stream.h"

namespace zelvane {
namespace fuzz {
namespace {

// The file's fields are read here afresh, not through the parser, so that a
// parser fault cannot vouch for itself.
uint32_t Field32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
uint16_t Field16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
int64_t Magnitude(uint32_t field) {
  int64_t v = field >= 0x80000000u ? static_cast<int64_t>(field) - 0x100000000 : field;
  return v < 0 ? -v : v;
}

std::string Format(const char* format, uint64_t a, uint64_t b = 0, uint64_t c = 0) {
  char text[160];
  std::snprintf(text, sizeof text, format, a, b, c);
  return text;
}

// The triplets of an RLE24 stream, walked on its own: false if a record
// runs past the stream's end.
bool Rle24Triplets(const uint8_t* in, uint64_t at, uint64_t end, std::vector<uint64_t>* triplets) {
  while (at < end) {
    if (end - at < 2) return false;
    const uint8_t count = in[at], escape = in[at + 1];
    uint64_t record = 2;
    if (count > 0) {
      record = 4;
      if (end - at >= record) triplets->push_back(at + 1);
    } else if (escape == 1) {
      return true;
    } else if (escape == 2) {
      record = 4;
    } else if (escape > 2) {
      record = 2 + 3 * uint64_t{escape} + (escape & 1);
      for (uint64_t k = 0; k < escape && end - at >= record; ++k) triplets->push_back(at + 2 + 3 * k);
    }
    if (end - at < record) return false;
    at += record;
  }
  return true;
}

// The output a file must give, worked out from its own bytes, for the
// layouts whose every byte is easy to tell: 3 and 4-byte pixels without bit
// fields (after a header of 16 bytes or more, or 3-byte pixels after a
// 12-byte one), colour tables with plain, run-length or Huffman encoded
// indices, and RLE24 streams. Every stored colour becomes its charcoal;
// every other byte stays, but biSizeImage (where the header has it), which
// becomes the size of the pixel array. Sets *known to false for the other
// layouts (16-bit pixels, bit fields).
std::string CheckBytes(const uint8_t* in, size_t size, const std::vector<uint8_t>& out,
                       bool* known) {
  *known = false;
  const uint32_t infoSize = Field32(in + 14);
  const bool core = infoSize == 12;
  // A header shorter than 40 bytes holds the fields that fit in it.
  const uint64_t headerEnd = kFileHeaderBytes + uint64_t{infoSize};
  auto field = [&](uint64_t at) { return at + 4 <= headerEnd ? Field32(in + at) : 0; };
  if (!core && (infoSize < 16 || size < headerEnd || size < kFileHeaderBytes + 16)) {
    return std::string();
  }
  if (core && size < kFileHeaderBytes + 12) return std::string();
  const uint8_t* info = in + kFileHeaderBytes;
  const uint64_t offBits = Field32(in + 10);
  const int64_t width = core ? Field16(info + 4) : Magnitude(Field32(info + 4));
  const int64_t height = core ? Field16(info + 6) : Magnitude(Field32(info + 8));
  const uint16_t bits = core ? Field16(info + 10) : Field16(info + 14);
  const uint32_t compression = core ? kBI_RGB : field(kFileHeaderBytes + 16);
  const bool indexed = bits == 1 || bits == 2 || bits == 4 || bits == 8;
  const bool rle = compression == 1 || compression == 2;
  const bool huffman = compression == 3 && bits == 1;
  const bool rle24 = compression == 4 && bits == 24;
  if (!(compression == kBI_RGB && (bits == 24 || bits == 32 || indexed)) && !(rle && indexed) &&
      !huffman && !rle24) {
    return std::string();
  }
  *known = true;

  uint64_t pixelBytes = 0;
  int64_t stride = 0;
  if (rle || huffman || rle24) {
    pixelBytes = field(kFileHeaderBytes + 20);
  } else {
    stride = (width * bits + 31) / 32 * 4;
    if (height > 0 && static_cast<uint64_t>(stride) > out.size() / static_cast<uint64_t>(height)) {
      return Format("accepted %" PRIu64 " rows of %" PRIu64 " bytes into an output of %" PRIu64
                    " bytes", static_cast<uint64_t>(height), static_cast<uint64_t>(stride),
                    out.size());
    }
    pixelBytes = static_cast<uint64_t>(stride * height);
  }
  const uint64_t pixelEnd = offBits + pixelBytes;
  // Only a 124-byte header can place a colour profile after the pixels.
  if (infoSize == 124 ? out.size() < pixelEnd : out.size() != pixelEnd) {
    return Format("output is %" PRIu64 " bytes, but its pixel array ends at %" PRIu64,
                  out.size(), pixelEnd);
  }

  std::vector<uint8_t> expected(in, in + out.size());
  if (infoSize >= 24 && !(rle || huffman || rle24)) {
    for (int i = 0; i < 4; ++i) expected[34 + i] = static_cast<uint8_t>(pixelBytes >> (8 * i));
  }
  if (indexed) {
    // The whole entries before the pixels, at most as many as stated.
    const uint32_t used = core ? 0 : field(kFileHeaderBytes + 32);
    const uint64_t stated = used == 0 ? uint64_t{1} << bits : used;
    const uint64_t entryBytes = core ? 3 : 4;
    const uint64_t table = headerEnd;
    const uint64_t stored = offBits > table ? (offBits - table) / entryBytes : 0;
    if (stored == 0) return "accepted an indexed file without a whole colour-table entry";
    const uint64_t count = stated < stored ? stated : stored;
    for (uint64_t entry = 0; entry < count; ++entry) {
      uint8_t* colour = expected.data() + table + entry * entryBytes;
      colour[0] = colour[1] = colour[2] = CharcoalValue(colour[0], colour[1], colour[2]);
    }
  } else if (rle24) {
    std::vector<uint64_t> triplets;
    if (!Rle24Triplets(in, offBits, pixelEnd, &triplets)) {
      return "accepted an RLE24 stream whose last record runs past its size";
    }
    for (uint64_t at : triplets) {
      uint8_t* p = expected.data() + at;
      p[0] = p[1] = p[2] = CharcoalValue(p[0], p[1], p[2]);
    }
  } else {
    const int64_t pixel = bits / 8;
    // Rows of no bytes hold nothing to change, however many a header claims.
    for (int64_t row = 0; stride > 0 && row < height; ++row) {
      uint8_t* p = expected.data() + offBits + static_cast<uint64_t>(row * stride);
      for (int64_t x = 0; x < width; ++x, p += pixel) p[0] = p[1] = p[2] = CharcoalValue(p[0], p[1], p[2]);
    }
  }
  for (size_t i = 0; i < out.size(); ++i) {
    if (out[i] != expected[i]) {
      return Format("output byte %" PRIu64 " is %" PRIu64 ", not %" PRIu64, i, out[i], expected[i]);
    }
  }
  return std::string();
}

}  // namespace

StreamShape ShapeFromLastBytes(const uint8_t* data, size_t size) {
  StreamShape shape;
  if (size < 2) return shape;
  shape.chunkBytes = kMinStreamChunk + data[size - 1];
  // A seed of 0 would mean whole reads.
  shape.shortReads = data[size - 2] == 0 ? 0 : data[size - 2] * 2654435761u | 1u;
  if (data[size - 2] & 0x80) shape.writerThread = WriterThread::kAlways;
  return shape;
}

MemoryOutcome CheckCharcoalMemory(const uint8_t* data, size_t size, StreamShape shape) {
  MemoryOutcome outcome;
  BMPLayout layout;
  outcome.status = CharcoalMemory(data, size, &outcome.output, &layout, shape);

  if (shape.chunkBytes != kStreamChunkBytes || shape.shortReads != 0 ||
      shape.writerThread != WriterThread::kForLargeFiles) {
    // However the stream is cut, the outcome is the same.
    std::vector<uint8_t> whole;
    const Status status = CharcoalMemory(data, size, &whole);
    if (status != outcome.status) {
      outcome.fault = Format("a stream cut into chunks of %" PRIu64 " bytes (short reads %" PRIu64
                             ") gives another outcome than whole reads",
                             shape.chunkBytes, shape.shortReads);
      return outcome;
    }
    if (whole != outcome.output) {
      outcome.fault = Format("a stream cut into chunks of %" PRIu64 " bytes (short reads %" PRIu64
                             ") gives other bytes than whole reads",
                             shape.chunkBytes, shape.shortReads);
      return outcome;
    }
  }

  if (outcome.status != Status::kOk) {
    const char* message = StatusMessage(outcome.status);
    if (!outcome.output.empty()) {
      outcome.fault = std::string("refused (") + StatusText(outcome.status) +
                      ") but left an output behind";
    } else if (std::strcmp(message, "Input file is not a supported BMP.\n") != 0 &&
               std::strcmp(message, "Failed to read input file.\n") != 0) {
      outcome.fault = std::string("refused with a fault no file content can cause: ") +
                      StatusText(outcome.status);
    }
    return outcome;
  }

  if (outcome.output.size() != layout.outputBytes) {
    outcome.fault = Format("output of %" PRIu64 " bytes where the layout says %" PRIu64,
                           outcome.output.size(), layout.outputBytes);
    return outcome;
  }
  if (outcome.output.size() > size) {
    outcome.fault = Format("output of %" PRIu64 " bytes from an input of %" PRIu64,
                           outcome.output.size(), size);
    return outcome;
  }
  // Whatever the header's kind, its size leads it; pixels that started
  // inside it would overwrite it.
  if (size < kFileHeaderBytes + 4 || data[0] != 'B' || data[1] != 'M') {
    outcome.fault = "accepted a file without the BM signature and a header size";
    return outcome;
  }
  if (Field32(data + 10) < kFileHeaderBytes + uint64_t{Field32(data + 14)}) {
    outcome.fault = "accepted pixels that start inside the headers";
    return outcome;
  }

  std::vector<uint8_t> again;
  BMPLayout againLayout;
  Status status = CharcoalMemory(outcome.output.data(), outcome.output.size(), &again, &againLayout);
  if (status != Status::kOk) {
    outcome.fault = std::string("the output is itself refused: ") + StatusText(status);
    return outcome;
  }
  if (again.size() != outcome.output.size()) {
    outcome.fault = "the output does not end with its pixel array";
    return outcome;
  }

  bool known = false;
  outcome.fault = CheckBytes(data, size, outcome.output, &known);
  if (outcome.fault.empty() && !known) {
    // At least the picture and its layout survive.
    if (againLayout.width != layout.width || againLayout.height != layout.height ||
        againLayout.format != layout.format || againLayout.pixelBytes != layout.pixelBytes) {
      outcome.fault = "the output reads back as another picture";
    }
  }
  return outcome;
}

}  // namespace fuzz
}  // namespace zelvane
