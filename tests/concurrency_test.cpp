// Calls on many threads at once, and many calls in a row: every output is
// right, every printed line whole, and nothing is left behind: no
// temporary file, no file descriptor, no memory.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define ZELVANE_HAS_LSAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZELVANE_HAS_LSAN 1
#endif
#endif
#ifdef ZELVANE_HAS_LSAN
#include <sanitizer/lsan_interface.h>
#endif

#include "testing/bmp_builder.h"
#include "testing/charcoal_oracle.h"
#include "tests/reliability_support.h"
#include "zelvane.h"

namespace {

using zvtest::BmpFields;
using zvtest::Bytes;
using zvtest::Charcoal;
using zvtest::TempDir;
using zvtest::Utf16;

constexpr int kThreads = 8;
constexpr int kRounds = 5;

// A picture of its own for each thread: widths 33 to 40 cover every row
// padding, and the contents differ, so that crossed outputs show.
Bytes ThreadInput(int thread) {
  BmpFields fields;
  fields.width = 33 + thread;
  fields.height = thread % 2 ? 30 : -30;
  return zvtest::MakeBmp(fields, zvtest::PatternPixels(fields, 100 + thread));
}

// Starts `kThreads` threads on `body(thread)` together and waits for them.
template <typename Body>
void RunTogether(Body body) {
  std::atomic<int> waiting{kThreads};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      waiting.fetch_sub(1);
      while (waiting.load() > 0) std::this_thread::yield();
      body(t);
    });
  }
  for (std::thread& thread : threads) thread.join();
}

// Each line printed, with how often.
std::map<std::string, int> Lines(const std::string& printed) {
  std::map<std::string, int> lines;
  size_t start = 0;
  while (start < printed.size()) {
    size_t end = printed.find('\n', start);
    end = end == std::string::npos ? printed.size() : end + 1;
    ++lines[printed.substr(start, end - start)];
    start = end;
  }
  return lines;
}

TEST(Concurrency, ThreadsOnDistinctFilesEachGetTheirOwnOutput) {
  TempDir dir;
  std::vector<Bytes> inputs, expected;
  for (int t = 0; t < kThreads; ++t) {
    inputs.push_back(ThreadInput(t));
    expected.push_back(Charcoal(inputs.back()));
    zvtest::WriteFile(dir / ("in-" + std::to_string(t) + ".bmp"), inputs.back());
  }
  std::vector<int> failures(kThreads, 0);
  testing::internal::CaptureStdout();
  RunTogether([&](int t) {
    const std::string name = std::to_string(t);
    for (int round = 0; round < kRounds; ++round) {
      const std::u16string in = Utf16(dir / ("in-" + name + ".bmp"));
      const std::u16string missing = Utf16(dir / ("missing-" + name + ".bmp"));
      const std::u16string out =
          Utf16(dir / ("out-" + name + "-" + std::to_string(round) + ".bmp"));
      if (BMPCharcoal(in.c_str(), out.c_str()) != 999) ++failures[t];
      // A failing call between the others, on the same output path.
      if (BMPCharcoal(missing.c_str(), out.c_str()) != 1) ++failures[t];
    }
  });
  const std::string printed = testing::internal::GetCapturedStdout();

  EXPECT_EQ(failures, std::vector<int>(kThreads, 0));
  EXPECT_EQ(Lines(printed), (std::map<std::string, int>{{zvtest::kDone, kThreads * kRounds},
                                                        {zvtest::kOpenInput, kThreads * kRounds}}));
  for (int t = 0; t < kThreads; ++t) {
    const std::string name = std::to_string(t);
    EXPECT_EQ(zvtest::ReadFileOrDie(dir / ("in-" + name + ".bmp")), inputs[t]);
    for (int round = 0; round < kRounds; ++round) {
      EXPECT_EQ(zvtest::ReadFileOrDie(dir / ("out-" + name + "-" + std::to_string(round) + ".bmp")),
                expected[t])
          << "thread " << t << " round " << round;
    }
  }
  EXPECT_EQ(dir.List().size(),
            static_cast<size_t>(kThreads * (kRounds + 1)));  // no temporary files
}

TEST(Concurrency, ThreadsOnOneInputWithDistinctOutputs) {
  TempDir dir;
  const Bytes input = ThreadInput(3), expected = Charcoal(input);
  zvtest::WriteFile(dir / "in.bmp", input);
  std::vector<int> results(kThreads * kRounds, 0);
  testing::internal::CaptureStdout();
  RunTogether([&](int t) {
    for (int round = 0; round < kRounds; ++round) {
      const std::string out = dir / ("out-" + std::to_string(t * kRounds + round) + ".bmp");
      results[t * kRounds + round] = BMPCharcoal(Utf16(dir / "in.bmp").c_str(), Utf16(out).c_str());
    }
  });
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(results, std::vector<int>(kThreads * kRounds, 999));
  EXPECT_EQ(zvtest::ReadFileOrDie(dir / "in.bmp"), input);
  for (int i = 0; i < kThreads * kRounds; ++i) {
    EXPECT_EQ(zvtest::ReadFileOrDie(dir / ("out-" + std::to_string(i) + ".bmp")), expected) << i;
  }
  EXPECT_EQ(dir.List().size(), static_cast<size_t>(kThreads * kRounds + 1));
}

