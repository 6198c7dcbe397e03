// The loader's part of the stand-in: which modules are attached, and the
// delivery of entry notifications to them, one at a time.
#include <mutex>
#include <new>

#include "framework_internal.h"

namespace {

struct Attached {
  FwInstance instance;
  FwEntryPoint entry;
  Attached* next;
};

// Plain data (see framework.cpp). Recursive, as a module's entry may load
// another module.
Attached* g_attached;
std::recursive_mutex g_loaderLock;

int Deliver(FwInstance instance, FwEntryPoint entry, uint32_t reason) {
  int result = entry(instance, reason, nullptr);
  fw::Record(FW_CALL_NOTIFY, nullptr, instance, reason, result);
  return result;
}

}  // namespace

extern "C" {

int FwLoaderAttachModule(FwInstance instance, FwEntryPoint entry) {
  if (entry == nullptr) return 0;
  std::lock_guard<std::recursive_mutex> hold(g_loaderLock);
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
  std::lock_guard<std::recursive_mutex> hold(g_loaderLock);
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
  std::lock_guard<std::recursive_mutex> hold(g_loaderLock);
  int notified = 0;
  for (Attached* node = g_attached; node != nullptr; node = node->next) {
    Deliver(node->instance, node->entry, reason);
    ++notified;
  }
  return notified;
}

size_t FwTestAttachedModules(void) {
  std::lock_guard<std::recursive_mutex> hold(g_loaderLock);
  size_t n = 0;
  for (Attached* node = g_attached; node != nullptr; node = node->next) ++n;
  return n;
}

}  // extern "C"
