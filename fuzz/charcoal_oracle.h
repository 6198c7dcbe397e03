// What must hold for any bytes handed to the in-memory charcoal path: the
// fuzzer, its corpus replay and the bad-file tests all judge by this.
#ifndef ZELVANE_FUZZ_CHARCOAL_ORACLE_H
#define ZELVANE_FUZZ_CHARCOAL_ORACLE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "status.h"

namespace zelvane {
namespace fuzz {

struct MemoryOutcome {
  Status status = Status::kOk;
  std::vector<uint8_t> output;  // the output file; empty unless status is kOk
  std::string fault;            // what went wrong, empty when all holds
};

// Runs CharcoalMemory on `data` and checks the outcome:
// - a refusal produces nothing and says the file is unsupported or unreadable;
// - a success needs the "BM" signature and pixels that start after the info
//   header, and produces a file no longer than the input that the call
//   accepts again; for a 24-bit uncompressed input with an info header of at
//   least 40 bytes, one whose every byte is what it must be: the input's
//   bytes up to bfOffBits, but biSizeImage set to the pixel array's size,
//   then each pixel's charcoal, the row padding as it was.
MemoryOutcome CheckCharcoalMemory(const uint8_t* data, size_t size);

}  // namespace fuzz
}  // namespace zelvane

#endif
