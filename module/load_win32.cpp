// On Windows the platform's loader delivers the entry notifications itself:
// the C run-time's DLL entry point receives them and passes each to DllMain,
// which hands it to the module's start-up code unchanged. The instance
// handle is the module's image, where the framework finds its resources.
//
// mingw-w64's entry point sets up its own run-time (and runs any static
// initialisers) before DllMain on attach, and runs its exit processing
// after DllMain on detach; the module itself registers neither.
#include <windows.h>

#include "module/module_entry.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  return zelvane::ModuleStartup(instance, reason, reserved) != 0 ? TRUE : FALSE;
}
