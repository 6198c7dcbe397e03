// What must hold for any bytes handed to the in-memory charcoal path: the
// fuzzer, its corpus replay and the bad-file tests all judge by this.
#ifndef ZELVANE_TESTING_CHARCOAL_ORACLE_H
#define ZELVANE_TESTING_CHARCOAL_ORACLE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "effect/charcoal_stream.h"
#include "effect/status.h"

namespace zelvane {
namespace fuzz {

struct MemoryOutcome {
  Status status = Status::kOk;
  std::vector<uint8_t> output;  // the output file; empty unless status is kOk
  std::string fault;            // what went wrong, empty when all holds
};

// Runs CharcoalMemory on `data`, its stream cut as `shape` says, and checks
// the outcome:
// - it is the same, status and bytes, as with whole reads and the default
//   chunk;
// - a refusal produces nothing and says the file is unsupported or unreadable;
// - a success needs the "BM" signature and pixels that start after the info
//   header, and produces a file no longer than the input that the call
//   accepts again as the same picture. In every layout, every byte must be
//   what the expected model (expected_charcoal.h) says: the input's, but
//   each stored colour's charcoal and biSizeImage the pixel array's size.
MemoryOutcome CheckCharcoalMemory(const uint8_t* data, size_t size, StreamShape shape = {});

// The fuzzer's choice of chunk size, short reads, writer thread and threads
// for parts of the rows, from the input's last two bytes (which, after the pixels, the output drops), so that chunk
// boundaries fall everywhere inside headers, tables, rows and profiles.
StreamShape ShapeFromLastBytes(const uint8_t* data, size_t size);

}  // namespace fuzz
}  // namespace zelvane

namespace zvtest {

// What the in-memory path makes of `input`, empty for a refusal, with its
// status in *status if asked. The oracle judges it on the way and a broken
// rule throws, so that no test takes a wrong output for its reference.
std::vector<uint8_t> Charcoal(const std::vector<uint8_t>& input, zelvane::Status* status = nullptr);

}  // namespace zvtest

#endif
