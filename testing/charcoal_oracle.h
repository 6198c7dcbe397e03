// What must hold for any bytes handed to the in-memory charcoal path: the
// fuzzer, its corpus replay and the bad-file tests all judge by this.
#ifndef ZELVANE_TESTING_CHARCOAL_ORACLE_H
#define ZELVANE_TESTING_CHARCOAL_ORACLE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "testing/pipeline_over_memory.h"
#include "lib/pipeline/charcoal_stream.h"
#include "lib/format/status.h"

namespace zelvane {
namespace fuzz {

struct MemoryOutcome {
  Status status = Status::kOk;
  std::vector<uint8_t> output;  // the output file; empty unless status is kOk
  std::string fault;            // what went wrong, empty when all holds
};

// Runs PipelineOverMemory on `data`, its stream cut as `shape` says, and checks
// the outcome:
// - it is the same, status and bytes, as with whole reads and the default
//   chunk;
// - a refusal produces nothing and says the file is unsupported or unreadable;
// - a success needs the "BM" signature and pixels that start after the info
//   header, and produces a file no longer than the input that the call
//   accepts again as the same picture. In every layout, every byte must be
//   what the expected model (expected_charcoal.h) says: the input's, but
//   each stored colour's charcoal and biSizeImage the pixel array's size.
MemoryOutcome CheckCharcoalMemory(const uint8_t* data, size_t size, CallOptions shape = {});

// The fuzzer's choice of chunk size, short reads, writer thread and threads
// for parts of the rows, from the input's last two bytes (which, after the pixels, the output drops), so that chunk
// boundaries fall everywhere inside headers, tables, rows and profiles.
CallOptions ShapeFromLastBytes(const uint8_t* data, size_t size);

// The public call (zelvane.h) a fuzz input goes through besides the
// pipeline over memory, which judges it.
enum class Entry { kPipeline, kMemory, kMemoryInPlace, kStream, kPixels };

// What the input's last bytes pick: the pipeline's cut (ShapeFromLastBytes,
// the last two), the entry (the third from the end) and that entry's own
// choices (the next four back): threads, the output's capacity, the sizes
// of the stream's reads, the pixels' width, height, stride and format.
struct PublicCase {
  CallOptions shape;
  Entry entry = Entry::kPipeline;
  uint8_t choice[5] = {};
};
PublicCase PublicCaseFromLastBytes(const uint8_t* data, size_t size);

// Runs the case's public call on `data` and checks it against `pipeline`,
// CheckCharcoalMemory's outcome for the same bytes, or, for pixels, against
// the model's formula; returns what went wrong, empty when all holds:
// - ZvCharcoalMemory, into another buffer or in place: the pipeline's
//   status and bytes, a capacity too small refused with the size needed,
//   and on any failure the output buffer as it was;
// - ZvCharcoalStream through callbacks that read short: the pipeline's
//   status, but ZV_STREAM_ENDED where a file of known length is
//   ZV_TRUNCATED, and on success the pipeline's bytes written;
// - ZvCharcoalPixels on the bytes taken as rows of pixels: every colour
//   its charcoal, every byte between the rows and every alpha as it was,
//   and ZV_BAD_ARGUMENT with nothing touched for a stride shorter than a
//   row or an unknown format.
// Defined in charcoal_oracle_public.cpp, which links the public calls
// (zelvane_public_oracle).
std::string CheckPublicEntry(const uint8_t* data, size_t size, const PublicCase& publicCase,
                             const MemoryOutcome& pipeline);

}  // namespace fuzz
}  // namespace zelvane

namespace zvtest {

// What the in-memory path makes of `input`, empty for a refusal, with its
// status in *status if asked. The oracle judges it on the way and a broken
// rule throws, so that no test takes a wrong output for its reference.
std::vector<uint8_t> Charcoal(const std::vector<uint8_t>& input, zelvane::Status* status = nullptr);

}  // namespace zvtest

#endif
