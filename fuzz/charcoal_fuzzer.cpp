// The fuzz target: any bytes through the streaming pipeline, with a memory
// source and sink, cut into chunks and short reads that the input's last
// bytes choose, and through the public call those bytes pick (memory, in
// place, a stream, decoded pixels), held to the pipeline's outcome. A crash,
// a sanitizer report or a broken rule of the oracle aborts.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "testing/charcoal_oracle.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const zelvane::fuzz::PublicCase entry = zelvane::fuzz::PublicCaseFromLastBytes(data, size);
  zelvane::fuzz::MemoryOutcome outcome =
      zelvane::fuzz::CheckCharcoalMemory(data, size, entry.shape);
  if (outcome.fault.empty())
    outcome.fault = zelvane::fuzz::CheckPublicEntry(data, size, entry, outcome);
  if (!outcome.fault.empty()) {
    std::fprintf(stderr, "charcoal fuzzer: %s\n", outcome.fault.c_str());
    std::abort();
  }
  return 0;
}