// Threads replacing one output: each replacement is whole, so whichever
// comes last, the file is right, and no thread's temporary file remains.
TEST(Concurrency, ThreadsReplacingOneOutputLeaveOneWholeFile) {
  TempDir dir;
  const Bytes input = ThreadInput(5), expected = Charcoal(input);
  zvtest::WriteFile(dir / "in.bmp", input);
  zvtest::WriteFile(dir / "out.bmp", {'o', 'l', 'd'});
  std::atomic<int> succeeded{0};
  testing::internal::CaptureStdout();
  RunTogether([&](int) {
    for (int round = 0; round < kRounds; ++round) {
      const std::u16string in = Utf16(dir / "in.bmp"), out = Utf16(dir / "out.bmp");
      if (BMPCharcoal(in.c_str(), out.c_str()) == 999) ++succeeded;
    }
  });
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(succeeded.load(), kThreads * kRounds);
  EXPECT_EQ(zvtest::ReadFileOrDie(dir / "out.bmp"), expected);
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"in.bmp", "out.bmp"}));
}

// Every way a call can end, many times over, must give back every file
// descriptor and every byte of memory it took.
TEST(Resources, ManyCallsLeaveNoDescriptorOrMemoryBehind) {
  TempDir dir;
  zvtest::WriteFile(dir / "in.bmp", zvtest::FFixture());
  zvtest::WriteFile(dir / "same.bmp", zvtest::FFixture());
  zvtest::WriteFile(dir / "text.bmp", Bytes(100, 'a'));
  Bytes cut = zvtest::FFixture();
  cut.resize(cut.size() - 1);
  zvtest::WriteFile(dir / "cut.bmp", cut);
  ASSERT_EQ(mkdir((dir / "sub").c_str(), 0755), 0);
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0644), 0);
  ASSERT_EQ(symlink("target.bmp", (dir / "link.bmp").c_str()), 0);
  zvtest::WriteFile(dir / "target.bmp", {'o', 'l', 'd'});

  struct Call {
    std::string in, out;
    int result;
  };
  const Call calls[] = {
      {dir / "in.bmp", dir / "new.bmp", 999},     // created
      {dir / "in.bmp", dir / "new.bmp", 999},     // replaced
      {dir / "in.bmp", dir / "link.bmp", 999},    // through a link
      {dir / "same.bmp", dir / "same.bmp", 999},  // in place
      {dir / "in.bmp", "/dev/null", 999},         // written directly
      {dir / "missing.bmp", dir / "x.bmp", 1},    {dir / "sub", dir / "x.bmp", 1},
      {dir / "fifo", dir / "x.bmp", 1},           {dir / "text.bmp", dir / "x.bmp", 1},
      {dir / "cut.bmp", dir / "x.bmp", 1},        {dir / "in.bmp", dir / "sub", 1},
      {dir / "in.bmp", dir / "missing/x.bmp", 1}, {dir / "in.bmp", "/dev/full", 1},
  };
  auto callAll = [&] {
    for (const Call& call : calls) {
      std::string said = zvtest::CallText(call.in, call.out);
      EXPECT_EQ(said.substr(0, said.find(' ')), std::to_string(call.result))
          << call.in << " " << call.out;
    }
    // A temporary file that cannot be written whole (file size limit).
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit saved;
    getrlimit(RLIMIT_FSIZE, &saved);
    struct rlimit small = saved;
    small.rlim_cur = 100;
    setrlimit(RLIMIT_FSIZE, &small);
    std::string said = zvtest::CallText(dir / "in.bmp", dir / "new.bmp");
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, SIG_DFL);
    EXPECT_EQ(said, zvtest::Said(1, zvtest::kWriteOutput));
  };

  callAll();  // whatever the first calls set up once (stdio buffers) is not a leak
  const int descriptors = zvtest::CountOpenDescriptors();
  for (int round = 0; round < 20; ++round) callAll();
  if (descriptors >= 0) {
    EXPECT_EQ(zvtest::CountOpenDescriptors(), descriptors);
  }
#ifdef ZELVANE_HAS_LSAN
  EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
#endif
  for (const std::string& name : dir.List()) EXPECT_NE(name.rfind(".zelvane-", 0), 0u) << name;
}

}  // namespace
