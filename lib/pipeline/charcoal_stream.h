// The charcoal call as one stream: the headers are read and checked first,
// then the rest of the file flows from a source to a sink through buffers
// of a few hundred KiB (CallOptions::chunkBytes), transformed on the way, so that memory does not
// grow with the file. The file calls and the stream call run this pipeline;
// a BMP held whole in memory goes through charcoal_buffer.h instead, which
// shares its layout checks and transforms (pixel_transform.h).
#ifndef ZELVANE_LIB_PIPELINE_CHARCOAL_STREAM_H
#define ZELVANE_LIB_PIPELINE_CHARCOAL_STREAM_H

#include <cstddef>
#include <cstdint>

#include "lib/format/bmp.h"
#include "lib/pipeline/byte_stream.h"
#include "lib/format/status.h"
#include "lib/pipeline/call_options.h"

namespace zelvane {

// Reads the input's headers from `in` and checks them, opens `out`, then
// streams the transformed file into it and commits it. On failure `out` is
// left unopened or discarded. *osError, if given, receives the system error
// behind a read or write failure (0 when there is none); *layout, if given,
// what the headers describe.
Status CharcoalStream(ByteSource* in, ByteSink* out, const CallOptions& options, int* osError,
                      BMPLayout* layout = nullptr);

}  // namespace zelvane

#endif
