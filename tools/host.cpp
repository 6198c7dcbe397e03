#include "tools/host.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>
#endif

namespace zelvane {
namespace tool {
namespace {

// Lock-free int atomics are safe in a signal handler, and the other
// threads' loads then see the store without a data race.
void SetStop(StopFlag* stop) {
#if defined(__GNUC__) || defined(__clang__)
  __atomic_store_n(stop, 1, __ATOMIC_RELAXED);
#else
  *stop = 1;
#endif
}

}  // namespace

bool StopAsked(const StopFlag* stop) {
#if defined(__GNUC__) || defined(__clang__)
  return __atomic_load_n(stop, __ATOMIC_RELAXED) != 0;
#else
  return *stop != 0;
#endif
}

#if defined(_WIN32)

bool IdentifyFile(const NativePath& path, FileKey* key) {
  HANDLE h = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info;
  const bool known = GetFileInformationByHandle(h, &info) != 0;
  CloseHandle(h);
  if (known) {
    key->device = info.dwVolumeSerialNumber;
    key->file = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  }
  return known;
}

namespace {

StopFlag* stopFlag = nullptr;
HANDLE mainThread = nullptr;
HANDLE cleanedUp = nullptr;  // set once the stop's clean-up is over
std::atomic<int> stops{0};

BOOL WINAPI OnConsoleEvent(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) {
    return FALSE;
  }
  if (stops.fetch_add(1) > 0) return FALSE;  // a second one: the default, which ends it
  SetStop(stopFlag);
  // A read or write of the main thread that waits on a pipe is cancelled,
  // and again, for one that began just after, until the clean-up is over.
  // Closing the console ends the process once this returns: the clean-up
  // gets the few seconds Windows allows.
  for (int waited = 0; waited < 4000; waited += 20) {
    if (mainThread) CancelSynchronousIo(mainThread);
    if (!cleanedUp || WaitForSingleObject(cleanedUp, 20) == WAIT_OBJECT_0) break;
  }
  return TRUE;
}

}  // namespace

unsigned UsableProcessors() {
  DWORD_PTR process = 0, system = 0;
  unsigned count = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system)) {
    for (; process; process &= process - 1) ++count;
  }
  unsigned JobCpuRateProcessors(unsigned processors);
  return JobCpuRateProcessors(count ? count : 1);
}

bool StandardErrorIsTerminal() { return _isatty(_fileno(stderr)) != 0; }
bool StandardOutputIsTerminal() { return _isatty(_fileno(stdout)) != 0; }

void UseBinaryStandardStreams() {
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
}

void StopOnSignals(StopFlag* stop) {
  stopFlag = stop;
  HANDLE self = GetCurrentProcess();
  DuplicateHandle(self, GetCurrentThread(), self, &mainThread, 0, FALSE, DUPLICATE_SAME_ACCESS);
  cleanedUp = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

SignalsHeldBack::SignalsHeldBack() : saved_() {}
SignalsHeldBack::~SignalsHeldBack() {}

void EndByTheStopSignal() {
  if (stops.load() == 0) return;
  if (cleanedUp) SetEvent(cleanedUp);
  std::fflush(nullptr);
  ExitProcess(static_cast<UINT>(STATUS_CONTROL_C_EXIT));
}

#else

bool IdentifyFile(const NativePath& path, FileKey* key) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return false;
  key->device = static_cast<uint64_t>(st.st_dev);
  key->file = static_cast<uint64_t>(st.st_ino);
  return true;
}

namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

StopFlag* stopFlag = nullptr;
volatile sig_atomic_t stopSignal = 0;

void OnStopSignal(int signal) {
  if (stopSignal == 0) stopSignal = signal;
  SetStop(stopFlag);
}

sigset_t StopSignalSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : kStopSignals) sigaddset(&set, s);
  return set;
}

#if defined(__linux__)
// A cgroup's folder below a hierarchy's mount, and the mount itself, where
// the two differ.
std::vector<std::string> PlacesOf(const std::string& mount, const std::string& path) {
  if (path.empty()) return {mount};
  return {mount + path, mount};
}

