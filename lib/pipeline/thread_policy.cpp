#include "lib/pipeline/thread_policy.h"

#if !defined(ZELVANE_NO_THREADS)
#include <atomic>
#endif

#include "platform/processors.h"

namespace zelvane {
namespace {

#if !defined(ZELVANE_NO_THREADS)
constexpr unsigned kFilePartThreads = 4;
constexpr unsigned kMostMemoryThreads = 8;

// Read once, on the first call that may use threads: finding a cgroup's
// quota reads several files, which would cost a large frame's call a
// tenth of its time. A process whose affinity changes later keeps the
// count it started with.
unsigned Processors() {
  static std::atomic<unsigned> known{0};
  unsigned count = known.load(std::memory_order_relaxed);
  if (count == 0) {
    count = platform::UsableProcessors();
    known.store(count, std::memory_order_relaxed);
  }
  return count;
}
#endif

}  // namespace

unsigned ThreadsFor(ThreadWork work, uint64_t bytes, unsigned asked) {
#if defined(ZELVANE_NO_THREADS)
  (void)work;
  (void)bytes;
  (void)asked;
  return 1;
#else
  if (asked != 0) return asked;
  if (bytes < kParallelBytes) return 1;
  const unsigned processors = Processors();
  if (processors == 1) return 1;
  if (work == ThreadWork::kFileParts) return kFilePartThreads;
  uint64_t most = processors < kMostMemoryThreads ? processors : kMostMemoryThreads;
  const uint64_t pay = bytes / kParallelBytes;
  return static_cast<unsigned>(pay == 0 ? 1 : pay < most ? pay : most);
#endif
}

}  // namespace zelvane
