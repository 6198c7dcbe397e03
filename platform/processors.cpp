#include "platform/processors.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#if defined(__linux__)
#include <sched.h>
#endif
#endif

namespace zelvane {
namespace platform {
namespace {

#if defined(__linux__)
// The quota in processors rounded up, kept where it is lower than *best.
void Consider(double quota, double period, unsigned* best) {
  if (quota <= 0 || period <= 0) return;
  unsigned n = static_cast<unsigned>((quota + period - 1) / period);
  if (n == 0) n = 1;
  if (*best == 0 || n < *best) *best = n;
}

// The first two numbers of a small file, or false ("max" is no number).
bool ReadNumbers(const char* path, double* first, double* second) {
  std::FILE* file = std::fopen(path, "r");
  if (!file) return false;
  char text[128] = {};
  const size_t got = std::fread(text, 1, sizeof text - 1, file);
  std::fclose(file);
  text[got] = '\0';
  char* end = nullptr;
  *first = std::strtod(text, &end);
  if (end == text) return false;
  if (second) {
    char* after = nullptr;
    *second = std::strtod(end, &after);
    if (after == end) return false;
  }
  return true;
}

// The quota of the cgroups (v2, else v1) this process is in, or 0 where
// none is set. A container sees its own cgroup as the root of the
// hierarchy, so each cgroup's path is tried as given and as the root.
unsigned CpuQuota() {
  std::FILE* groups = std::fopen("/proc/self/cgroup", "r");
  if (!groups) return 0;
  unsigned best = 0;
  char line[4096];
  char place[4096 + 64];
  while (std::fgets(line, sizeof line, groups)) {
    line[std::strcspn(line, "\n")] = '\0';
    char* first = std::strchr(line, ':');
    char* second = first ? std::strchr(first + 1, ':') : nullptr;
    if (!second) continue;
    *second = '\0';
    const char* controllers = first + 1;
    const char* path = std::strcmp(second + 1, "/") == 0 ? "" : second + 1;
    const char* paths[2] = {path, ""};
    const int places = path[0] != '\0' ? 2 : 1;
    if (controllers[0] == '\0') {
      for (int i = 0; i < places; ++i) {
        std::snprintf(place, sizeof place, "/sys/fs/cgroup%s/cpu.max", paths[i]);
        double quota = 0, period = 0;
        if (ReadNumbers(place, &quota, &period)) Consider(quota, period, &best);
      }
      continue;
    }
    char list[512];
    std::snprintf(list, sizeof list, ",%s,", controllers);
    if (!std::strstr(list, ",cpu,")) continue;
    static const char* const kMounts[] = {"/sys/fs/cgroup/cpu", "/sys/fs/cgroup/cpu,cpuacct"};
    for (const char* mount : kMounts) {
      for (int i = 0; i < places; ++i) {
        double quota = 0, period = 0;
        std::snprintf(place, sizeof place, "%s%s/cpu.cfs_quota_us", mount, paths[i]);
        if (!ReadNumbers(place, &quota, nullptr)) continue;
        std::snprintf(place, sizeof place, "%s%s/cpu.cfs_period_us", mount, paths[i]);
        if (ReadNumbers(place, &period, nullptr)) Consider(quota, period, &best);
      }
    }
  }
  std::fclose(groups);
  return best;
}
#endif

#if defined(_WIN32)
// `processors` lowered to a hard cap on the CPU rate of the job object this
// process is in, as a cgroup's quota lowers it on Linux: the rate is in
// hundredths of a percent of all the system's processors, rounded up to
// whole ones. A weight, or no job, caps nothing.
unsigned JobCpuRateProcessors(unsigned processors) {
  struct {  // JOBOBJECT_CPU_RATE_CONTROL_INFORMATION
    DWORD flags;
    union {
      DWORD rate;
      struct {
        WORD min, max;
      } range;
    };
  } control = {};
  constexpr DWORD kEnable = 0x1, kWeighted = 0x2, kMinMax = 0x10;
  const JOBOBJECTINFOCLASS kCpuRate = static_cast<JOBOBJECTINFOCLASS>(15);
  if (!QueryInformationJobObject(nullptr, kCpuRate, &control, sizeof control, nullptr) ||
      (control.flags & kEnable) == 0 || (control.flags & kWeighted) != 0) {
    return processors;
  }
  const uint64_t rate = (control.flags & kMinMax) ? control.range.max : control.rate;
  const uint64_t all = GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
  if (rate == 0 || all == 0) return processors;
  const uint64_t capped = (rate * all + 9999) / 10000;
  return capped < processors ? static_cast<unsigned>(capped) : processors;
}
#endif

}  // namespace

unsigned UsableProcessors() {
#if defined(_WIN32)
  DWORD_PTR process = 0, system = 0;
  unsigned count = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system)) {
    for (; process; process &= process - 1) ++count;
  }
  return JobCpuRateProcessors(count ? count : 1);
#else
  unsigned count = 0;
#if defined(__linux__)
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) count = static_cast<unsigned>(CPU_COUNT(&set));
  const unsigned quota = CpuQuota();
  if (quota != 0 && (count == 0 || quota < count)) count = quota;
#endif
  if (count == 0) {
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    count = online > 0 ? static_cast<unsigned>(online) : 1;
  }
  return count;
#endif
}

}  // namespace platform
}  // namespace zelvane
