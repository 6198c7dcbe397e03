// The charcoal call as one stream: the headers are read and checked first,
// then the rest of the file flows from a source to a sink through buffers
// of a few hundred KiB, transformed on the way, so that memory does not
// grow with the file. The file calls and the stream call run this pipeline;
// a BMP held whole in memory goes through charcoal_buffer.h instead, which
// shares its layout checks and transforms (pixel_transform.h).
#ifndef ZELVANE_EFFECT_CHARCOAL_STREAM_H
#define ZELVANE_EFFECT_CHARCOAL_STREAM_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "effect/bmp.h"
#include "effect/byte_stream.h"
#include "effect/status.h"
#include "platform/stop_flag.h"

namespace zelvane {


// The buffer's size: the rows (or bytes) moved by each read, transform and
// write. Small enough to stay in the second-level cache while the kernel
// works on it. Any size of at least kMinStreamChunk gives the same output.
constexpr size_t kStreamChunkBytes = size_t{256} << 10;
constexpr size_t kMinStreamChunk = 16;

// When the writes get a thread of their own (see stream_writer.h): for
// outputs large enough that it pays, always (for tests), or never.
enum class WriterThread { kForLargeFiles, kAlways, kNever };

// How the stream is cut: the buffer's size, and for a memory source, reads
// of whole requests or, when `shortReads` is not 0, of pseudo-random lengths
// drawn from it, as pipes and signals cut real reads short. And when it is
// given up: once `*stop` is true (set from a signal handler, say), the
// stream ends at the next buffer with kStopped and nothing committed.
// `threads` is how many threads read, transform and write buffers of
// pixels at once, each at its own offset, where the source ReadsAt and the
// sink WritesAt: 0 for as many as pay for the picture's size and the
// processors, 1 for the calling thread alone (and a writer thread as
// `writerThread` says).
struct StreamShape {
  size_t chunkBytes = kStreamChunkBytes;
  uint32_t shortReads = 0;
  WriterThread writerThread = WriterThread::kForLargeFiles;
  StopFlag stop = {};
  unsigned threads = 0;
};

// Reads the input's headers from `in` and checks them, opens `out`, then
// streams the transformed file into it and commits it. On failure `out` is
// left unopened or discarded. *osError, if given, receives the system error
// behind a read or write failure (0 when there is none); *layout, if given,
// what the headers describe.
Status CharcoalStream(ByteSource* in, ByteSink* out, const StreamShape& shape, int* osError,
                      BMPLayout* layout = nullptr);

// The call on a file held in memory, through the same pipeline: on success
// *output is the output file, on failure it is empty.
Status CharcoalMemory(const uint8_t* data, size_t size, std::vector<uint8_t>* output,
                      BMPLayout* layout = nullptr, StreamShape shape = {});

}  // namespace zelvane

#endif
