#include "charcoal_oracle.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "bmp.h"
#include "charcoal.h"
#include "charcoal_call.h"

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

// Every byte of the output of a 24-bit uncompressed file.
std::string CheckTwentyFourBit(const uint8_t* in, const std::vector<uint8_t>& out) {
  const uint64_t offBits = Field32(in + 10);
  const int64_t width = Magnitude(Field32(in + 18));
  const int64_t height = Magnitude(Field32(in + 22));
  const int64_t stride = (width * 24 + 31) / 32 * 4;
  if (height > 0 && static_cast<uint64_t>(stride) > out.size() / static_cast<uint64_t>(height)) {
    return Format("accepted %" PRIu64 " rows of %" PRIu64 " bytes into an output of %" PRIu64
                  " bytes", static_cast<uint64_t>(height), static_cast<uint64_t>(stride),
                  out.size());
  }
  const uint64_t pixelBytes = static_cast<uint64_t>(stride * height);
  if (out.size() != offBits + pixelBytes) {
    return Format("output is %" PRIu64 " bytes, not bfOffBits %" PRIu64 " + %" PRIu64
                  " pixel bytes", out.size(), offBits, pixelBytes);
  }
  for (uint64_t i = 0; i < offBits; ++i) {
    uint8_t expected = in[i];
    if (i >= 34 && i < 38) expected = static_cast<uint8_t>(pixelBytes >> (8 * (i - 34)));
    if (out[i] != expected) {
      return Format("header byte %" PRIu64 " is %" PRIu64 ", not %" PRIu64, i, out[i], expected);
    }
  }
  // Rows of no bytes hold nothing to check, however many a header claims.
  for (int64_t row = 0; stride > 0 && row < height; ++row) {
    const uint64_t start = offBits + static_cast<uint64_t>(row * stride);
    for (int64_t k = 0; k < stride; ++k) {
      const uint64_t at = start + static_cast<uint64_t>(k);
      uint8_t expected = in[at];
      if (k < 3 * width) {
        const uint8_t* pixel = in + start + static_cast<uint64_t>(k - k % 3);
        expected = CharcoalValue(pixel[0], pixel[1], pixel[2]);
      }
      if (out[at] != expected) {
        return Format("pixel array byte %" PRIu64 " is %" PRIu64 ", not %" PRIu64,
                      at - offBits, out[at], expected);
      }
    }
  }
  return std::string();
}

}  // namespace

MemoryOutcome CheckCharcoalMemory(const uint8_t* data, size_t size) {
  MemoryOutcome outcome;
  BMPImage image;
  outcome.status = CharcoalMemory(data, size, &image);

  if (outcome.status != Status::kOk) {
    const char* message = StatusMessage(outcome.status);
    if (image.bytes) {
      outcome.fault = std::string("refused (") + StatusText(outcome.status) +
                      ") but left an output behind";
    } else if (std::strcmp(message, "Input file is not a supported BMP.\n") != 0 &&
               std::strcmp(message, "Failed to read input file.\n") != 0) {
      outcome.fault = std::string("refused with a fault no file content can cause: ") +
                      StatusText(outcome.status);
    }
    return outcome;
  }

  if (!image.bytes) {
    outcome.fault = "succeeded without an output";
    return outcome;
  }
  if (image.byteCount > size) {
    outcome.fault = Format("output of %" PRIu64 " bytes from an input of %" PRIu64,
                           image.byteCount, size);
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
  outcome.output.assign(image.bytes.get(), image.bytes.get() + image.byteCount);

  BMPImage again;
  Status status = CharcoalMemory(outcome.output.data(), outcome.output.size(), &again);
  if (status != Status::kOk) {
    outcome.fault = std::string("the output is itself refused: ") + StatusText(status);
    return outcome;
  }
  if (again.byteCount != outcome.output.size()) {
    outcome.fault = "the output does not end with its pixel array";
    return outcome;
  }

  if (size >= kHeaderBytes && Field32(data + 14) >= kInfoHeaderBytes &&
      Field16(data + 28) == 24 && Field32(data + 30) == kBI_RGB) {
    outcome.fault = CheckTwentyFourBit(data, outcome.output);
  }
  return outcome;
}

}  // namespace fuzz
}  // namespace zelvane
