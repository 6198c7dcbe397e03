#include "lib/pipeline/thread_pool.h"

#if !defined(ZELVANE_NO_THREADS)
#include <atomic>
#if defined(_WIN32)
#include <windows.h>
#else
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <new>
#include <thread>

#include <pthread.h>
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif
#endif

#include "lib/pipeline/call_threads.h"
#endif

namespace zelvane {

#if !defined(ZELVANE_NO_THREADS) && !defined(_WIN32)
namespace {

constexpr unsigned kMostWorkers = kMaxCallThreads - 1;
static_assert(kMostWorkers <= 32, "the idle workers are bits of a 32-bit word");

using Clock = std::chrono::steady_clock;

// How long a worker keeps looking for its next call after its last share,
// and how long a caller looks for its workers' end, before either sleeps.
// A sleeping worker's wake-up costs tens of microseconds on a virtual
// machine, a tenth or more of a 1920 x 1080 frame's call on eight threads,
// and it is paid again by the caller if it sleeps too. A host that calls
// frame after frame finds the workers still looking (0.2 ms was too short
// for calls 0.2 ms apart here; half a millisecond halved the frame's
// time), and one that stops calling has them all asleep half a millisecond
// later: less than one thread takes for that frame alone (0.65 ms), so
// that the spin costs a host at most about what the workers saved it.
constexpr auto kHotWorker = std::chrono::microseconds(500);
constexpr auto kHotCaller = std::chrono::microseconds(200);

// A moment's wait in a spin, which leaves the core to its other hardware
// thread and the memory system quiet.
inline void Relax() {
#if defined(__x86_64__) || defined(__i386__)
  _mm_pause();
#elif defined(__aarch64__) || (defined(__arm__) && defined(__ARM_ARCH) && __ARM_ARCH >= 7)
  __asm__ __volatile__("yield");
#endif
}

// Spins until done() or `until`, reading the clock only every few rounds
// (a read costs what tens of pauses do). True when done() came first.
template <typename Done>
bool SpinUntil(Clock::time_point until, Done done) {
  for (unsigned round = 0;; ++round) {
    if (done()) return true;
    if (round % 32 == 31 && Clock::now() >= until) return done();
    Relax();
  }
}

// One call's offer to the workers it chose; it lives on the caller's stack.
// Each chosen worker either takes the offer from its mailbox or has it
// withdrawn by the caller (one exchange each, so never both), and one that
// took it touches it last when it counts itself out.
struct Offer {
  void (*run)(void*, unsigned);
  void* context;
  std::atomic<unsigned> next{1};  // the k of the next worker to begin
  // Chosen workers neither done nor withdrawn, and kCallerAsleep.
  std::atomic<unsigned> outstanding{0};
};
constexpr unsigned kCallerAsleep = 1u << 31;

// Each on cache lines of its own, so that a caller handing one its offer
// and the worker spinning on it disturb no other.
struct alignas(64) Worker {
  std::atomic<Offer*> mail{nullptr};
  std::atomic<bool> asleep{false};
  std::mutex mutex;  // over the sleep, with `wake`
  std::condition_variable wake;
  std::thread thread;
};

struct Pool {
  Worker workers[kMostWorkers];
  std::atomic<bool> stopping{false};
  std::mutex doneMutex;  // over a caller's sleep, with `done`
  std::condition_variable done;
  // Under gMutex:
  unsigned started = 0;
  uint32_t idle = 0;          // the workers no call holds, a bit each
  unsigned callers = 0;       // calls inside RunOnPool with this pool
  Pool* abandoned = nullptr;  // a forked parent's pools, kept reachable
};

// Constant-initialised, so that it is there before anything can call. It
// guards the choice of workers and their start, and is held only for a
// few instructions, once at a call's start and once at its end; the
// hand-off itself takes no lock.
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

void CountOut(Pool* pool, Offer* offer) {
  // The last touch of the offer: the caller may return the moment it sees
  // the count fall, so only the pool's own are used after it.
  if (offer->outstanding.fetch_sub(1, std::memory_order_acq_rel) == (kCallerAsleep | 1)) {
    { std::lock_guard<std::mutex> lock(pool->doneMutex); }
    pool->done.notify_all();
  }
}

void Work(Pool* pool, Worker* self) {
  Clock::time_point hotUntil = Clock::now() + kHotWorker;
  for (;;) {
    Offer* offer = self->mail.load(std::memory_order_relaxed);
    if (offer != nullptr &&
        (offer = self->mail.exchange(nullptr, std::memory_order_acquire)) != nullptr) {
      offer->run(offer->context, offer->next.fetch_add(1, std::memory_order_relaxed));
      CountOut(pool, offer);
      hotUntil = Clock::now() + kHotWorker;
      continue;
    }
    if (pool->stopping.load(std::memory_order_acquire)) return;
    if (SpinUntil(hotUntil, [self, pool] {
          return self->mail.load(std::memory_order_relaxed) != nullptr ||
                 pool->stopping.load(std::memory_order_relaxed);
        })) {
      continue;
    }
    // Asleep before the mailbox is read, as a caller writes the mailbox
    // before it reads whether to wake: one of the two sees the other.
    std::unique_lock<std::mutex> lock(self->mutex);
    self->asleep.store(true, std::memory_order_seq_cst);
    while (self->mail.load(std::memory_order_seq_cst) == nullptr &&
           !pool->stopping.load(std::memory_order_seq_cst)) {
      self->wake.wait(lock);
    }
    self->asleep.store(false, std::memory_order_relaxed);
  }
}

void Deliver(Worker* worker, Offer* offer) {
  worker->mail.store(offer, std::memory_order_seq_cst);
  if (worker->asleep.load(std::memory_order_seq_cst)) {
    { std::lock_guard<std::mutex> lock(worker->mutex); }
    worker->wake.notify_one();
  }
}

// A child of fork() has none of the workers, and the lock is held by the
// forking thread (prepare takes it, so that no other thread holds it then):
// the child leaves the parent's pool alone, its workers' locks included,
// and makes a fresh one if it calls.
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
  if (!gForkHandlers)
    gForkHandlers = pthread_atfork(BeforeFork, AfterForkInParent, AfterForkInChild) == 0;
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
  if (pool->stopping.load(std::memory_order_relaxed)) return nullptr;
  while (pool->started < wanted && pool->started < kMostWorkers) {
    Worker* worker = &pool->workers[pool->started];
    if (!StartCallThread(&worker->thread, [pool, worker] { Work(pool, worker); })) break;
    pool->idle |= uint32_t{1} << pool->started;
    ++pool->started;
  }
  return pool->started > 0 ? pool : nullptr;
}

// Up to `wanted` idle workers for a call, those still looking for work
// first (they begin at once; a sleeping one first has to be woken). Under
// gMutex.
uint32_t Choose(Pool* pool, unsigned wanted) {
  uint32_t chosen = 0;
  for (int asleep = 0; asleep < 2; ++asleep) {
    for (unsigned i = 0; i < pool->started && wanted > 0; ++i) {
      const uint32_t bit = uint32_t{1} << i;
      if ((pool->idle & bit) == 0 ||
          pool->workers[i].asleep.load(std::memory_order_relaxed) != (asleep == 1)) {
        continue;
      }
      chosen |= bit;
      pool->idle &= ~bit;
      --wanted;
    }
  }
  return chosen;
}

// Joins the workers when the library is unloaded (a destructor of the
// shared library) or the process exits, so that none is left running code
// that is gone. A call still running on another thread keeps the workers
// that began its offer until they are done with it, and the pool then
// stays, stopped.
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
      pool->stopping.store(true, std::memory_order_seq_cst);
    }
    for (unsigned i = 0; i < pool->started; ++i) {
      Worker& worker = pool->workers[i];
      { std::lock_guard<std::mutex> lock(worker.mutex); }
      worker.wake.notify_one();
    }
    for (unsigned i = 0; i < pool->started; ++i) pool->workers[i].thread.join();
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
  const unsigned wanted = count > 1 ? count - 1 : 0;
  Offer offer{run, context};
  Pool* pool = nullptr;
  uint32_t chosen = 0;
  if (wanted > 0) {
    std::lock_guard<std::mutex> lock(gMutex);
    pool = Ready(wanted);
    if (pool != nullptr) chosen = Choose(pool, wanted);
    if (chosen != 0) {
      ++pool->callers;
    } else {
      pool = nullptr;
    }
  }
  if (pool != nullptr) {
    offer.outstanding.store(static_cast<unsigned>(__builtin_popcount(chosen)),
                            std::memory_order_relaxed);
    for (uint32_t bits = chosen; bits != 0; bits &= bits - 1) {
      Deliver(&pool->workers[__builtin_ctz(bits)], &offer);
    }
  }
  run(context, 0);
  if (pool == nullptr) return;
  // A worker that has not begun by now would find nothing left to do, so
  // it is not waited for.
  for (uint32_t bits = chosen; bits != 0; bits &= bits - 1) {
    if (pool->workers[__builtin_ctz(bits)].mail.exchange(nullptr, std::memory_order_acq_rel) ==
        &offer) {
      offer.outstanding.fetch_sub(1, std::memory_order_relaxed);
    }
  }
  auto allDone = [&offer] {
    return (offer.outstanding.load(std::memory_order_acquire) & ~kCallerAsleep) == 0;
  };
  if (!SpinUntil(Clock::now() + kHotCaller, allDone)) {
    std::unique_lock<std::mutex> lock(pool->doneMutex);
    if (offer.outstanding.fetch_or(kCallerAsleep, std::memory_order_acq_rel) != 0) {
      pool->done.wait(lock, allDone);
    }
  }
  std::lock_guard<std::mutex> lock(gMutex);
  pool->idle |= chosen;
  --pool->callers;
}

