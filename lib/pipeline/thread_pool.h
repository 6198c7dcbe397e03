// Workers that outlive a call, so that a call pays for threads only once
// per process: starting three took 75 to 180 µs here, against 0.7 ms for a
// memcpy of a 1920 x 1080 frame. Nothing of them is visible to a host:
// they are made on the first call that wants them, every signal is blocked
// on them, a call's result never depends on an earlier one, they look for
// the next call only a fraction of a millisecond before they sleep, and
// they are joined when the library is unloaded or the process exits. On
// Windows, where a DLL's threads cannot be joined while it is unloaded,
// the workers are the system's thread pool's, which run the library's code
// only inside a call.
#ifndef ZELVANE_LIB_PIPELINE_THREAD_POOL_H
#define ZELVANE_LIB_PIPELINE_THREAD_POOL_H

namespace zelvane {

// Runs run(context, k) on the calling thread (k = 0) and on the workers
// that join the call while it runs (k = 1 to count - 1 at most, each k
// once), and returns once every one of them has returned; after that no
// worker touches anything of the call. Workers busy with other calls, or
// slow to begin, are not waited for: then fewer join, perhaps none, so
// `run` must take its share from a queue the caller can empty alone.
// Never throws; without threads, or where none can be made, the caller
// runs alone.
void RunOnPool(unsigned count, void (*run)(void* context, unsigned k), void* context);

}  // namespace zelvane

#endif
