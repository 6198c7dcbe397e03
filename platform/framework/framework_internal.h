// What the parts of the framework stand-in share among themselves.
#ifndef ZVFRAMEWORK_INTERNAL_H
#define ZVFRAMEWORK_INTERNAL_H

#include "zvframework.h"
#include "zvframework_testing.h"

namespace fw {

// Adds one call to the recorder (thread-safe).
void Record(FwCall call, const void* record, const void* pointer, uint64_t value,
            int64_t result);

// String `id` of one module's resources, as FwLoadString gives it; 0 if the
// module does not carry it. Provided per platform.
int LoadModuleString(FwInstance resources, uint32_t id, FwChar* buffer, int capacity);

}  // namespace fw

#endif
