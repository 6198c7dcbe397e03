#include "lib/pipeline/thread_pool.h"

#if !defined(ZELVANE_NO_THREADS)
#include <thread>
#if !defined(_WIN32)
#include <condition_variable>
#include <mutex>
#include <new>

#include <pthread.h>
#endif

#include "lib/pipeline/call_threads.h"
#endif

namespace zelvane {

#if !defined(ZELVANE_NO_THREADS) && !defined(_WIN32)
namespace {

constexpr unsigned kMostWorkers = kMaxCallThreads - 1;

// One call's offer to the workers; it lives on the caller's stack, so a
// worker may use it only between joining (under the lock) and counting
// itself out (under the lock): the caller waits for exactly those.
struct Offer {
  void (*run)(void*, unsigned);
  void* context;
  unsigned wanted;      // workers the call can use
  unsigned joined = 0;  // workers that took it
  unsigned left = 0;    // of those, the ones that are done with it
  Offer* next = nullptr;
};

struct Pool {
  std::condition_variable wake;  // for workers: an offer, or the end
  std::condition_variable done;  // for callers: a worker is done with a call
  std::thread workers[kMostWorkers];
  unsigned started = 0;
  unsigned callers = 0;  // calls inside RunOnPool with this pool
  bool stopping = false;
  Offer* offers = nullptr;  // open offers with room for another worker
  Pool* abandoned = nullptr;  // a forked parent's pools, kept reachable
};

// Constant-initialised, so that it is there before anything can call. It
// guards everything of the pool, the offers included, and is held only for
// a few instructions.
std::mutex gMutex;
Pool* gPool = nullptr;
Pool* gAbandoned = nullptr;
bool gForkHandlers = false;  // under gMutex

#if defined(__SANITIZE_THREAD__)
#define ZELVANE_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ZELVANE_TSAN 1
#endif
#endif
#if defined(ZELVANE_TSAN)
// ThreadSanitizer ends a child that starts threads after a threaded parent
// forked it; under it a child's calls run on their caller alone.
bool gForkedChild = false;
#endif

void Unlink(Pool* pool, Offer* offer) {
  for (Offer** at = &pool->offers; *at != nullptr; at = &(*at)->next) {
    if (*at == offer) {
      *at = offer->next;
      return;
    }
  }
}

void Work(Pool* pool) {
  std::unique_lock<std::mutex> lock(gMutex);
  for (;;) {
    while (!pool->stopping && pool->offers == nullptr) pool->wake.wait(lock);
    if (pool->stopping) return;
    Offer* offer = pool->offers;
    const unsigned k = ++offer->joined;
    if (offer->joined == offer->wanted) pool->offers = offer->next;
    lock.unlock();
    offer->run(offer->context, k);
    lock.lock();
    ++offer->left;
    // The caller may return as soon as the lock is given up: the offer is
    // not touched again, and the condition variable is the pool's.
    pool->done.notify_all();
  }
}

// A child of fork() has none of the workers, and the lock is held by the
// forking thread (prepare takes it, so that no other thread holds it then):
// the child leaves the parent's pool alone and makes a fresh one if it
// calls.
void BeforeFork() { gMutex.lock(); }
void AfterForkInParent() { gMutex.unlock(); }
void AfterForkInChild() {
  if (gPool != nullptr) {
    gPool->abandoned = gAbandoned;
    gAbandoned = gPool;
    gPool = nullptr;
  }
#if defined(ZELVANE_TSAN)
  gForkedChild = true;
#endif
  gMutex.unlock();
}

// Registers the fork handlers; under gMutex. Registered from the library
// itself, so that glibc drops them when it is unloaded.
bool HandleForks() {
  if (!gForkHandlers) gForkHandlers = pthread_atfork(BeforeFork, AfterForkInParent, AfterForkInChild) == 0;
  return gForkHandlers;
}

// The handlers exist from the moment the library is loaded (or, linked in
// statically, before main), before any call can hold gMutex. Registered on
// a call instead, a fork could land between the call taking gMutex and
// the handlers' registration (which itself waits while a fork runs), and
// the child would get gMutex locked by a thread it does not have, to hang
// on in its first threaded call or at exit.
struct ForkHandlersAtLoad {
  ForkHandlersAtLoad() {
    std::lock_guard<std::mutex> lock(gMutex);
    HandleForks();
  }
};
ForkHandlersAtLoad gForkHandlersAtLoad;

// The pool, with up to `wanted` workers started; null where none can be.
// Under gMutex.
Pool* Ready(unsigned wanted) {
#if defined(ZELVANE_TSAN)
  if (gForkedChild) return nullptr;
#endif
  if (gPool == nullptr) {
    // A pool is only ever made where a fork is handled: a host whose own
    // static initialiser calls before the library's has run (possible only
    // in a static link) registers here, or runs its calls alone.
    if (!HandleForks()) return nullptr;
    gPool = new (std::nothrow) Pool;
    if (gPool == nullptr) return nullptr;
  }
  Pool* pool = gPool;
  if (pool->stopping) return nullptr;
  while (pool->started < wanted && pool->started < kMostWorkers) {
    if (!StartCallThread(&pool->workers[pool->started], [pool] { Work(pool); })) break;
    ++pool->started;
  }
  return pool->started > 0 ? pool : nullptr;
}

// Joins the workers when the library is unloaded (a destructor of the
// shared library) or the process exits, so that none is left running code
// that is gone. A call still running on another thread keeps its workers
// until it is done, and the pool then stays, stopped.
struct PoolEnd {
  constexpr PoolEnd() = default;
  PoolEnd(const PoolEnd&) = delete;
  PoolEnd& operator=(const PoolEnd&) = delete;
  ~PoolEnd() {
    Pool* pool = nullptr;
    {
      std::lock_guard<std::mutex> lock(gMutex);
      pool = gPool;
      if (pool == nullptr) return;
      pool->stopping = true;
    }
    pool->wake.notify_all();
    for (unsigned i = 0; i < pool->started; ++i) pool->workers[i].join();
    std::lock_guard<std::mutex> lock(gMutex);
    if (pool->callers == 0) {
      gPool = nullptr;
      delete pool;
    }
  }
};
PoolEnd gPoolEnd;

}  // namespace

void RunOnPool(unsigned count, void (*run)(void*, unsigned), void* context) {
  if (count > kMaxCallThreads) count = kMaxCallThreads;
  Offer offer{run, context, count > 1 ? count - 1 : 0};
  Pool* pool = nullptr;
  if (offer.wanted > 0) {
    std::lock_guard<std::mutex> lock(gMutex);
    pool = Ready(offer.wanted);
    if (pool != nullptr) {
      offer.next = pool->offers;
      pool->offers = &offer;
      ++pool->callers;
    }
  }
  if (pool != nullptr) {
    for (unsigned i = 0; i < offer.wanted; ++i) pool->wake.notify_one();
  }
  run(context, 0);
  if (pool == nullptr) return;
  std::unique_lock<std::mutex> lock(gMutex);
  Unlink(pool, &offer);  // no worker joins from now on
  pool->done.wait(lock, [&offer] { return offer.left == offer.joined; });
  --pool->callers;
}

unsigned PoolWorkers() {
  std::lock_guard<std::mutex> lock(gMutex);
  return gPool != nullptr ? gPool->started : 0;
}

#elif !defined(ZELVANE_NO_THREADS)

// On Windows a call's threads are its own, started and joined within it.
// Workers that outlived a call could not be joined when the DLL is
// unloaded (FreeLibrary holds the loader lock that each thread's end waits
// for), so they would have to hold it loaded past the host's FreeLibrary,
// and the module must withdraw from the framework when the host frees it.
void RunOnPool(unsigned count, void (*run)(void*, unsigned), void* context) {
  if (count > kMaxCallThreads) count = kMaxCallThreads;
  std::thread threads[kMaxCallThreads];
  unsigned started = 1;
  while (started < count) {
    const unsigned k = started;
    if (!StartCallThread(&threads[k], [run, context, k] { run(context, k); })) break;
    ++started;
  }
  run(context, 0);
  for (unsigned k = 1; k < started; ++k) threads[k].join();
}
unsigned PoolWorkers() { return 0; }

#else

void RunOnPool(unsigned, void (*run)(void*, unsigned), void* context) { run(context, 0); }
unsigned PoolWorkers() { return 0; }

#endif

}  // namespace zelvane
