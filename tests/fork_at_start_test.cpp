// A host that forks at any moment, even while its threads make the first
// threaded calls of the process and the workers are being started: the
// child never hangs, in a call or at exit, and its calls are exact.
//
// Each trial needs a process in which nothing has called yet, so this
// program is its own binary: the test itself never calls the library, and
// each trial is a child forked from it (one thread, no pool), in which
// host threads start their first threaded calls while the main thread
// forks a grandchild that calls and exits.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "testing/child_process.h"
#include "testing/public_options.h"
#include "zelvane.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A 24-bit BMP of 1024 x 768 (2.3 MB: two threads or more), its pixels
// rising unevenly so that every part of it differs.
Bytes MakeBmp() {
  constexpr uint32_t kWidth = 1024, kHeight = 768, kOffBits = 54;
  constexpr uint32_t kPixels = kWidth * 3 * kHeight;
  Bytes bmp(kOffBits + kPixels);
  auto put32 = [&bmp](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) bmp[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  bmp[0] = 'B';
  bmp[1] = 'M';
  put32(2, static_cast<uint32_t>(bmp.size()));
  put32(10, kOffBits);
  put32(14, 40);
  put32(18, kWidth);
  put32(22, kHeight);
  bmp[26] = 1;   // planes
  bmp[28] = 24;  // bits per pixel
  for (uint32_t i = 0; i < kPixels; ++i) bmp[kOffBits + i] = static_cast<uint8_t>(i * 7 + i / 4099);
  return bmp;
}

// True where a call with `threads` gives `expected` from `bmp` in `out`.
bool CallGives(const Bytes& bmp, const Bytes& expected, unsigned threads, Bytes& out) {
  const ZvOptions options = zvtest::OptionsWithThreads(threads);
  size_t size = 0;
  return ZvCharcoalMemory(bmp.data(), bmp.size(), out.data(), out.size(), &size, &options) ==
             ZV_OK &&
         out == expected;
}

// What a trial found: 0, or the first fault.
enum Trial { kFine = 0, kChildHung = 3, kChildWrong = 4, kHostWrong = 5, kNoFork = 6 };

const char* TrialFault(int end) {
  switch (end) {
    case kChildHung: return "a child hung, in its call or at exit";
    case kChildWrong: return "a child's call was not exact";
    case kHostWrong: return "a host thread's call was not exact";
    case kNoFork: return "fork failed";
    case -1: return "the trial itself hung";
    default: return "the trial ended abnormally";
  }
}

// One trial, in a fresh process: three host threads make the process's
// first threaded calls while the main thread forks, again and again, from
// the moment they start until well after the workers are there (a few
// hundred microseconds here), so that some fork lands inside every moment
// of the pool's start. Each child calls with threads and ends by exit(),
// which ends its pool.
int Trial(const Bytes& bmp, const Bytes& expected) {
  constexpr int kMostForks = 16;
  std::atomic<bool> go{false};
  std::atomic<int> ready{0};
  std::atomic<int> wrong{0};
  std::vector<std::thread> hosts;
  for (int t = 0; t < 3; ++t) {
    hosts.emplace_back([&] {
      Bytes out(bmp.size());  // touched now, so that the calls start together
      ++ready;
      while (!go.load()) {
      }
      if (!CallGives(bmp, expected, 0, out)) ++wrong;
    });
  }
  while (ready.load() < 3) {
  }
  go = true;
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(3);
  std::vector<pid_t> children;
  bool forked = true;
  while (children.size() < kMostForks && std::chrono::steady_clock::now() < until) {
    const pid_t pid = fork();
    if (pid == 0) {
      Bytes out(bmp.size());
      exit(CallGives(bmp, expected, 0, out) ? kFine : kChildWrong);
    }
    if (pid < 0) {
      forked = false;
      break;
    }
    children.push_back(pid);
  }
  int result = kFine;
  for (pid_t pid : children) {
    const int end = zvtest::WaitForChild(pid, 20);
    if (result == kFine && end != kFine) result = end == kChildWrong ? kChildWrong : kChildHung;
  }
  for (std::thread& host : hosts) host.join();
  if (result != kFine) return result;
  if (!forked) return kNoFork;
  return wrong.load() == 0 ? kFine : kHostWrong;
}

TEST(ForkAtStart, AChildForkedWhileThePoolStartsNeverHangs) {
#if defined(ZELVANE_UNDER_EMULATOR)
  GTEST_SKIP() << "the emulator cannot fork a program that has threads";
#elif defined(ZVTEST_FORK_MAY_HANG_IN_THE_SANITIZER)
  GTEST_SKIP() << "the sanitizer's own allocator can hang a child forked while a thread allocates";
#endif
  const Bytes bmp = MakeBmp();
  // Worked out on one thread, which starts no worker: this process stays
  // one in which no threaded call was made.
  Bytes expected(bmp.size());
  {
    const ZvOptions one = zvtest::OptionsWithThreads(1);
    size_t size = 0;
    ASSERT_EQ(
        ZvCharcoalMemory(bmp.data(), bmp.size(), expected.data(), expected.size(), &size, &one),
        ZV_OK);
  }
  // Fresh processes, for at most about 30 s; the first fault ends the test.
  constexpr int kTrials = 100;
  const auto budget = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  int ran = 0;
  for (; ran < kTrials && std::chrono::steady_clock::now() < budget; ++ran) {
    std::fflush(nullptr);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) _exit(Trial(bmp, expected));
    const int end = zvtest::WaitForChild(pid, 60);
    ASSERT_EQ(end, kFine) << "trial " << ran << ": " << TrialFault(end);
  }
  EXPECT_GE(ran, 3) << "too few trials ran in the time";
}

}  // namespace
