/*
 * Test seams of the framework stand-in: failures on demand, a recorder of
 * the calls modules make, and counts of what the framework holds. Only the
 * tests' build of the framework (FW_TEST_SEAMS, target
 * zelvane_framework_testing) has them; the one that is installed exports
 * none, so no host can switch its failures on. Not installed.
 */
#ifndef ZVFRAMEWORK_TESTING_H
#define ZVFRAMEWORK_TESTING_H

#include "zvframework.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum FwCall {
  FW_CALL_CURRENT_MODULE_STATE = 1,
  FW_CALL_INITIALISE, /* record, instance; result */
  FW_CALL_ALLOCATE,   /* size; block */
  FW_CALL_CONSTRUCT,  /* block, record, system flag */
  FW_CALL_TERMINATE,  /* record, flag */
  FW_CALL_NOTIFY      /* instance, reason; the entry's result */
} FwCall;

typedef struct FwCallRecord {
  FwCall call;
  const void* record;  /* the extension-module record, if any */
  const void* pointer; /* the instance or the block, if any */
  uint64_t value;      /* size, flag or reason */
  int64_t result;      /* the result, or the block as an integer */
} FwCallRecord;

#define FW_MAX_CALL_RECORDS 64

/* Forgets the calls recorded so far, and turns failures off. */
FW_API void FwTestReset(void);
/* While `on`, FwInitExtensionModule fails / FwAllocObject gives null. */
FW_API void FwTestFailInitialise(int on);
FW_API void FwTestFailAllocation(int on);
/* Copies up to `capacity` of the calls made since the last FwTestReset (at
 * most FW_MAX_CALL_RECORDS are kept); returns how many were made. */
FW_API size_t FwTestCalls(FwCallRecord* out, size_t capacity);

/* Blocks from FwAllocObject not yet released, link objects in the chain,
 * modules the (POSIX) loader holds as attached. */
FW_API size_t FwTestLiveBlocks(void);
FW_API size_t FwTestLinkCount(void);
#if !defined(_WIN32)
FW_API size_t FwTestAttachedModules(void);
#endif
/* Runtime classes and class factories the linked modules brought in. */
FW_API void FwTestLinkedClasses(size_t* classes, size_t* factories);

#ifdef __cplusplus
}
#endif

#endif /* ZVFRAMEWORK_TESTING_H */
