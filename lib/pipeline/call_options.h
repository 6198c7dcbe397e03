// What a call is asked, in one form from the public layer (which reads a
// host's ZvOptions into it) down to the threads that run the kernels.
#ifndef ZELVANE_LIB_PIPELINE_CALL_OPTIONS_H
#define ZELVANE_LIB_PIPELINE_CALL_OPTIONS_H

#include <cstddef>
#include <cstdint>

#include "platform/stop_flag.h"

namespace zelvane {

// The pipeline's buffer: the rows (or bytes) moved by each read, transform
// and write. Small enough to stay in the second-level cache while the
// kernel works on it. Any size of at least kMinStreamChunk gives the same
// output.
constexpr size_t kStreamChunkBytes = size_t{256} << 10;
constexpr size_t kMinStreamChunk = 16;

// When the pipeline's writes get a thread of their own (stream_writer.h):
// for outputs large enough that it pays, always (for tests), or never.
enum class WriterThread { kForLargeFiles, kAlways, kNever };

struct CallOptions {
  // How the pipeline's stream is cut: the buffer's size, and for a memory
  // source (the tests' and the fuzzer's), reads of whole requests or, when
  // `shortReads` is not 0, of pseudo-random lengths drawn from it, as pipes
  // and signals cut real reads short. None of these changes a byte.
  size_t chunkBytes = kStreamChunkBytes;
  uint32_t shortReads = 0;
  WriterThread writerThread = WriterThread::kForLargeFiles;
  // Once set (from another thread or a signal handler), the call gives up
  // at its next piece with kStopped: a file call commits nothing, and a
  // read or write waiting on a signal's interruption is not resumed.
  StopFlag stop = {};
  // The threads that take pieces of the pixels: 0 for as many as pay for
  // the picture's size and the processors (thread_policy.h), 1 for the
  // calling thread alone, N for at most N.
  unsigned threads = 0;
  // File calls: read the process's standard input (any stream) in place of
  // the input path, write its standard output directly in place of the
  // output path.
  bool standardInput = false;
  bool standardOutput = false;
};

}  // namespace zelvane

#endif
