// The pipeline run over a file held in memory, its reads cut short as a
// pipe's are: what the tests and the fuzzer put the streaming code through.
// (The public call on a buffer, ZvCharcoalMemory, is the buffer call of
// lib/pipeline/charcoal_buffer.h, which does without the pipeline's
// buffers.)
#ifndef ZELVANE_TESTING_PIPELINE_OVER_MEMORY_H
#define ZELVANE_TESTING_PIPELINE_OVER_MEMORY_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "lib/format/bmp.h"
#include "lib/format/status.h"
#include "lib/pipeline/call_options.h"

namespace zelvane {

// The pipeline on `size` bytes at `data`, cut as `options` says: on success
// *output is the output file, on failure it is empty; *layout, if given,
// what the headers describe.
Status PipelineOverMemory(const uint8_t* data, size_t size, std::vector<uint8_t>* output,
                          BMPLayout* layout = nullptr, CallOptions options = {});

}  // namespace zelvane

#endif
