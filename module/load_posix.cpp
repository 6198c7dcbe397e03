// On POSIX the module's resources are compiled in as the framework's
// resource directory, whose address is the module's instance handle, and
// the loader's notifications come from loading and unloading the shared
// object: attach when it is loaded (dlopen, or process start), detach when
// it is unloaded (dlclose, or process exit). The framework's loader part
// delivers them to the start-up code, and thread notifications too.
#include "module/module_entry.h"
#include "module/zelvane_resources.h"

namespace {

const FwStringResource kStrings[] = {
    {IDS_SOCKETS_INIT_FAILED, u"" IDS_SOCKETS_INIT_FAILED_TEXT},
};

const FwResourceDirectory kResources = {FW_RESOURCE_MAGIC, ZELVANE_RESOURCE_LANGUAGE, kStrings,
                                        sizeof kStrings / sizeof kStrings[0]};

FwInstance ModuleInstance() {
  // The framework only reads through the handle.
  return const_cast<FwResourceDirectory*>(&kResources);
}

// A load refused here cannot fail dlopen; the module then stays mapped but
// unregistered, and the loader sends it nothing more.
__attribute__((constructor)) void AttachOnLoad() {
  FwLoaderAttachModule(ModuleInstance(), &zelvane::ModuleStartup);
}

__attribute__((destructor)) void DetachOnUnload() { FwLoaderDetachModule(ModuleInstance()); }

}  // namespace
