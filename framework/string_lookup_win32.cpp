// On Windows a module's instance handle is its image, and its strings are
// found there by the platform's own resource look-up.
#include <windows.h>

#include "framework/framework_internal.h"

namespace fw {

int LoadModuleString(FwInstance resources, uint32_t id, FwChar* buffer, int capacity) {
  return LoadStringW(static_cast<HINSTANCE>(resources), id, buffer, capacity);
}

}  // namespace fw
