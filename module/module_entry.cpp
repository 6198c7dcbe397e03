// Registration with the framework while the module is loaded.
#include "module/module_entry.h"

namespace zelvane {
namespace {

// Owned by the module from load to unload; zero-filled at load, as static
// storage is, and filled in by the framework.
FwExtensionModule g_extensionModule;

}  // namespace

int ModuleEntryHandler(FwInstance instance, uint32_t reason, void*) {
  if (reason == DLL_PROCESS_ATTACH) {
    if (FwInitExtensionModule(&g_extensionModule, instance) == 0) return 0;
    // Without a link object the host cannot see the module's resources,
    // but nothing of the module needs them, so the load goes on. Once
    // constructed, the link object is the framework's to release.
    void* block = FwAllocObject(FW_LINK_OBJECT_SIZE);
    if (block != nullptr) FwConstructLinkObject(block, &g_extensionModule, 0);
    return 1;
  }
  if (reason == DLL_PROCESS_DETACH) {
    FwTermExtensionModule(&g_extensionModule, 0);
  }
  return 1;
}

}  // namespace zelvane
