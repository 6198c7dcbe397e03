// How many processors this process may use, which is what the threads of a
// call (and the tool's jobs) are counted against: a process pinned to two
// processors, or a container given two processors' worth of time, gains
// nothing from a thread for each of the machine's 64.
#ifndef ZELVANE_PLATFORM_PROCESSORS_H
#define ZELVANE_PLATFORM_PROCESSORS_H

namespace zelvane {
namespace platform {

// The processors of this process's CPU affinity, lowered to its cgroup's
// CPU quota on Linux or its job object's hard CPU-rate cap on Windows,
// rounded up to whole processors; at least 1. Allocates nothing and throws
// nothing; it reads the system's settings anew at each call.
unsigned UsableProcessors();

}  // namespace platform
}  // namespace zelvane

#endif
