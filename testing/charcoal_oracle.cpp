#include "testing/pipeline_over_memory.h"
#include "testing/charcoal_oracle.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "lib/format/bmp.h"
#include "lib/kernels/charcoal.h"
#include "lib/pipeline/charcoal_stream.h"
#include "testing/bmp_layout.h"
#include "testing/expected_charcoal.h"
#include "testing/messages.h"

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

uint8_t Formula(uint8_t blue, uint8_t green, uint8_t red) {
  return CharcoalValue(blue, green, red);
}

// The output a file must give, byte for byte, in any layout the library
// accepts: the tests' expected model (testing/expected_charcoal.h), worked
// out from the file's own bytes. The sizes are checked first, here, so that
// the model only ever reads a file whose pixel array the library vouched
// for.
std::string CheckBytes(const uint8_t* in, size_t size, const std::vector<uint8_t>& out) {
  const uint32_t infoSize = Field32(in + 14);
  const bool core = infoSize == 12;
  // A header shorter than 40 bytes holds the fields that fit in it.
  const uint64_t headerEnd = kFileHeaderBytes + uint64_t{infoSize};
  auto field = [&](uint64_t at) { return at + 4 <= headerEnd ? Field32(in + at) : 0; };
  if (core ? size < kFileHeaderBytes + 12
           : infoSize < 16 || size < headerEnd || size < kFileHeaderBytes + 16) {
    return "accepted a file too short for its info header";
  }
  const uint8_t* info = in + kFileHeaderBytes;
  const uint64_t offBits = Field32(in + 10);
  const int64_t width = core ? Field16(info + 4) : Magnitude(Field32(info + 4));
  const int64_t height = core ? Field16(info + 6) : Magnitude(Field32(info + 8));
  const uint16_t bits = core ? Field16(info + 10) : Field16(info + 14);
  const uint32_t compression = core ? kBI_RGB : field(kFileHeaderBytes + 16);
  const bool indexed = bits == 1 || bits == 2 || bits == 4 || bits == 8;
  const bool rle24 = compression == 4 && bits == 24;
  const bool compressed = compression == 1 || compression == 2 || rle24 ||
                          (compression == 3 && bits == 1);

  uint64_t pixelBytes = 0;
  bool sizeStated = true;
  if (compressed) {
    pixelBytes = field(kFileHeaderBytes + 20);
    if (pixelBytes == 0) {
      // None stated: the stream runs to the input's end (or, before it, a
      // profile); an RLE stream ends sooner at its end-of-bitmap record,
      // a Huffman one at a shorter bfSize past the pixels' offset.
      sizeStated = false;
      uint64_t end = size;
      const uint64_t fileSize = Field32(in + 2);
      const bool rle = compression == 1 || compression == 2 || rle24;
      if (!rle && fileSize > offBits && fileSize < end) end = fileSize;
      if (end <= offBits) return "accepted a compressed stream of no bytes";
      if (rle && infoSize != 124) {
        end = zvtest::detail::RleEnd(in, static_cast<size_t>(offBits), static_cast<size_t>(end),
                                     bits);
      }
      pixelBytes = end - offBits;
    }
  } else {
    const int64_t stride = (width * bits + 31) / 32 * 4;
    if (height > 0 && static_cast<uint64_t>(stride) > out.size() / static_cast<uint64_t>(height)) {
      return Format("accepted %" PRIu64 " rows of %" PRIu64 " bytes into an output of %" PRIu64
                    " bytes",
                    static_cast<uint64_t>(height), static_cast<uint64_t>(stride), out.size());
    }
    pixelBytes = static_cast<uint64_t>(stride * height);
  }
  const uint64_t pixelEnd = offBits + pixelBytes;
  // Only a 124-byte header can place a colour profile after the pixels.
  if (infoSize == 124 ? out.size() < pixelEnd && sizeStated : out.size() != pixelEnd) {
    return Format("output is %" PRIu64 " bytes, but its pixel array ends at %" PRIu64, out.size(),
                  pixelEnd);
  }
  if (indexed && (offBits <= headerEnd || (offBits - headerEnd) / (core ? 3 : 4) == 0)) {
    return "accepted an indexed file without a whole colour-table entry";
  }

  // The model finds on its own where the output ends (bytes after the
  // pixel array but a profile are dropped) and what bfSize it then has.
  const std::vector<uint8_t> expected =
      zvtest::ExpectedCharcoalBytes(std::vector<uint8_t>(in, in + size), Formula);
  if (expected.empty()) {
    return rle24 ? "accepted an RLE24 stream whose last record runs past its size"
                 : "accepted a file the expected model cannot read";
  }
  if (expected.size() != out.size()) {
    return Format("output is %" PRIu64 " bytes, the model's %" PRIu64, out.size(), expected.size());
  }
  for (size_t i = 0; i < out.size(); ++i) {
    if (out[i] != expected[i]) {
      return Format("output byte %" PRIu64 " is %" PRIu64 ", not %" PRIu64, i, out[i], expected[i]);
    }
  }
  return std::string();
}

}  // namespace

