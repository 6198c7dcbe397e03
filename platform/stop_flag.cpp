#include "platform/stop_flag.h"

namespace zelvane {

bool StopFlag::IsSet() const {
  if (!flag_) return false;
#if defined(__GNUC__) || defined(__clang__)
  // An atomic load, so that a store from another thread is no data race.
  return __atomic_load_n(flag_, __ATOMIC_RELAXED) != 0;
#else
  return *flag_ != 0;  // a volatile int is read whole on every target
#endif
}

}  // namespace zelvane
