// The loader's part of the stand-in, for POSIX, where shared objects get no
// entry notifications of their own: which modules are attached, and the
// delivery of notifications to them, one at a time.
#include <pthread.h>

#include <new>

#include "framework/framework_internal.h"

namespace {

struct Attached {
  FwInstance instance;
  FwEntryPoint entry;
  Attached* next;
};

// Plain data (see framework.cpp). The lock is held while an entry runs, so
// that notifications come one at a time; it is recursive, as a module's
// entry may load or unload another module.
Attached* g_attached;
pthread_once_t g_loaderLockOnce = PTHREAD_ONCE_INIT;
pthread_mutex_t g_loaderLock;

void InitLoaderLock() {
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(&g_loaderLock, &attr);
  pthread_mutexattr_destroy(&attr);
}

class LoaderGuard {
 public:
  LoaderGuard() {
    pthread_once(&g_loaderLockOnce, InitLoaderLock);
    pthread_mutex_lock(&g_loaderLock);
  }
  ~LoaderGuard() { pthread_mutex_unlock(&g_loaderLock); }
  LoaderGuard(const LoaderGuard&) = delete;
  LoaderGuard& operator=(const LoaderGuard&) = delete;
};

int Deliver(FwInstance instance, FwEntryPoint entry, uint32_t reason) {
  int result = entry(instance, reason, nullptr);
  fw::Record(FW_CALL_NOTIFY, nullptr, instance, reason, result);
  return result;
}

}  // namespace

extern "C" {

int FwLoaderAttachModule(FwInstance instance, FwEntryPoint entry) {
  if (entry == nullptr) return 0;
  LoaderGuard hold;
  Attached* node = new (std::nothrow) Attached{instance, entry, nullptr};
  if (node == nullptr) return 0;  // as a load that fails for want of memory
  int result = Deliver(instance, entry, DLL_PROCESS_ATTACH);
  if (result == 0) {
    delete node;
    return 0;
  }
  Attached** tail = &g_attached;
  while (*tail != nullptr) tail = &(*tail)->next;
  *tail = node;
  return result;
}

int FwLoaderDetachModule(FwInstance instance) {
  LoaderGuard hold;
  for (Attached** at = &g_attached; *at != nullptr; at = &(*at)->next) {
    Attached* node = *at;
    if (node->instance != instance) continue;
    *at = node->next;
    int result = Deliver(node->instance, node->entry, DLL_PROCESS_DETACH);
    delete node;
    return result;
  }
  return 1;
}

int FwLoaderNotifyModules(uint32_t reason) {
  if (reason == DLL_PROCESS_ATTACH || reason == DLL_PROCESS_DETACH) return -1;
  LoaderGuard hold;
  int notified = 0;
  for (Attached* node = g_attached; node != nullptr; node = node->next) {
    Deliver(node->instance, node->entry, reason);
    ++notified;
  }
  return notified;
}

#if defined(FW_TEST_SEAMS)
size_t FwTestAttachedModules(void) {
  LoaderGuard hold;
  size_t n = 0;
  for (Attached* node = g_attached; node != nullptr; node = node->next) ++n;
  return n;
}
#endif

}  // extern "C"
