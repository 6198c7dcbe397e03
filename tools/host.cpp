#include "tools/host.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#endif

namespace zelvane {
namespace tool {
namespace {

// Lock-free int atomics are safe in a signal handler, and the other
// threads' loads then see the store without a data race.
void SetStop(StopWord* stop) {
#if defined(__GNUC__) || defined(__clang__)
  __atomic_store_n(stop, 1, __ATOMIC_RELAXED);
#else
  *stop = 1;
#endif
}

}  // namespace

bool StopAsked(const StopWord* stop) {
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

StopWord* stopFlag = nullptr;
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

bool StandardErrorIsTerminal() { return _isatty(_fileno(stderr)) != 0; }
bool StandardOutputIsTerminal() { return _isatty(_fileno(stdout)) != 0; }

void UseBinaryStandardStreams() {
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
}

void StopOnSignals(StopWord* stop) {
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

StopWord* stopFlag = nullptr;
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

}  // namespace

bool StandardErrorIsTerminal() { return isatty(STDERR_FILENO) != 0; }
bool StandardOutputIsTerminal() { return isatty(STDOUT_FILENO) != 0; }

void UseBinaryStandardStreams() {}

void StopOnSignals(StopWord* stop) {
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

}  // namespace tool
}  // namespace zelvane
