// The module's handlers of the loader's entry notifications, and the
// start-up code that every notification goes through.
#ifndef ZELVANE_MODULE_ENTRY_H
#define ZELVANE_MODULE_ENTRY_H

#include <cstdint>

#include "zvframework.h"

namespace zelvane {

// The framework's hook for extension modules, compiled into the module. On
// process attach it sets the host's class lists aside, so that what the
// module's static initialisers register can be told apart. Always 1.
int PreConstructHook(FwInstance instance, uint32_t reason, void* reserved);

// Registers the module with the framework on process attach (0 refuses the
// load) and withdraws it on process detach; any other reason changes
// nothing. 1 unless the load is refused.
int ModuleEntryHandler(FwInstance instance, uint32_t reason, void* reserved);

// The run-time's start-up code: receives every entry notification the
// loader delivers (from the ELF constructor and destructor on POSIX, from
// DllMain on Windows) and calls the two above in the order each reason
// needs. Its result is the notification's result.
int ModuleStartup(FwInstance instance, uint32_t reason, void* reserved);

}  // namespace zelvane

#endif
