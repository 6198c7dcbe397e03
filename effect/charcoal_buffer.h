// The effect on bytes the caller holds whole: a BMP file in memory, or
// decoded rows of pixels. Unlike the pipeline over memory (CharcoalMemory
// in charcoal_stream.h), nothing is staged in buffers of its own: each
// part of the output is copied from the input once and transformed where
// it lands, while it is in the cache, or transformed where it lies when
// the output is the input.
#ifndef ZELVANE_EFFECT_CHARCOAL_BUFFER_H
#define ZELVANE_EFFECT_CHARCOAL_BUFFER_H

#include <cstddef>
#include <cstdint>

#include "effect/status.h"
#include "platform/stop_flag.h"
#include "zelvane.h"

namespace zelvane {

// ZvCharcoalMemory's work (see zelvane.h): the bytes CharcoalMemory gives,
// written to `output`, which may be `input`. Everything that could refuse
// the file is checked before the first byte is written. `threads` as
// StreamShape::threads.
Status CharcoalBuffer(const uint8_t* input, size_t inputSize, uint8_t* output,
                      size_t outputCapacity, size_t* outputSize, unsigned threads,
                      StopFlag stop);

// ZvCharcoalPixels's work (see zelvane.h).
Status CharcoalPixelRows(void* pixels, uint32_t width, uint32_t height, ptrdiff_t stride,
                         ZvPixelFormat format, unsigned threads, StopFlag stop);

}  // namespace zelvane

#endif
