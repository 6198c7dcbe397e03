// Every allocation a call makes is made to fail in turn, the threads' own
// among them: the call must then go on (with fewer threads, say) or fail
// with the out-of-memory status and leave no output, and never end the
// process. The internal calls and the public ones (zelvane.h, linked in)
// alike. Global operator new is replaced for the whole program, which is
// why this test is a program of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "testing/pipeline_over_memory.h"
#include "lib/api/paths.h"
#include "lib/pipeline/charcoal_stream.h"
#include "testing/bmp_builder.h"
#include "testing/charcoal_oracle.h"
#include "testing/messages.h"
#include "testing/public_options.h"
#include "zelvane.h"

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
void Release(void* p) noexcept {
  std::free(p);
}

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

ZvOptions OptionsWith(unsigned threads, int* systemError = nullptr) {
  ZvOptions options = zvtest::OptionsWithThreads(threads);
  options.systemError = systemError;
  return options;
}

// A call of a sweep, its outcome in the public numbers, so that the
// internal calls and the public ones share a sweep.
struct Entry {
  const char* name;
  std::function<ZvStatus()> call;
};

// Runs `call` with its n-th allocation failed, for n = 1, 2, ... until a
// run makes no more than n - 1 allocations; `check` judges each run.
template <typename Check>
void FailEachAllocation(const Entry& entry, Check check) {
  SCOPED_TRACE(entry.name);
  for (long n = 1;; ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n) + " fails");
    g_countdown.store(n);
    g_armed.store(true);
    const ZvStatus status = entry.call();
    g_armed.store(false);
    const bool reached = g_countdown.load() <= 0;
    check(status, reached);
    if (!reached || ::testing::Test::HasFatalFailure()) return;
    ASSERT_LT(n, 10000) << "the call never stops allocating";
  }
}

TEST(AllocationFailure, TheFileCallsGoOnOrSayOutOfMemory) {
  const Bytes input = LargePicture();
  const Bytes expected = zvtest::Charcoal(input);
  TempDir dir;
  zvtest::WriteFile(dir / "in.bmp", input);
  const std::string in = dir / "in.bmp", out = dir / "out.bmp";
  const auto inWide = zvtest::WidePath(in);
  const auto outWide = zvtest::WidePath(out);
  int err = 0;
  auto internal = [&](unsigned threads) {
    return [&, threads] {
      zelvane::CallOptions options;
      options.threads = threads;
      return zelvane::StatusCode(
          zelvane::CharcoalWideFile(inWide.c_str(), outWide.c_str(), &err, options));
    };
  };
  auto public_ = [&](unsigned threads) {
    return [&, threads] {
      const ZvOptions options = OptionsWith(threads, &err);
      return ZvCharcoalFile(in.c_str(), out.c_str(), &options);
    };
  };
  const Entry entries[] = {{"CharcoalFile, threads 0", internal(0)},
                           {"CharcoalFile, threads 4", internal(4)},
                           {"ZvCharcoalFile, threads 0", public_(0)},
                           {"ZvCharcoalFile, threads 4", public_(4)}};
  for (const Entry& entry : entries) {
    FailEachAllocation(entry, [&](ZvStatus status, bool reached) {
      if (status == ZV_OK) {
        EXPECT_EQ(zvtest::ReadFileOrDie(out), expected);
      } else {
        EXPECT_TRUE(reached) << "failed with every allocation granted";
        // A path that could not be converted for want of memory cannot
        // be opened, with ENOMEM (which the tool says as out of memory);
        // memory for the work itself is a read failure.
        const zelvane::StatusRow* row = zelvane::StatusRowOfCode(status);
        ASSERT_NE(row, nullptr) << status;
        const std::string message = row->message;
        if (status == ZV_INPUT_OPEN || status == ZV_OUTPUT_OPEN) {
          EXPECT_EQ(err, ENOMEM) << row->reason;
          EXPECT_EQ(message, status == ZV_INPUT_OPEN ? zvtest::kOpenInput : zvtest::kOpenOutput);
        } else {
          EXPECT_EQ(status, ZV_OUT_OF_MEMORY) << row->reason;
          EXPECT_EQ(message, zvtest::kReadInput);
        }
        EXPECT_EQ(dir.List(), std::vector<std::string>{"in.bmp"});
      }
      EXPECT_EQ(zvtest::ReadFileOrDie(in), input);
      std::remove(out.c_str());
    });
  }
}

