/*
 * zvframework: our stand-in for the platform's application-framework class
 * library, reduced to what an extension module and its host need. Hosts and
 * extension modules link this one shared library, so they share one module
 * state and one resource-search chain.
 *
 * An extension module, on load:
 *   FwInitExtensionModule(&record, instance)      registers it (0: refuse)
 *   block = FwAllocObject(FW_LINK_OBJECT_SIZE)    may give null
 *   FwConstructLinkObject(block, &record, 0)      links its resources in
 * and on unload FwTermExtensionModule(&record, 0), which takes every link
 * object of the record out of the chain and releases it. A host finds a
 * string in whichever linked module carries it with FwLoadString.
 *
 * The library takes a lock of its own around the chain, so hosts may look
 * strings up from any thread while modules come and go.
 */
#ifndef ZVFRAMEWORK_H
#define ZVFRAMEWORK_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#include <wchar.h>
#if defined(FW_BUILDING)
#define FW_API __declspec(dllexport)
#else
#define FW_API __declspec(dllimport)
#endif
typedef wchar_t FwChar; /* UTF-16, as the platform's string resources */
#else
#if defined(FW_BUILDING) && defined(__GNUC__)
#define FW_API __attribute__((visibility("default")))
#else
#define FW_API
#endif
#if defined(__cplusplus)
typedef char16_t FwChar;
#else
#include <uchar.h>
typedef char16_t FwChar;
#endif
#endif

/* Reason codes of the loader's library entry notification. */
#if !defined(DLL_PROCESS_ATTACH)
#define DLL_PROCESS_DETACH 0
#define DLL_PROCESS_ATTACH 1
#define DLL_THREAD_ATTACH 2
#define DLL_THREAD_DETACH 3
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* A loaded module, as the loader knows it. On Windows it is the module's
 * image; on POSIX, the address of its FwResourceDirectory (below), which is
 * where its resources are found, as they are in an image. */
typedef void* FwInstance;

typedef struct FwRuntimeClass {
  const char* className;
  struct FwRuntimeClass* next;
} FwRuntimeClass;

typedef struct FwClassFactory {
  const char* className;
  struct FwClassFactory* next;
} FwClassFactory;

/* The host's module state. Classes and factories register at the head of
 * their lists while static initialisers run. While an extension module is
 * being loaded, its hook moves the host's lists into the pending slots, so
 * that what the module's initialisers register can be told apart;
 * FwInitExtensionModule gives that to the module and puts the host's lists
 * back. */
typedef struct FwModuleState {
  FwRuntimeClass* classList;
  FwClassFactory* factoryList;
  FwRuntimeClass* pendingClassList;
  FwClassFactory* pendingFactoryList;
} FwModuleState;

/* One per extension module, owned by the module, zero-filled before the
 * first FwInitExtensionModule and filled in by it. */
typedef struct FwExtensionModule {
  int initialized;
  FwInstance module;
  FwInstance resources;
  FwRuntimeClass* classList;
  FwClassFactory* factoryList;
} FwExtensionModule;

/* What FwConstructLinkObject needs from FwAllocObject. */
#define FW_LINK_OBJECT_SIZE 64

typedef struct FwLinkObject FwLinkObject;

FW_API FwModuleState* FwCurrentModuleState(void);

/* Nonzero on success. Takes the classes and factories registered since the
 * hook set the host's aside, and returns the host's to their lists (also
 * when it fails, so a refused load leaves the host as it was). */
FW_API int FwInitExtensionModule(FwExtensionModule* record, FwInstance instance);

/* A block of `size` bytes, aligned for any object, or null. */
FW_API void* FwAllocObject(size_t size);

/* Constructs the link object in `block` (FW_LINK_OBJECT_SIZE bytes from
 * FwAllocObject) and puts it at the head of the resource-search chain; from
 * then on the block belongs to the framework. Null `block`: nothing. */
FW_API FwLinkObject* FwConstructLinkObject(void* block, FwExtensionModule* record, int systemFlag);

/* Withdraws the registration: takes the record's link objects out of the
 * chain, releases them and zero-fills the record. `all` is accepted for
 * the framework's interface and changes nothing here. */
FW_API void FwTermExtensionModule(FwExtensionModule* record, int all);

/* The host's resource look-up: copies string `id` of the first module in
 * the chain that carries it into `buffer`, truncated to capacity - 1 units
 * and NUL-terminated. Returns the number of units copied, 0 if no module
 * carries it (string resources are never empty). */
FW_API int FwLoadString(uint32_t id, FwChar* buffer, int capacity);

/* On POSIX a module carries its resources as one of these, and its
 * instance handle is the directory's address. */
#define FW_RESOURCE_MAGIC 0x5a565253u /* "ZVRS" */

typedef struct FwStringResource {
  uint32_t id;
  const FwChar* text; /* NUL-terminated */
} FwStringResource;

typedef struct FwResourceDirectory {
  uint32_t magic;
  uint16_t language;
  const FwStringResource* strings;
  size_t stringCount;
} FwResourceDirectory;

#if !defined(_WIN32)
/* The loader, for platforms whose own loader does not deliver entry
 * notifications (POSIX shared objects): a module's load and unload code
 * hands its entry point over, and the loader delivers process attach and
 * detach to it, and any other reason through FwLoaderNotifyModules (a POSIX
 * process has no thread-start notification of its own). */
typedef int (*FwEntryPoint)(FwInstance instance, uint32_t reason, void* reserved);

/* Delivers DLL_PROCESS_ATTACH and returns the entry's result. A module
 * that refuses is not loaded: it gets no further notification. */
FW_API int FwLoaderAttachModule(FwInstance instance, FwEntryPoint entry);
/* Delivers DLL_PROCESS_DETACH to a module that was attached, and forgets
 * it. Returns the entry's result, 1 if the module was not attached. */
FW_API int FwLoaderDetachModule(FwInstance instance);
/* Delivers `reason` (not a process attach or detach) to every attached
 * module, in the order they were attached. Returns how many were notified,
 * -1 for a process reason. */
FW_API int FwLoaderNotifyModules(uint32_t reason);
#endif

#ifdef __cplusplus
}
#endif

#endif /* ZVFRAMEWORK_H */