// The quota of the cgroup (v2, else v1) this process is in, in processors
// rounded up, or 0 where none is set. A container sees its own cgroup as
// the root of the hierarchy, so the path is tried as given and as the root.
unsigned CpuQuota() {
  std::ifstream groups("/proc/self/cgroup");
  std::string line;
  unsigned best = 0;
  auto consider = [&best](double quota, double period) {
    if (quota <= 0 || period <= 0) return;
    unsigned n = static_cast<unsigned>((quota + period - 1) / period);
    if (n == 0) n = 1;
    if (best == 0 || n < best) best = n;
  };
  while (std::getline(groups, line)) {
    const size_t first = line.find(':'), second = line.find(':', first + 1);
    if (first == std::string::npos || second == std::string::npos) continue;
    const std::string controllers = line.substr(first + 1, second - first - 1);
    std::string path = line.substr(second + 1);
    if (path == "/") path.clear();
    if (controllers.empty()) {
      for (const std::string& dir : PlacesOf("/sys/fs/cgroup", path)) {
        std::ifstream max(dir + "/cpu.max");
        std::string quota;
        double period = 0;
        if (max >> quota >> period && quota != "max") consider(std::stod(quota), period);
      }
    } else if (("," + controllers + ",").find(",cpu,") != std::string::npos) {
      for (const char* mount : {"/sys/fs/cgroup/cpu", "/sys/fs/cgroup/cpu,cpuacct"}) {
        for (const std::string& dir : PlacesOf(mount, path)) {
          std::ifstream q(dir + "/cpu.cfs_quota_us"), p(dir + "/cpu.cfs_period_us");
          double quota = 0, period = 0;
          if (q >> quota && p >> period) consider(quota, period);
        }
      }
    }
  }
  return best;
}
#endif

}  // namespace

unsigned UsableProcessors() {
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
}

bool StandardErrorIsTerminal() { return isatty(STDERR_FILENO) != 0; }
bool StandardOutputIsTerminal() { return isatty(STDOUT_FILENO) != 0; }

void UseBinaryStandardStreams() {}

void StopOnSignals(StopFlag* stop) {
  stopFlag = stop;
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  for (int s : kStopSignals) sigaddset(&action.sa_mask, s);
  // No SA_RESTART: a read or write waiting on a pipe returns, so that the
  // stop is seen. SA_RESETHAND: a second signal is not waited on.
  action.sa_flags = SA_RESETHAND;
  for (int s : kStopSignals) {
    struct sigaction old;
    if (sigaction(s, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    sigaction(s, &action, nullptr);
  }
  signal(SIGPIPE, SIG_IGN);
}

SignalsHeldBack::SignalsHeldBack() {
  static_assert(sizeof(sigset_t) <= sizeof saved_, "room for a signal mask");
  const sigset_t set = StopSignalSet();
  sigset_t old;
  pthread_sigmask(SIG_BLOCK, &set, &old);
  std::memcpy(saved_, &old, sizeof old);
}

SignalsHeldBack::~SignalsHeldBack() {
  sigset_t old;
  std::memcpy(&old, saved_, sizeof old);
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

void EndByTheStopSignal() {
  // The handlers give way to the default actions before the last look, so
  // that a signal that comes after it still ends the process by itself,
  // as a calling shell must see, rather than an exit status of 0.
  const sigset_t set = StopSignalSet();
  sigset_t old;
  pthread_sigmask(SIG_BLOCK, &set, &old);
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  for (int s : kStopSignals) {
    struct sigaction now;
    if (sigaction(s, nullptr, &now) == 0 && now.sa_handler == OnStopSignal) {
      sigaction(s, &action, nullptr);
    }
  }
  const int signal = stopSignal;
  if (signal != 0) {
    std::fflush(nullptr);
    sigaction(signal, &action, nullptr);  // SA_RESETHAND may have left it so already
    raise(signal);                        // pending until the mask below lets it in
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    _exit(128 + signal);  // not reached: the default action of these ends the process
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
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

}  // namespace tool
}  // namespace zelvane
