// The workers that outlive a call, from a host's side: calls from many
// threads at once share them and each gets its exact bytes, a forked child
// can still call, no host signal reaches them, and a process that has
// called still exits at once.
#include <dirent.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "testing/bmp_builder.h"
#include "testing/charcoal_oracle.h"
#include "testing/child_process.h"
#include "testing/public_options.h"
#include "zelvane.h"

namespace {

using zvtest::Bytes;

// A 24-bit picture large enough for threads whatever the policy says, and
// its charcoal; its rows have no padding, so the pixels after the headers
// are also a BGR24 frame.
struct Picture {
  Bytes bmp, expected;
  size_t pixelsAt = 0;
};

const Picture& Large() {
  static const Picture picture = [] {
    Picture p;
    const zvtest::BmpFields fields = zvtest::Fields(1920, 1080);
    p.bmp = zvtest::MakeBmp(fields, zvtest::PatternPixels(fields, 7));
    p.expected = zvtest::Charcoal(p.bmp);
    std::memcpy(&p.pixelsAt, &p.bmp[10], 4);
    return p;
  }();
  return picture;
}

// "" where the memory call and the pixel call both give the oracle's bytes.
std::string CallBoth(unsigned threads) {
  const Picture& p = Large();
  const ZvOptions options = zvtest::OptionsWithThreads(threads);
  Bytes out(p.bmp.size());
  size_t size = 0;
  if (ZvCharcoalMemory(p.bmp.data(), p.bmp.size(), out.data(), out.size(), &size, &options) !=
      ZV_OK)
    return "memory call failed";
  if (out != p.expected) return "memory call gave other bytes";
  Bytes frame(p.bmp.begin() + static_cast<ptrdiff_t>(p.pixelsAt), p.bmp.end());
  if (ZvCharcoalPixels(frame.data(), 1920, 1080, 1920 * 3, ZV_BGR24, &options) != ZV_OK)
    return "pixel call failed";
  if (!std::equal(frame.begin(), frame.end(),
                  p.expected.begin() + static_cast<ptrdiff_t>(p.pixelsAt)))
    return "pixel call gave other bytes";
  return "";
}

std::vector<std::string> Tasks() {
  std::vector<std::string> tasks;
  DIR* dir = opendir("/proc/self/task");
  if (dir == nullptr) return tasks;
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] != '.') tasks.push_back(entry->d_name);
  }
  closedir(dir);
  return tasks;
}

std::string SignalsBlocked(const std::string& task) {
  std::ifstream status("/proc/self/task/" + task + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("SigBlk:", 0) == 0) return line.substr(line.find_first_not_of(" \t", 7));
  }
  return "";
}

// A task's state letter and the processor time it has used, in clock
// ticks, from /proc/self/task/TASK/stat; state 0 where it is gone.
struct TaskTime {
  char state = 0;
  unsigned long long ticks = 0;
};

TaskTime TimeOf(const std::string& task) {
  std::ifstream stat("/proc/self/task/" + task + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  TaskTime time;
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return time;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  // State, then ten fields before utime and stime.
  fields >> time.state;
  for (int i = 0; i < 10; ++i) fields >> field;
  unsigned long long user = 0, system = 0;
  fields >> user >> system;
  time.ticks = user + system;
  return time;
}

// Forks; the child runs `body` and exits with what it returns (or ends
// with exit() when `byExit`), the parent gives back the child's exit
// status, or -1 when it did not end within `seconds` (and is then killed).
template <typename Body>
int InChildWithin(int seconds, Body body, bool byExit = false) {
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) return -2;
  if (pid == 0) {
    const int code = body();
    if (byExit) exit(code);
    _exit(code);
  }
  return zvtest::WaitForChild(pid, seconds);
}

// Host threads at once, each with its own threads option, in rounds: each
// call gets its bytes whichever calls hold the workers, and whatever the
// calls before it did.
TEST(ThreadPool, ManyHostThreadsAtOnceEachGetTheirBytes) {
  const unsigned options[] = {0, 0, 0, 2, 4, 16, 1, 0};
  constexpr int kRounds = 3;
  std::vector<std::string> failures(sizeof options / sizeof options[0] * kRounds);
  std::atomic<int> waiting{static_cast<int>(sizeof options / sizeof options[0])};
  std::vector<std::thread> hosts;
  for (size_t t = 0; t < sizeof options / sizeof options[0]; ++t) {
    hosts.emplace_back([&, t] {
      waiting.fetch_sub(1);
      while (waiting.load() > 0) std::this_thread::yield();
      for (int round = 0; round < kRounds; ++round)
        failures[t * kRounds + round] = CallBoth(options[t]);
    });
  }
  for (std::thread& host : hosts) host.join();
  EXPECT_EQ(failures, std::vector<std::string>(failures.size()));
}

// Skips where qemu-user runs the tests (see tests/CMakeLists.txt).
#if defined(ZELVANE_UNDER_EMULATOR)
#define ZELVANE_SKIP_UNDER_EMULATOR(why) GTEST_SKIP() << why
#else
#define ZELVANE_SKIP_UNDER_EMULATOR(why) (void)0
#endif

