// Throughput of every charcoal kernel this processor can run (3-byte,
// 4-byte and gray levels), beside memcpy of the same buffer, on random, gray
// and flat pictures of four sizes: one
// that fits the L2 cache, a 1920 x 1080 frame and a 7999 x 6000 photograph
// (144 MB, far beyond any cache). bench/run.sh turns the output into the
// table of fractions of memcpy in the README.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/pictures.h"
#include "lib/kernels/charcoal_kernels.h"
#include "lib/kernels/charcoal_runnable.h"

namespace {

using zelvane::bench::Picture;

struct Size {
  const char* name;
  int32_t width, height;
};

// 7999x10 is what one buffer of the stream holds of the large picture: the
// size the kernels meet in a whole call.
const Size kSizes[] = {{"256x256", 256, 256},
                       {"7999x10", 7999, 10},
                       {"1920x1080", 1920, 1080},
                       {"7999x6000", 7999, 6000}};

// Each kernel reads the picture and writes another buffer, as memcpy does
// and as the buffer call runs them: the picture stays as made, so no
// iteration needs it restored, and kernel and memcpy move the same bytes
// the same way.
void RunKernel(benchmark::State& state, zelvane::CharcoalRowFunction row, Picture picture,
               Size size) {
  const std::vector<uint8_t> made = zelvane::bench::MakePicture(picture, size.width, size.height);
  zelvane::bench::AlignedBuffer source(made.size()), work(made.size());
  std::memcpy(source.data(), made.data(), made.size());
  std::memset(work.data(), 0, work.size());
  const int32_t stride = zelvane::bench::RowStride(size.width);
  for (auto _ : state) {
    zelvane::CharcoalRows24With(row, source.data(), work.data(), size.width, size.height, stride);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(source.size()));
}

// The 4-byte kernels on the same picture with a fourth byte added.
void RunKernel32(benchmark::State& state, zelvane::CharcoalRow32Function row, Picture picture,
                 Size size) {
  const std::vector<uint8_t> rgb = zelvane::bench::MakePicture(picture, size.width, size.height);
  const int32_t stride = zelvane::bench::RowStride(size.width);
  const size_t count = static_cast<size_t>(size.width) * static_cast<size_t>(size.height);
  zelvane::bench::AlignedBuffer source(4 * count);
  for (size_t i = 0; i < count; ++i) {
    const size_t row = i / static_cast<size_t>(size.width), x = i % static_cast<size_t>(size.width);
    const uint8_t* p = &rgb[row * static_cast<size_t>(stride) + 3 * x];
    source.data()[4 * i] = p[0];
    source.data()[4 * i + 1] = p[1];
    source.data()[4 * i + 2] = p[2];
    source.data()[4 * i + 3] = 0xFF;
  }
  zelvane::bench::AlignedBuffer work(source.size());
  std::memset(work.data(), 0, work.size());
  for (auto _ : state) {
    row(source.data(), work.data(), count, {0, 1, 2});
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(source.size()));
}

// The gray kernels on the picture's blue bytes as levels.
void RunGray(benchmark::State& state, zelvane::CharcoalRowFunction row, Picture picture,
             Size size) {
  const std::vector<uint8_t> rgb = zelvane::bench::MakePicture(picture, size.width, size.height);
  const size_t count = static_cast<size_t>(size.width) * static_cast<size_t>(size.height);
  zelvane::bench::AlignedBuffer source(count), work(count);
  for (size_t i = 0; i < count; ++i) source.data()[i] = rgb[3 * i];
  std::memset(work.data(), 0, work.size());
  for (auto _ : state) {
    row(source.data(), work.data(), count);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(source.size()));
}

void RunMemcpy(benchmark::State& state, Size size) {
  const std::vector<uint8_t> made =
      zelvane::bench::MakePicture(Picture::kRandom, size.width, size.height);
  zelvane::bench::AlignedBuffer source(made.size()), copy(made.size());
  std::memcpy(source.data(), made.data(), made.size());
  std::memset(copy.data(), 0, copy.size());
  for (auto _ : state) {
    std::memcpy(copy.data(), source.data(), source.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(source.size()));
}

}  // namespace

int main(int argc, char** argv) {
  // What the calls would take here (ZELVANE_KERNEL included), and any name
  // refused: the library itself says nothing.
  const zelvane::CharcoalChoice& chosen = zelvane::CharcoalChosen();
  std::fprintf(stderr, "chosen: %s (3-byte), %s (red first), %s (4-byte), %s (gray)%s%s\n",
               chosen.bgr.name, chosen.rgb.name, chosen.four.name, chosen.gray.name,
               *chosen.refusal ? "; " : "", chosen.refusal);
  const auto kernels = zelvane::CharcoalRunnable(zelvane::CharcoalKernelsBGR());
  const auto kernels32 = zelvane::CharcoalRunnable(zelvane::CharcoalKernels32());
  const auto gray = zelvane::CharcoalRunnable(zelvane::CharcoalKernelsGray());
  for (const Size& size : kSizes) {
    benchmark::RegisterBenchmark((std::string("memcpy/") + size.name).c_str(), RunMemcpy, size)
        ->UseRealTime();
    for (Picture picture : {Picture::kRandom, Picture::kGray, Picture::kFlat}) {
      const std::string rest =
          std::string("/") + zelvane::bench::PictureName(picture) + "/" + size.name;
      for (const auto& k : kernels) {
        benchmark::RegisterBenchmark((k.name + rest).c_str(), RunKernel, k.row, picture, size)
            ->UseRealTime();
      }
      for (const auto& k : kernels32) {
        benchmark::RegisterBenchmark((std::string(k.name) + "_bgra" + rest).c_str(), RunKernel32,
                                     k.row, picture, size)
            ->UseRealTime();
      }
      for (const auto& k : gray) {
        benchmark::RegisterBenchmark((std::string(k.name) + "_gray" + rest).c_str(), RunGray, k.row,
                                     picture, size)
            ->UseRealTime();
      }
    }
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
