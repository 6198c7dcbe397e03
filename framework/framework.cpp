// The framework stand-in: the host's module state, extension-module
// registration, the object allocator, the link objects that make up the
// resource-search chain, and the host's string look-up.
#include <cstddef>
#include <cstdlib>
#include <new>

#include "framework/framework_internal.h"

// Everything a module's resources and classes need to be found from the
// host, kept by the framework from construction until the module's
// registration is withdrawn.
struct FwLinkObject {
  FwLinkObject* next;
  FwExtensionModule* record;  // whose registration this belongs to
  FwInstance module;
  FwInstance resources;
  FwRuntimeClass* classList;
  FwClassFactory* factoryList;
  int systemFlag;
};

static_assert(sizeof(FwLinkObject) <= FW_LINK_OBJECT_SIZE,
              "modules allocate FW_LINK_OBJECT_SIZE bytes for a link object");
static_assert(alignof(FwLinkObject) <= alignof(std::max_align_t),
              "FwAllocObject's blocks are aligned for any object");

namespace {

// Plain data only: modules still call in from their unload code while the
// process exits, so nothing here may have a destructor that runs first.
struct Framework {
  FwModuleState state;
  FwLinkObject* chain;  // head: the most recently linked module
#if defined(FW_TEST_SEAMS)
  size_t liveBlocks;
  bool failInitialise;
  bool failAllocation;
  FwCallRecord calls[FW_MAX_CALL_RECORDS];
  size_t callCount;
#endif
};

Framework g_framework;
std::atomic_flag g_lock = ATOMIC_FLAG_INIT;

// Failures on demand exist only in the test build; the shipped one never
// fails on purpose.
bool FailInitialise() {
#if defined(FW_TEST_SEAMS)
  return g_framework.failInitialise;
#else
  return false;
#endif
}

bool FailAllocation() {
#if defined(FW_TEST_SEAMS)
  return g_framework.failAllocation;
#else
  return false;
#endif
}

void CountBlock(int change) {
#if defined(FW_TEST_SEAMS)
  g_framework.liveBlocks += static_cast<size_t>(change);
#else
  (void)change;
#endif
}

}  // namespace

#if defined(FW_TEST_SEAMS)
namespace fw {

void Record(FwCall call, const void* record, const void* pointer, uint64_t value, int64_t result) {
  fw::Guard hold(g_lock);
  Framework& f = g_framework;
  if (f.callCount < FW_MAX_CALL_RECORDS) {
    f.calls[f.callCount] = FwCallRecord{call, record, pointer, value, result};
  }
  ++f.callCount;
}

}  // namespace fw
#endif

