// How many threads a call's pieces get, in one place: the pipeline's parts
// of a file and the buffer calls' pieces of memory are bound by different
// things, so they pay from different sizes on, but both ask here, and both
// count the processors this process may use, not the machine's.
#ifndef ZELVANE_LIB_PIPELINE_THREAD_POLICY_H
#define ZELVANE_LIB_PIPELINE_THREAD_POLICY_H

#include <cstdint>

namespace zelvane {

// What the threads would share.
enum class ThreadWork {
  // Parts of a file read, transformed and written at their offsets. The
  // writes of one file take turns inside the system, so the threads are
  // set by that, not by the processors: with four, one of them is always
  // ready to write the moment the one before is done, while the others
  // read and transform (fewer leave the writes waiting, even on two
  // processors; more gain nothing). A 1 MB picture takes a tenth less
  // time with them, one of 900 KB as long, since starting them costs what
  // they save.
  kFileParts,
  // Pieces of a buffer in memory, bound by the kernel, not by a file's
  // writes: here more threads pay, up to one for every 1 MiB, as many as
  // there are processors, and eight at most. The threads are the pool's,
  // started once per process, so a call pays only for handing them its
  // pieces (next to nothing where they still look for work after the call
  // before, a wake-up each where they sleep): a 1920 x 1080 frame of 8 MB
  // took 0.18 of one thread's time on eight frame after frame and 0.41 with
  // them asleep, a 144 MB picture 0.25, and from 1 MiB on no size was
  // slower than on one.
  kMemory,
};

// Where threads start to pay for either.
constexpr uint64_t kParallelBytes = uint64_t{1} << 20;

// The threads for `bytes` of `work`: `asked` where the caller set it
// (CallOptions::threads), else as many as pay, which is 1 under 1 MiB or
// where the process may use one processor; 1 in a build without threads.
unsigned ThreadsFor(ThreadWork work, uint64_t bytes, unsigned asked);

}  // namespace zelvane

#endif
