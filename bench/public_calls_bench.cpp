// The public calls on buffers, each beside a single-threaded memcpy of the
// same bytes in the same run: ZvCharcoalMemory of a 7999 x 6000 24-bit BMP
// (144 MB, far beyond any cache) into another buffer, and ZvCharcoalPixels
// of a 1920 x 1080 BGRA32 frame in place, with the default threads and on
// the calling thread alone. bench/run.sh --public turns the output into the
// table of multiples of memcpy in bench/README.md.
#include <benchmark/benchmark.h>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bench/pictures.h"
#include "bench/options.h"
#include "zelvane.h"

namespace {

using zelvane::bench::AlignedBuffer;
using zelvane::bench::Threads;

// A 24-bit BMP file of the random picture: headers, then bottom-up rows.
std::vector<uint8_t> MakeBmpFile(int32_t width, int32_t height) {
  const std::vector<uint8_t> pixels =
      zelvane::bench::MakePicture(zelvane::bench::Picture::kRandom, width, height);
  std::vector<uint8_t> file(54 + pixels.size(), 0);
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) file[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  file[0] = 'B';
  file[1] = 'M';
  put32(2, static_cast<uint32_t>(file.size()));
  put32(10, 54);
  put32(14, 40);
  put32(18, static_cast<uint32_t>(width));
  put32(22, static_cast<uint32_t>(height));
  file[26] = 1;
  file[28] = 24;
  put32(34, static_cast<uint32_t>(pixels.size()));
  std::memcpy(file.data() + 54, pixels.data(), pixels.size());
  return file;
}

// The buffers live as long as the program and are written once before any
// figure is taken, as a caller's buffers that are used again would be: the
// first touch of fresh pages (a page fault each 4 KiB) would otherwise be
// counted against one contender and not the other.
struct Buffers {
  AlignedBuffer input, output;
  explicit Buffers(const std::vector<uint8_t>& bytes) : input(bytes.size()), output(bytes.size()) {
    std::memcpy(input.data(), bytes.data(), bytes.size());
    std::memset(output.data(), 0, output.size());
  }
};

// One BMP of each size asked for, made on first use.
struct Size {
  int32_t width, height;
};

Buffers& Bmp(Size size) {
  static std::map<std::pair<int32_t, int32_t>, std::unique_ptr<Buffers>> made;
  std::unique_ptr<Buffers>& buffers = made[{size.width, size.height}];
  if (!buffers) buffers.reset(new Buffers(MakeBmpFile(size.width, size.height)));
  return *buffers;
}

// The frame's pixels, random with alpha, and the copy the timed call works
// on, restored before each iteration outside the timed part (a random
// frame turns gray after one call).
Buffers& Frame(Size size) {
  static std::map<std::pair<int32_t, int32_t>, std::unique_ptr<Buffers>> made;
  std::unique_ptr<Buffers>& buffers = made[{size.width, size.height}];
  if (!buffers) {
    std::vector<uint8_t> rgb = zelvane::bench::MakePicture(zelvane::bench::Picture::kRandom,
                                                           (size.width * 4 + 2) / 3, size.height);
    rgb.resize(size_t(size.width) * size.height * 4);
    buffers.reset(new Buffers(rgb));
  }
  return *buffers;
}

void MemcpyBmp(benchmark::State& state, Size size) {
  Buffers& b = Bmp(size);
  for (auto _ : state) {
    std::memcpy(b.output.data(), b.input.data(), b.input.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * b.input.size()));
}

void MemoryCall(benchmark::State& state, Size size, unsigned threads) {
  Buffers& b = Bmp(size);
  const ZvOptions options = Threads(threads);
  for (auto _ : state) {
    size_t size = 0;
    if (ZvCharcoalMemory(b.input.data(), b.input.size(), b.output.data(), b.output.size(), &size,
                         &options) != ZV_OK) {
      state.SkipWithError("ZvCharcoalMemory failed");
      break;
    }
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * b.input.size()));
}

