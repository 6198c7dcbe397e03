// The public calls judged by the oracle: each is held to what the pipeline
// over memory made of the same bytes (itself judged by the expected model),
// or, for decoded pixels, to the formula the model applies to every colour.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <vector>

#include "lib/kernels/charcoal.h"
#include "lib/pipeline/charcoal_stream.h"
#include "lib/format/status.h"
#include "testing/charcoal_oracle.h"
#include "testing/public_options.h"
#include "zelvane.h"

namespace zelvane {
namespace fuzz {
namespace {

std::string Format(const char* format, uint64_t a, uint64_t b = 0, uint64_t c = 0) {
  char text[200];
  std::snprintf(text, sizeof text, format, a, b, c);
  return text;
}

std::string Statuses(const char* call, ZvStatus got, ZvStatus expected) {
  char text[200];
  std::snprintf(text, sizeof text, "%s returned %d (%s) where %d (%s) was due", call,
                static_cast<int>(got), ZvStatusText(got), static_cast<int>(expected),
                ZvStatusText(expected));
  return text;
}

// Not uniform, so that a copy from a wrong offset or a stray fill shows.
uint8_t Pattern(size_t i) { return static_cast<uint8_t>(i * 37u + 11u); }

// The threads a call is given: the default, the caller's alone, or up to 5,
// which a small picture's rows are shared among all the same.
unsigned ThreadsOf(uint8_t choice) { return choice % 6u; }

// ZvCharcoalMemory into a buffer of its own, with room past its capacity
// that must stay as it was, or in place over a copy of the input. The
// capacity is the input's size, the output's exact size, one byte less
// (refused, with the size needed) or more than the input.
std::string CheckMemory(const uint8_t* data, size_t size, const PublicCase& c,
                        const MemoryOutcome& pipeline, bool inPlace) {
  const bool ok = pipeline.status == Status::kOk;
  const size_t needed = pipeline.output.size();
  size_t capacity = size;
  switch (c.choice[1] % 4) {
    case 1: capacity = ok ? needed : size; break;
    case 2: capacity = ok && needed > 0 ? needed - 1 : size; break;
    case 3: capacity = inPlace ? size : size + 7; break;
    default: break;
  }
  const bool fits = !ok || capacity >= needed;
  const ZvStatus expected = !ok ? StatusCode(pipeline.status) : fits ? ZV_OK : ZV_BAD_ARGUMENT;

  constexpr size_t kGuard = 16;
  std::vector<uint8_t> buffer;
  if (inPlace) {
    buffer.assign(data, data + size);
  } else {
    buffer.resize(capacity + kGuard);
    for (size_t i = 0; i < buffer.size(); ++i) buffer[i] = Pattern(i);
  }
  const std::vector<uint8_t> before = buffer;
  // A vector of no bytes may hold no storage; the call still needs an
  // input address.
  const uint8_t empty = 0;
  const uint8_t* input = inPlace ? (size ? buffer.data() : &empty) : (size ? data : &empty);
  const ZvOptions options = zvtest::OptionsWithThreads(ThreadsOf(c.choice[0]));
  size_t outputSize = 12345;
  const ZvStatus status = ZvCharcoalMemory(input, size,
                                           inPlace ? const_cast<uint8_t*>(input) : buffer.data(),
                                           capacity, &outputSize, &options);
  const char* call = inPlace ? "ZvCharcoalMemory in place" : "ZvCharcoalMemory";
  if (status != expected) return Statuses(call, status, expected);
  if (status != ZV_OK) {
    const size_t said = expected == ZV_BAD_ARGUMENT ? needed : 0;
    if (outputSize != said) {
      return Format("%s refused with an output size of %" PRIu64 ", not %" PRIu64, outputSize,
                    said);
    }
    if (buffer != before) return std::string(call) + " refused but wrote to its output";
    return std::string();
  }
  if (outputSize != needed) {
    return Format("ZvCharcoalMemory gave %" PRIu64 " bytes where the pipeline gave %" PRIu64,
                  outputSize, needed);
  }
  for (size_t i = 0; i < buffer.size(); ++i) {
    const uint8_t due = i < needed ? pipeline.output[i] : before[i];
    if (buffer[i] != due) {
      return Format(i < needed ? "ZvCharcoalMemory's byte %" PRIu64 " is %" PRIu64
                                 ", the pipeline's %" PRIu64
                               : "ZvCharcoalMemory changed byte %" PRIu64
                                 " past its output to %" PRIu64 " from %" PRIu64,
                    i, buffer[i], due);
    }
  }
  return std::string();
}

// A stream of unknown length whose reads come short: each gives at most
// 2^k bytes, k drawn anew each time below a bound the case picks (0: one
// byte a read), as a pipe cut by a writer's own pace would.
struct ReadContext {
  const uint8_t* data;
  size_t size;
  size_t at;
  uint32_t state;
  unsigned maxShift;
  size_t calls;
};

ptrdiff_t ZELVANE_CALL ReadShort(void* context, void* buf, size_t n) {
  auto* r = static_cast<ReadContext*>(context);
  ++r->calls;
  r->state = r->state * 1664525u + 1013904223u;
  const size_t limit = size_t{1} << ((r->state >> 24) % (r->maxShift + 1));
  size_t count = r->size - r->at;
  if (count > n) count = n;
  if (count > limit) count = limit;
  if (count > 0) std::memcpy(buf, r->data + r->at, count);
  r->at += count;
  return static_cast<ptrdiff_t>(count);
}

int ZELVANE_CALL WriteAll(void* context, const void* data, size_t n) {
  auto* out = static_cast<std::vector<uint8_t>*>(context);
  const auto* bytes = static_cast<const uint8_t*>(data);
  out->insert(out->end(), bytes, bytes + n);
  return 0;
}

// The same bytes as a pipe gives them to the pipeline: of no length known
// until they end.
class UnmeasuredSource : public ByteSource {
 public:
  UnmeasuredSource(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool Read(uint8_t* buffer, size_t count, size_t* got, int*) override {
    const size_t n = size_ - at_ < count ? size_ - at_ : count;
    if (n > 0) std::memcpy(buffer, data_ + at_, n);
    at_ += n;
    *got = n;
    return true;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

class DroppingSink : public ByteSink {
 public:
  Status Open(uint64_t, int*) override { return Status::kOk; }
  bool Write(const uint8_t*, size_t, int*) override { return true; }
  Status Commit(int*) override { return Status::kOk; }
  void Discard() override {}
};

uint32_t Field32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Whether the file's header holds a biSizeImage other than 0, read here
// afresh rather than from the parser.
bool StatesItsSize(const uint8_t* data, size_t size) {
  constexpr size_t kSizeImageAt = 34;
  if (size < 18 || size < kSizeImageAt + 4) return false;
  return uint64_t{14} + Field32(data + 14) >= kSizeImageAt + 4 && Field32(data + kSizeImageAt) != 0;
}

// RLE8, RLE4, RLE24 or Huffman 1D, as a header of at least 20 bytes says.
bool IsCompressedStream(const uint8_t* data, size_t size) {
  if (size < 34 || Field32(data + 14) < 20) return false;
  const uint32_t compression = Field32(data + 30);
  const uint16_t bits = static_cast<uint16_t>(data[28] | data[29] << 8);
  return compression == 1 || compression == 2 || (compression == 3 && bits == 1) ||
         (compression == 4 && bits == 24);
}

std::string CheckStream(const uint8_t* data, size_t size, const PublicCase& c,
                        const MemoryOutcome& pipeline) {
  // A stream has no length of its own to be shorter than: where a file is
  // cut short, a stream has ended. So has a compressed stream of no stated
  // size that ends at the pipe's end inside an RLE24 record or before its
  // first byte, where a file's end is known from the start (a run past it,
  // an empty stream). Which of those applies the pipeline says, fed as a
  // pipe; it must be one of them.
  UnmeasuredSource pipe(data, size);
  DroppingSink drop;
  const Status asPipe = CharcoalStream(&pipe, &drop, CallOptions{}, nullptr);
  const bool unsized = !StatesItsSize(data, size);
  const bool related = asPipe == pipeline.status ||
                       (asPipe == Status::kStreamEnded &&
                        (pipeline.status == Status::kTruncated ||
                         (unsized && (pipeline.status == Status::kCompressedRun ||
                                      pipeline.status == Status::kCompressedSize))));
  if (!related) {
    return Statuses("the pipeline on a pipe", StatusCode(asPipe), StatusCode(pipeline.status)) +
           ", as on a file";
  }
  const ZvStatus expected = StatusCode(asPipe);
  ReadContext read{data, size, 0, c.choice[1] * 2654435761u + c.choice[2], c.choice[0] % 14u, 0};
  std::vector<uint8_t> written;
  const ZvStatus status = ZvCharcoalStream(ReadShort, &read, WriteAll, &written, nullptr);
  if (status != expected) return Statuses("ZvCharcoalStream", status, expected);
  // The header goes out before a stream of no stated size has ended, so
  // it keeps the bfSize read where a file's output gets its own length;
  // but a stream that ends inside the head read first has its length known.
  std::vector<uint8_t> want = pipeline.output;
  if (unsized && IsCompressedStream(data, size) && size >= kMaxHeadBytes && want.size() >= 6 &&
      Field32(data + 2) > want.size()) {
    std::copy(data + 2, data + 6, want.begin() + 2);
  }
  if (status == ZV_OK && written != want) {
    size_t i = 0;
    while (i < written.size() && i < want.size() && written[i] == want[i]) ++i;
    return Format("ZvCharcoalStream wrote %" PRIu64 " bytes, the pipeline %" PRIu64
                  ", the first difference at %" PRIu64,
                  written.size(), want.size(), i);
  }
  return std::string();
}

struct PixelFormat {
  int32_t format;
  size_t bytes;
  int blue, green, red;  // where each lies in a pixel; all 0 for gray
};

// Numbers outside the enumeration, 0 and 8, are unknown formats.
const PixelFormat kPixelFormats[] = {
    {0, 1, 0, 0, 0},         {ZV_BGR24, 3, 0, 1, 2},  {ZV_RGB24, 3, 2, 1, 0},
    {ZV_BGRA32, 4, 0, 1, 2}, {ZV_RGBA32, 4, 2, 1, 0}, {ZV_ARGB32, 4, 3, 2, 1},
    {ZV_ABGR32, 4, 1, 2, 3}, {ZV_GRAY8, 1, 0, 0, 0},  {8, 4, 0, 1, 2},
};

// The input's bytes as rows of pixels: the case picks the format, a width
// below 64, the bytes between rows (-1: a stride one byte shorter than a
// row), the direction through memory, the first byte used and a bound on
// the rows; the height is as many rows as fit in the bytes, within it.
std::string CheckPixels(const uint8_t* data, size_t size, const PublicCase& c) {
  const PixelFormat& f =
      kPixelFormats[c.choice[0] % (sizeof kPixelFormats / sizeof kPixelFormats[0])];
  const bool known = f.format >= ZV_BGR24 && f.format <= ZV_GRAY8;
  const uint32_t width = c.choice[1] % 64u;
  const int padding = static_cast<int>(c.choice[2] & 7u) - 1;
  const bool upward = (c.choice[2] & 8u) != 0;
  const uint32_t maxRows = c.choice[2] >> 4;  // 0: no bound
  const size_t skip = c.choice[3] % 8u;
  const size_t rowBytes = width * f.bytes;
  const bool tooShort = padding < 0 && rowBytes > 0;
  const size_t step = tooShort ? rowBytes - 1
                               : rowBytes + static_cast<size_t>(padding < 0 ? 0 : padding);

  std::vector<uint8_t> memory(data, data + size);
  const size_t room = size > skip ? size - skip : 0;
  // Rows are laid out a whole row apart at least, so that a call that
  // wrongly takes a short stride still stays inside the bytes.
  const size_t spacing = step > rowBytes ? step : rowBytes;
  uint32_t height = 0;
  if (rowBytes == 0) {
    // An empty row: a few of them, their starts all inside the bytes.
    height = room == 0   ? 0
             : step == 0 ? 3
                         : static_cast<uint32_t>(std::min<size_t>(3, (room - 1) / step + 1));
  } else if (room >= rowBytes) {
    const size_t fit = spacing == 0 ? 0 : (room - rowBytes) / spacing + 1;
    height = static_cast<uint32_t>(fit > 0xFFFF ? 0xFFFF : fit);
  }
  if (maxRows != 0 && height > maxRows) height = maxRows;
  if (room == 0) return std::string();  // no byte to point at

  uint8_t* base = memory.data() + skip;
  uint8_t* first = upward && height > 0 ? base + size_t{height - 1} * step : base;
  const ptrdiff_t stride = upward ? -static_cast<ptrdiff_t>(step) : static_cast<ptrdiff_t>(step);
  const std::vector<uint8_t> before = memory;
  const ZvOptions options = zvtest::OptionsWithThreads(ThreadsOf(c.choice[4]));
  const ZvStatus status = ZvCharcoalPixels(first, width, height, stride,
                                           static_cast<ZvPixelFormat>(f.format), &options);
  const bool empty = width == 0 || height == 0;
  const ZvStatus expected = !known || (!empty && tooShort) ? ZV_BAD_ARGUMENT : ZV_OK;
  char geometry[100];
  std::snprintf(geometry, sizeof geometry, " (%u x %u, stride %lld, format %d)",
                static_cast<unsigned>(width), static_cast<unsigned>(height),
                static_cast<long long>(stride), static_cast<int>(f.format));
  if (status != expected) return Statuses("ZvCharcoalPixels", status, expected) + geometry;

  std::vector<uint8_t> due = before;
  if (status == ZV_OK) {
    for (uint32_t y = 0; y < height; ++y) {
      uint8_t* row = due.data() + (first - memory.data()) + static_cast<ptrdiff_t>(y) * stride;
      for (uint32_t x = 0; x < width; ++x) {
        uint8_t* p = row + x * f.bytes;
        const uint8_t v = CharcoalValue(p[f.blue], p[f.green], p[f.red]);
        p[f.blue] = p[f.green] = p[f.red] = v;
      }
    }
  }
  for (size_t i = 0; i < memory.size(); ++i) {
    if (memory[i] != due[i]) {
      return Format("ZvCharcoalPixels left byte %" PRIu64 " at %" PRIu64 ", not %" PRIu64, i,
                    memory[i], due[i]) +
             geometry;
    }
  }
  return std::string();
}

}  // namespace

std::string CheckPublicEntry(const uint8_t* data, size_t size, const PublicCase& publicCase,
                             const MemoryOutcome& pipeline) {
  switch (publicCase.entry) {
    case Entry::kPipeline: return std::string();
    case Entry::kMemory: return CheckMemory(data, size, publicCase, pipeline, false);
    case Entry::kMemoryInPlace: return CheckMemory(data, size, publicCase, pipeline, true);
    case Entry::kStream: return CheckStream(data, size, publicCase, pipeline);
    case Entry::kPixels: return CheckPixels(data, size, publicCase);
  }
  return "an entry the oracle does not know";
}

}  // namespace fuzz
}  // namespace zelvane