#elif !defined(ZELVANE_NO_THREADS)

namespace {

// What the system's workers share of one call; on the caller's stack.
struct Call {
  void (*run)(void*, unsigned);
  void* context;
  std::atomic<unsigned> next{1};  // the k of the next callback to begin
};

VOID CALLBACK RunCallback(PTP_CALLBACK_INSTANCE, PVOID context, PTP_WORK) {
  Call* call = static_cast<Call*>(context);
  call->run(call->context, call->next.fetch_add(1, std::memory_order_relaxed));
}

}  // namespace

// On Windows the workers are the system's thread pool, not the library's:
// a DLL's own threads could not be joined when it is unloaded (FreeLibrary
// holds the loader lock that each thread's end waits for), so they would
// have to hold it loaded past the host's FreeLibrary. The system's threads
// run the library's code only inside a call, which waits for every
// callback that began and cancels the rest before it returns.
void RunOnPool(unsigned count, void (*run)(void*, unsigned), void* context) {
  if (count > kMaxCallThreads) count = kMaxCallThreads;
  Call call{run, context};
  PTP_WORK work = count > 1 ? CreateThreadpoolWork(RunCallback, &call, nullptr) : nullptr;
  for (unsigned k = 1; work != nullptr && k < count; ++k) SubmitThreadpoolWork(work);
  run(context, 0);
  if (work == nullptr) return;
  WaitForThreadpoolWorkCallbacks(work, TRUE);
  CloseThreadpoolWork(work);
}

#else

void RunOnPool(unsigned, void (*run)(void*, unsigned), void* context) { run(context, 0); }

#endif

}  // namespace zelvane