// The same pauses as the pixel call, so that both pay the same overhead and
// start from the same cache.
void MemcpyFrame(benchmark::State& state, Size size) {
  Buffers& b = Frame(size);
  AlignedBuffer copy(b.input.size());
  std::memset(copy.data(), 0, copy.size());
  for (auto _ : state) {
    state.PauseTiming();
    std::memcpy(b.output.data(), b.input.data(), b.input.size());
    state.ResumeTiming();
    std::memcpy(copy.data(), b.output.data(), b.output.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * b.input.size()));
}

void PixelsCall(benchmark::State& state, Size size, unsigned threads) {
  Buffers& b = Frame(size);
  const ZvOptions options = Threads(threads);
  for (auto _ : state) {
    state.PauseTiming();
    std::memcpy(b.output.data(), b.input.data(), b.input.size());
    state.ResumeTiming();
    if (ZvCharcoalPixels(b.output.data(), static_cast<uint32_t>(size.width),
                         static_cast<uint32_t>(size.height), ptrdiff_t{size.width} * 4, ZV_BGRA32,
                         &options) != ZV_OK) {
      state.SkipWithError("ZvCharcoalPixels failed");
      break;
    }
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * b.input.size()));
}

#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target("avx2"))) void InvertAVX2(uint8_t* p, size_t n) {
  for (size_t i = 0; i + 32 <= n; i += 32) {
    __m256i* at = reinterpret_cast<__m256i*>(p + i);
    _mm256_storeu_si256(at, _mm256_xor_si256(_mm256_loadu_si256(at), _mm256_set1_epi8(-1)));
  }
}
#endif

// 32 bytes at a time where the processor has AVX2, as the kernels go.
void Invert(uint8_t* p, size_t n) {
#if defined(__x86_64__) && defined(__GNUC__)
  if (__builtin_cpu_supports("avx2")) {
    InvertAVX2(p, n);
    p += n / 32 * 32;
    n %= 32;
  }
#endif
  for (size_t i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(~p[i]);
}

// The floor for an in-place call on the frame: a loop that only inverts
// every byte, with the pixel call's pauses, so that what memory and the
// caches cost in place shows apart from what the effect costs.
void InvertFrame(benchmark::State& state, Size size) {
  Buffers& b = Frame(size);
  for (auto _ : state) {
    state.PauseTiming();
    std::memcpy(b.output.data(), b.input.data(), b.input.size());
    state.ResumeTiming();
    Invert(b.output.data(), b.output.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * b.input.size()));
}

}  // namespace

int main(int argc, char** argv) {
  // Names: contender/picture; run.sh divides each call's time by the
  // memcpy's of the same picture.
  // The sizes between: where threads start to pay, which ThreadsFor sets.
  const Size bmps[] = {{7999, 6000}, {1920, 1080}, {1024, 768}, {640, 480}};
  const Size frames[] = {{1920, 1080}, {1280, 720}, {1024, 512}, {640, 480}};
  auto name = [](const char* what, Size size, const char* kind) {
    return std::string(what) + "/" + std::to_string(size.width) + "x" +
           std::to_string(size.height) + kind;
  };
  for (Size size : bmps) {
    benchmark::RegisterBenchmark(name("memcpy", size, "_bmp").c_str(), MemcpyBmp, size)
        ->UseRealTime();
    benchmark::RegisterBenchmark(name("ZvCharcoalMemory_default_threads", size, "_bmp").c_str(),
                                 MemoryCall, size, 0u)
        ->UseRealTime();
    benchmark::RegisterBenchmark(name("ZvCharcoalMemory_threads_1", size, "_bmp").c_str(),
                                 MemoryCall, size, 1u)
        ->UseRealTime();
  }
  for (Size size : frames) {
    benchmark::RegisterBenchmark(name("memcpy", size, "_bgra").c_str(), MemcpyFrame, size)
        ->UseRealTime();
    benchmark::RegisterBenchmark(name("ZvCharcoalPixels_default_threads", size, "_bgra").c_str(),
                                 PixelsCall, size, 0u)
        ->UseRealTime();
    benchmark::RegisterBenchmark(name("ZvCharcoalPixels_threads_1", size, "_bgra").c_str(),
                                 PixelsCall, size, 1u)
        ->UseRealTime();
    benchmark::RegisterBenchmark(name("invert_in_place", size, "_bgra").c_str(), InvertFrame, size)
        ->UseRealTime();
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
