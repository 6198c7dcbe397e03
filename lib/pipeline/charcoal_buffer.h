// The effect on bytes the caller holds whole: a BMP file in memory, or
// decoded rows of pixels. Unlike the pipeline (charcoal_stream.h, which the
// tests run over memory as PipelineOverMemory), nothing is staged in buffers of its own: each
// part of the output is copied from the input once and transformed where
// it lands, while it is in the cache, or transformed where it lies when
// the output is the input.
#ifndef ZELVANE_LIB_PIPELINE_CHARCOAL_BUFFER_H
#define ZELVANE_LIB_PIPELINE_CHARCOAL_BUFFER_H

#include <cstddef>
#include <cstdint>

#include "lib/format/status.h"
#include "lib/pipeline/call_options.h"
#include "zelvane.h"

namespace zelvane {

// ZvCharcoalMemory's work (see zelvane.h): the bytes the pipeline gives,
// written to `output`, which may be `input`. Everything that could refuse
// the file is checked before the first byte is written. Of the options,
// the threads and the stop.
Status CharcoalBuffer(const uint8_t* input, size_t inputSize, uint8_t* output,
                      size_t outputCapacity, size_t* outputSize, const CallOptions& options);

// ZvCharcoalPixels's work (see zelvane.h), with the options' threads and stop.
Status CharcoalPixelRows(void* pixels, uint32_t width, uint32_t height, ptrdiff_t stride,
                         ZvPixelFormat format, const CallOptions& options);

}  // namespace zelvane

#endif