TEST(ThreadPool, WorkersBlockEverySignal) {
  ZELVANE_SKIP_UNDER_EMULATOR("the emulator lists its own threads, with their own masks");
  ASSERT_EQ(CallBoth(4), "");
  // What a thread that blocks all it may gets (the C library keeps a few
  // for itself), read while it waits.
  std::atomic<long> tid{0};
  std::atomic<bool> done{false};
  std::thread reference([&] {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, nullptr);
    tid = static_cast<long>(syscall(SYS_gettid));
    while (!done.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  while (tid.load() == 0) std::this_thread::yield();
  const std::string full = SignalsBlocked(std::to_string(tid.load()));
  const std::string self = std::to_string(static_cast<long>(syscall(SYS_gettid)));
  const std::string referenceTask = std::to_string(tid.load());
  int workers = 0;
  for (const std::string& task : Tasks()) {
    if (task == self || task == referenceTask) continue;
    ++workers;
    EXPECT_EQ(SignalsBlocked(task), full) << "task " << task;
  }
  done = true;
  reference.join();
  ASSERT_FALSE(full.empty());
#if defined(ZELVANE_NO_THREADS)
  EXPECT_EQ(workers, 0) << "a build without threads started one";
#else
  EXPECT_GT(workers, 0) << "no worker outlived the call";
#endif
}

// The workers look for the next call only briefly: soon after the last
// call every one of them is asleep, and uses no processor time while the
// host does not call. A worker that spun on would be a processor taken
// from the host for as long as it is idle.
TEST(ThreadPool, IdleWorkersSleepSoonAfterACall) {
  ZELVANE_SKIP_UNDER_EMULATOR("the emulator lists its own threads");
  for (unsigned threads : {0u, 16u}) ASSERT_EQ(CallBoth(threads), "");
  const std::string self = std::to_string(static_cast<long>(syscall(SYS_gettid)));
  std::vector<std::string> others;
  for (const std::string& task : Tasks()) {
    if (task != self) others.push_back(task);
  }
  ASSERT_FALSE(others.empty());
  // A second is far more than the spin lasts, however busy the machine.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  std::vector<TaskTime> before;
  for (const std::string& task : others) before.push_back(TimeOf(task));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  for (size_t i = 0; i < others.size(); ++i) {
    const TaskTime after = TimeOf(others[i]);
    if (after.state == 0) continue;
    SCOPED_TRACE("task " + others[i]);
    EXPECT_NE(after.state, 'R');
    // A tick or two for a sanitizer's own background thread; a spinning
    // worker would use about thirty in this time.
    EXPECT_LE(after.ticks - before[i].ticks, 2u);
  }
}

// However many host threads ask for 16 at once, the pool holds at most 15
// workers. Counted in a child, whose pool is its own: this process's
// threads include the oracle's (the static core's pipeline works out the
// expected bytes), which are not the shared library's.
TEST(ThreadPool, ThePoolHoldsAtMostFifteenWorkers) {
  ZELVANE_SKIP_UNDER_EMULATOR(
      "the emulator lists its own threads and cannot fork a program that has them");
#if defined(ZVTEST_UNDER_TSAN)
  GTEST_SKIP() << "ThreadSanitizer ends a child of a threaded parent that starts threads";
#endif
  Large();
  const int end = InChildWithin(60, [] {
    std::vector<std::thread> hosts;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 4; ++t) {
      hosts.emplace_back([&wrong] {
        if (!CallBoth(16).empty()) ++wrong;
      });
    }
    for (std::thread& host : hosts) host.join();
    if (wrong.load() != 0) return 1;
    // The system may list a joined thread a moment longer: the hosts are
    // waited for to leave the list, a second at most.
    size_t tasks = Tasks().size();
    for (int i = 0; i < 1000 && tasks > 1 + 15; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      tasks = Tasks().size();
    }
    return tasks <= 1 + 15 ? 0 : 2;
  });
  EXPECT_EQ(end, 0) << (end == 2   ? "more than 15 workers"
                        : end == 1 ? "a call failed"
                                   : "the child hung");
}

// A child forked while other threads of the host keep calling (so that a
// lock of the pool may be held at that moment) calls in turn and ends.
TEST(ThreadPool, ACallInAForkedChildCompletes) {
  ZELVANE_SKIP_UNDER_EMULATOR("the emulator cannot fork a program that has threads");
  ASSERT_EQ(CallBoth(0), "");
  std::atomic<bool> stop{false};
  std::atomic<int> wrong{0};
  std::vector<std::thread> callers;
  for (int t = 0; t < 3; ++t) {
    callers.emplace_back([&] {
      while (!stop.load()) {
        if (!CallBoth(4).empty()) ++wrong;
      }
    });
  }
  for (int child = 0; child < 10; ++child) {
    SCOPED_TRACE("child " + std::to_string(child));
    const int end = InChildWithin(60, [] {
      if (!CallBoth(0).empty()) return 1;
      return CallBoth(4).empty() ? 0 : 2;
    });
    EXPECT_EQ(end, 0) << (end == -1 ? "the child hung" : "the child's call failed");
  }
  stop = true;
  for (std::thread& caller : callers) caller.join();
  EXPECT_EQ(wrong.load(), 0);
}

// exit() joins idle workers: the process ends at once, from the main
// thread or another one.
TEST(ThreadPool, AHostThatCalledExitsPromptly) {
  EXPECT_EQ(InChildWithin(
                20, [] { return CallBoth(0).empty() && CallBoth(8).empty() ? 7 : 1; }, true),
            7);
  EXPECT_EQ(InChildWithin(
                20,
                [] {
                  if (!CallBoth(8).empty()) return 1;
                  std::thread([] { exit(7); }).join();
                  return 2;
                },
                true),
            7);
}

}  // namespace