// The pipeline over memory, and the public call into another buffer and
// in place: on failure the output is as it was (empty, the filler, the
// input).
TEST(AllocationFailure, TheMemoryCallsGoOnOrSayOutOfMemory) {
  const Bytes input = LargePicture();
  const Bytes expected = zvtest::Charcoal(input);
  // Made before the sweep, so that only the calls' own allocations count.
  std::vector<uint8_t> pipeline;
  pipeline.reserve(input.size());
  Bytes buffer(input.size());
  const Bytes filler(input.size(), 0xA5);
  size_t outputSize = 0;
  auto viaPipeline = [&] {
    zelvane::CallOptions shape;
    shape.threads = 4;
    const Status status =
        zelvane::PipelineOverMemory(input.data(), input.size(), &pipeline, nullptr, shape);
    outputSize = pipeline.size();
    std::copy(pipeline.begin(), pipeline.end(), buffer.begin());
    return zelvane::StatusCode(status);
  };
  auto viaApi = [&](unsigned threads, bool inPlace) {
    return [&, threads, inPlace] {
      const Bytes& start = inPlace ? input : filler;
      std::copy(start.begin(), start.end(), buffer.begin());
      const ZvOptions options = OptionsWith(threads);
      return ZvCharcoalMemory(inPlace ? buffer.data() : input.data(), input.size(), buffer.data(),
                              buffer.size(), &outputSize, &options);
    };
  };
  struct Row {
    Entry entry;
    const Bytes* untouched;  // the buffer after a failure; null: nothing was written
  } const rows[] = {
      {{"PipelineOverMemory, threads 4", viaPipeline}, nullptr},
      {{"ZvCharcoalMemory, threads 0", viaApi(0, false)}, &filler},
      {{"ZvCharcoalMemory, threads 4", viaApi(4, false)}, &filler},
      {{"ZvCharcoalMemory in place, threads 0", viaApi(0, true)}, &input},
      {{"ZvCharcoalMemory in place, threads 4", viaApi(4, true)}, &input},
  };
  for (const Row& row : rows) {
    FailEachAllocation(row.entry, [&](ZvStatus status, bool reached) {
      if (status == ZV_OK) {
        ASSERT_EQ(outputSize, expected.size());
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), buffer.begin()));
      } else {
        EXPECT_TRUE(reached);
        EXPECT_EQ(status, ZV_OUT_OF_MEMORY) << ZvStatusText(status);
        EXPECT_EQ(outputSize, size_t{0});
        if (row.untouched) {
          EXPECT_TRUE(buffer == *row.untouched) << "the output was written";
        }
      }
    });
  }
}

struct Pipe {
  const Bytes* input;
  size_t at;
  std::vector<uint8_t> written;  // reserved: the callbacks allocate nothing
};

ptrdiff_t ZELVANE_CALL ReadPipe(void* context, void* buf, size_t n) {
  auto* pipe = static_cast<Pipe*>(context);
  // A pipe's reads are short: 64 KiB at most.
  size_t count = std::min({n, pipe->input->size() - pipe->at, size_t{65536}});
  std::memcpy(buf, pipe->input->data() + pipe->at, count);
  pipe->at += count;
  return static_cast<ptrdiff_t>(count);
}

int ZELVANE_CALL WritePipe(void* context, const void* data, size_t n) {
  auto* pipe = static_cast<Pipe*>(context);
  const auto* bytes = static_cast<const uint8_t*>(data);
  if (pipe->written.size() + n > pipe->written.capacity()) return 1;
  pipe->written.insert(pipe->written.end(), bytes, bytes + n);
  return 0;
}

// The stream call gets its memory before it writes: a failure has written
// nothing.
TEST(AllocationFailure, TheStreamCallGoesOnOrSaysOutOfMemory) {
  const Bytes input = LargePicture();
  const Bytes expected = zvtest::Charcoal(input);
  Pipe pipe{&input, 0, {}};
  pipe.written.reserve(input.size());
  const Entry entry{"ZvCharcoalStream", [&] {
                      pipe.at = 0;
                      pipe.written.clear();
                      return ZvCharcoalStream(ReadPipe, &pipe, WritePipe, &pipe, nullptr);
                    }};
  FailEachAllocation(entry, [&](ZvStatus status, bool reached) {
    if (status == ZV_OK) {
      EXPECT_TRUE(pipe.written == expected);
    } else {
      EXPECT_TRUE(reached);
      EXPECT_EQ(status, ZV_OUT_OF_MEMORY) << ZvStatusText(status);
      EXPECT_TRUE(pipe.written.empty());
    }
  });
}

}  // namespace
