// The framework's hook, as the framework ships it for extension modules to
// compile in.
#include "module/module_entry.h"

namespace zelvane {

int PreConstructHook(FwInstance, uint32_t reason, void*) {
  if (reason == DLL_PROCESS_ATTACH) {
    FwModuleState* state = FwCurrentModuleState();
    state->pendingClassList = state->classList;
    state->classList = nullptr;
    state->pendingFactoryList = state->factoryList;
    state->factoryList = nullptr;
  }
  return 1;
}

}  // namespace zelvane
