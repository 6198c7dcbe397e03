// Every allocation a call makes is made to fail in turn, the threads' own
// among them: the call must then go on (with fewer threads, say) or fail
// with the out-of-memory status and leave no output, and never end the
// process. Global operator new is replaced for the whole program, which is
// why this test is a program of its own.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "effect/charcoal_file.h"
#include "effect/charcoal_stream.h"
#include "testing/bmp_builder.h"
#include "testing/charcoal_oracle.h"
#include "testing/messages.h"

namespace {

// When armed, the allocation that takes it to 0 fails; the count goes on
// so that a sweep knows when the call needed no more.
std::atomic<long> g_countdown{0};
std::atomic<bool> g_armed{false};

bool FailThisAllocation() {
  if (!g_armed.load(std::memory_order_relaxed)) return false;
  return g_countdown.fetch_sub(1) == 1;
}

void* Allocate(std::size_t size) {
  if (FailThisAllocation()) return nullptr;
  return std::malloc(size == 0 ? 1 : size);
}

// Out of line, so that the compiler does not pair an inlined free with the
// new-expression that made the block and warn of a mismatch.
#if defined(__GNUC__)
__attribute__((noinline))
#endif
void Release(void* p) noexcept { std::free(p); }

}  // namespace

void* operator new(std::size_t size) {
  void* p = Allocate(size);
  if (!p) throw std::bad_alloc();
  return p;
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, std::size_t) noexcept { Release(p); }
void operator delete[](void* p, std::size_t) noexcept { Release(p); }

namespace {

using zelvane::Status;
using zvtest::Bytes;
using zvtest::TempDir;

// The picture of the report that first showed the fault: 1,400 x 1,000
// 24-bit pixels, 4.2 MB, large enough for the parts on threads.
Bytes LargePicture() {
  const zvtest::BmpFields fields = zvtest::Fields(1400, 1000);
  return zvtest::MakeBmp(fields, zvtest::PatternPixels(fields, 11));
}

// Runs `call` with its n-th allocation failed, for n = 1, 2, ... until a
// run makes no more than n - 1 allocations; `check` judges each run.
template <typename Call, typename Check>
void FailEachAllocation(Call call, Check check) {
  for (long n = 1;; ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n) + " fails");
    g_countdown.store(n);
    g_armed.store(true);
    const Status status = call();
    g_armed.store(false);
    const bool reached = g_countdown.load() <= 0;
    check(status, reached);
    if (!reached || ::testing::Test::HasFatalFailure()) return;
    ASSERT_LT(n, 10000) << "the call never stops allocating";
  }
}

TEST(AllocationFailure, TheFileCallGoesOnOrSaysOutOfMemory) {
  const Bytes input = LargePicture();
  const Bytes expected = zvtest::Charcoal(input);
  TempDir dir;
  zvtest::WriteFile(dir / "in.bmp", input);
  const auto in = zvtest::WidePath(dir / "in.bmp");
  const auto out = zvtest::WidePath(dir / "out.bmp");
  for (unsigned threads : {0u, 4u}) {
    SCOPED_TRACE("threads " + std::to_string(threads));
    zelvane::CallOptions options;
    options.threads = threads;
    int err = 0;
    FailEachAllocation(
        [&] { return zelvane::CharcoalFile(in.c_str(), out.c_str(), &err, options); },
        [&](Status status, bool reached) {
          if (status == Status::kOk) {
            EXPECT_EQ(zvtest::ReadFileOrDie(dir / "out.bmp"), expected);
          } else {
            EXPECT_TRUE(reached) << "failed with every allocation granted";
            // A path that could not be converted for want of memory cannot
            // be opened, with ENOMEM (which the tool says as out of
            // memory); memory for the work itself is a read failure.
            const std::string message = zelvane::StatusMessage(status);
            if (status == Status::kInputOpen || status == Status::kOutputOpen) {
              EXPECT_EQ(err, ENOMEM) << zelvane::StatusText(status);
              EXPECT_EQ(message, status == Status::kInputOpen ? zvtest::kOpenInput
                                                              : zvtest::kOpenOutput);
            } else {
              EXPECT_EQ(status, Status::kOutOfMemory) << zelvane::StatusText(status);
              EXPECT_EQ(message, zvtest::kReadInput);
            }
            EXPECT_EQ(dir.List(), std::vector<std::string>{"in.bmp"});
          }
          EXPECT_EQ(zvtest::ReadFileOrDie(dir / "in.bmp"), input);
          std::remove((dir / "out.bmp").c_str());
        });
  }
}

TEST(AllocationFailure, TheMemoryPathGoesOnOrSaysOutOfMemory) {
  const Bytes input = LargePicture();
  const Bytes expected = zvtest::Charcoal(input);
  std::vector<uint8_t> output;
  output.reserve(input.size());  // so that only the call's own allocations count
  zelvane::StreamShape shape;
  shape.threads = 4;
  FailEachAllocation(
      [&] { return zelvane::CharcoalMemory(input.data(), input.size(), &output, nullptr, shape); },
      [&](Status status, bool reached) {
        if (status == Status::kOk) {
          EXPECT_EQ(output, expected);
        } else {
          EXPECT_TRUE(reached);
          EXPECT_EQ(status, Status::kOutOfMemory) << zelvane::StatusText(status);
          EXPECT_TRUE(output.empty());
        }
      });
}

}  // namespace
