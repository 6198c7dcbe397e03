// On POSIX a module's instance handle is the address of the resource
// directory it carries.
#include "framework/framework_internal.h"

namespace fw {

int LoadModuleString(FwInstance resources, uint32_t id, FwChar* buffer, int capacity) {
  const auto* directory = static_cast<const FwResourceDirectory*>(resources);
  if (directory->magic != FW_RESOURCE_MAGIC) return 0;
  for (size_t i = 0; i < directory->stringCount; ++i) {
    const FwStringResource& entry = directory->strings[i];
    if (entry.id != id || entry.text == nullptr || entry.text[0] == 0) continue;
    int n = 0;
    while (n < capacity - 1 && entry.text[n] != 0) {
      buffer[n] = entry.text[n];
      ++n;
    }
    buffer[n] = 0;
    return n;
  }
  return 0;
}

}  // namespace fw
