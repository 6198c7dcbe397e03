// The run-time's start-up code for the module.
#include "module/module_entry.h"

namespace zelvane {
namespace {

// Set when the module refused its load. The refusal is final: nothing is
// undone, and no later notification reaches the handlers (a loader may
// still deliver a detach for it).
bool g_loadRefused;

}  // namespace

int ModuleStartup(FwInstance instance, uint32_t reason, void* reserved) {
  if (reason == DLL_PROCESS_ATTACH) {
    g_loadRefused = true;
    if (PreConstructHook(instance, reason, reserved) == 0) return 0;
    // The module's static initialisers would run here; it has none.
    int result = ModuleEntryHandler(instance, reason, reserved);
    g_loadRefused = result == 0;
    return result;
  }
  if (g_loadRefused) {
    if (reason == DLL_PROCESS_DETACH) g_loadRefused = false;
    return 1;
  }
  if (reason == DLL_PROCESS_DETACH) {
    int result = ModuleEntryHandler(instance, reason, reserved);
    // Exit processing would run here: the module registers no exit
    // functions and has no termination tables. The process goes on.
    if (PreConstructHook(instance, reason, reserved) == 0) result = 0;
    return result;
  }
  return ModuleEntryHandler(instance, reason, reserved);
}

}  // namespace zelvane