CallOptions ShapeFromLastBytes(const uint8_t* data, size_t size) {
  CallOptions shape;
  if (size < 2) return shape;
  shape.chunkBytes = kMinStreamChunk + data[size - 1];
  // A seed of 0 would mean whole reads.
  shape.shortReads = data[size - 2] == 0 ? 0 : data[size - 2] * 2654435761u | 1u;
  if (data[size - 2] & 0x80) shape.writerThread = WriterThread::kAlways;
  if (data[size - 2] & 0x40) shape.threads = 2 + (data[size - 2] & 0x03);
  return shape;
}

PublicCase PublicCaseFromLastBytes(const uint8_t* data, size_t size) {
  PublicCase c;
  c.shape = ShapeFromLastBytes(data, size);
  if (size < 3) return c;
  c.entry = static_cast<Entry>(data[size - 3] % 5);
  for (size_t i = 0; i < sizeof c.choice && i + 4 <= size; ++i) c.choice[i] = data[size - 4 - i];
  return c;
}

MemoryOutcome CheckCharcoalMemory(const uint8_t* data, size_t size, CallOptions shape) {
  MemoryOutcome outcome;
  BMPLayout layout;
  outcome.status = PipelineOverMemory(data, size, &outcome.output, &layout, shape);

  if (shape.chunkBytes != kStreamChunkBytes || shape.shortReads != 0 ||
      shape.writerThread != WriterThread::kForLargeFiles || shape.threads != 0) {
    // However the stream is cut, the outcome is the same.
    std::vector<uint8_t> whole;
    const Status status = PipelineOverMemory(data, size, &whole);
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
      outcome.fault =
          std::string("refused (") + StatusText(outcome.status) + ") but left an output behind";
    } else if (std::strcmp(message, zvtest::kUnsupported) != 0 &&
               std::strcmp(message, zvtest::kReadInput) != 0) {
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
  Status status =
      PipelineOverMemory(outcome.output.data(), outcome.output.size(), &again, &againLayout);
  if (status != Status::kOk) {
    outcome.fault = std::string("the output is itself refused: ") + StatusText(status);
    return outcome;
  }
  if (again.size() != outcome.output.size()) {
    outcome.fault = "the output does not end with its pixel array";
    return outcome;
  }

  if (againLayout.width != layout.width || againLayout.height != layout.height ||
      againLayout.format != layout.format || againLayout.pixelBytes != layout.pixelBytes) {
    outcome.fault = "the output reads back as another picture";
    return outcome;
  }
  outcome.fault = CheckBytes(data, size, outcome.output);
  return outcome;
}

}  // namespace fuzz
}  // namespace zelvane

namespace zvtest {

std::vector<uint8_t> Charcoal(const std::vector<uint8_t>& input, zelvane::Status* status) {
  zelvane::fuzz::MemoryOutcome outcome =
      zelvane::fuzz::CheckCharcoalMemory(input.data(), input.size());
  if (!outcome.fault.empty()) throw std::logic_error("the oracle: " + outcome.fault);
  if (status) *status = outcome.status;
  return outcome.output;
}

}  // namespace zvtest