extern "C" {

FwModuleState* FwCurrentModuleState(void) {
  fw::Record(FW_CALL_CURRENT_MODULE_STATE, nullptr, nullptr, 0, 0);
  return &g_framework.state;
}

int FwInitExtensionModule(FwExtensionModule* record, FwInstance instance) {
  int result;
  {
    fw::Guard hold(g_lock);
    FwModuleState& state = g_framework.state;
    // What was registered since the hook set the host's lists aside
    // belongs to the module.
    FwRuntimeClass* moduleClasses = state.classList;
    FwClassFactory* moduleFactories = state.factoryList;
    state.classList = state.pendingClassList;
    state.factoryList = state.pendingFactoryList;
    state.pendingClassList = nullptr;
    state.pendingFactoryList = nullptr;
    if (record == nullptr || FailInitialise()) {
      result = 0;
    } else {
      if (!record->initialized) {
        record->module = instance;
        record->resources = instance;
        record->classList = moduleClasses;
        record->factoryList = moduleFactories;
        record->initialized = 1;
      }
      result = 1;
    }
  }
  fw::Record(FW_CALL_INITIALISE, record, instance, 0, result);
  return result;
}

void* FwAllocObject(size_t size) {
  void* block = nullptr;
  {
    fw::Guard hold(g_lock);
    if (!FailAllocation()) {
      block = std::malloc(size == 0 ? 1 : size);
      if (block != nullptr) CountBlock(+1);
    }
  }
  fw::Record(FW_CALL_ALLOCATE, nullptr, nullptr, size,
             static_cast<int64_t>(reinterpret_cast<intptr_t>(block)));
  return block;
}

FwLinkObject* FwConstructLinkObject(void* block, FwExtensionModule* record, int systemFlag) {
  fw::Record(FW_CALL_CONSTRUCT, record, block, static_cast<uint64_t>(systemFlag), 0);
  if (block == nullptr || record == nullptr) return nullptr;
  fw::Guard hold(g_lock);
  FwLinkObject* link = new (block) FwLinkObject{
      g_framework.chain,   record,    record->module, record->resources, record->classList,
      record->factoryList, systemFlag};
  g_framework.chain = link;
  return link;
}

void FwTermExtensionModule(FwExtensionModule* record, int all) {
  fw::Record(FW_CALL_TERMINATE, record, nullptr, static_cast<uint64_t>(all), 0);
  if (record == nullptr) return;
  fw::Guard hold(g_lock);
  FwLinkObject** at = &g_framework.chain;
  while (*at != nullptr) {
    FwLinkObject* link = *at;
    if (link->record != record) {
      at = &link->next;
      continue;
    }
    *at = link->next;
    link->~FwLinkObject();
    std::free(link);
    CountBlock(-1);
  }
  *record = FwExtensionModule{};
}

int FwLoadString(uint32_t id, FwChar* buffer, int capacity) {
  if (buffer == nullptr || capacity <= 0) return 0;
  fw::Guard hold(g_lock);
  for (FwLinkObject* link = g_framework.chain; link != nullptr; link = link->next) {
    if (link->resources == nullptr) continue;
    int copied = fw::LoadModuleString(link->resources, id, buffer, capacity);
    if (copied > 0) return copied;
  }
  buffer[0] = 0;
  return 0;
}

// The seams of zvframework_testing.h, only in the build the tests link.
#if defined(FW_TEST_SEAMS)
void FwTestReset(void) {
  fw::Guard hold(g_lock);
  g_framework.failInitialise = false;
  g_framework.failAllocation = false;
  g_framework.callCount = 0;
}

void FwTestFailInitialise(int on) {
  fw::Guard hold(g_lock);
  g_framework.failInitialise = on != 0;
}

void FwTestFailAllocation(int on) {
  fw::Guard hold(g_lock);
  g_framework.failAllocation = on != 0;
}

size_t FwTestCalls(FwCallRecord* out, size_t capacity) {
  fw::Guard hold(g_lock);
  size_t kept = g_framework.callCount < FW_MAX_CALL_RECORDS ? g_framework.callCount
                                                            : FW_MAX_CALL_RECORDS;
  for (size_t i = 0; i < kept && i < capacity; ++i) out[i] = g_framework.calls[i];
  return g_framework.callCount;
}

size_t FwTestLiveBlocks(void) {
  fw::Guard hold(g_lock);
  return g_framework.liveBlocks;
}

size_t FwTestLinkCount(void) {
  fw::Guard hold(g_lock);
  size_t n = 0;
  for (FwLinkObject* link = g_framework.chain; link != nullptr; link = link->next) ++n;
  return n;
}

void FwTestLinkedClasses(size_t* classes, size_t* factories) {
  fw::Guard hold(g_lock);
  *classes = 0;
  *factories = 0;
  for (FwLinkObject* link = g_framework.chain; link != nullptr; link = link->next) {
    for (FwRuntimeClass* c = link->classList; c != nullptr; c = c->next) ++*classes;
    for (FwClassFactory* f = link->factoryList; f != nullptr; f = f->next) ++*factories;
  }
}
#endif

}  // extern "C"
