// What the parts of the framework stand-in share among themselves.
#ifndef ZVFRAMEWORK_INTERNAL_H
#define ZVFRAMEWORK_INTERNAL_H

#include <atomic>

#include "framework/zvframework_testing.h"
#include "zvframework.h"

namespace fw {

// Guards the framework's data. A spin lock: it is held only for a few
// pointer moves or one string copy, is constant-initialised and never
// destroyed (modules call in from their unload code while the process
// exits), and needs nothing from the platform's thread library.
class Guard {
 public:
  explicit Guard(std::atomic_flag& flag) : flag_(flag) {
    while (flag_.test_and_set(std::memory_order_acquire)) {
    }
  }
  ~Guard() { flag_.clear(std::memory_order_release); }
  Guard(const Guard&) = delete;
  Guard& operator=(const Guard&) = delete;

 private:
  std::atomic_flag& flag_;
};

#if defined(FW_TEST_SEAMS)
// Adds one call to the recorder (thread-safe).
void Record(FwCall call, const void* record, const void* pointer, uint64_t value, int64_t result);
#else
// The shipped framework keeps no recorder: nothing could read it.
inline void Record(FwCall, const void*, const void*, uint64_t, int64_t) {}
#endif

// String `id` of one module's resources, as FwLoadString gives it; 0 if the
// module does not carry it. Provided per platform.
int LoadModuleString(FwInstance resources, uint32_t id, FwChar* buffer, int capacity);

}  // namespace fw

#endif
