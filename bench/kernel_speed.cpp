// zelvane_kernel_speed [WIDTH HEIGHT]: each 3-byte kernel's throughput as a
// multiple of the formula applied pixel by pixel and as a fraction of memcpy, on the
// random, gray and flat pictures. Plain C++ without Google Benchmark, so that it
// builds for any target and runs under an emulator, where the ratio of the
// integer kernel to the reference is what a processor without floating
// point gains.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench/pictures.h"
#include "lib/kernels/charcoal.h"
#include "lib/kernels/charcoal_kernels.h"
#include "lib/kernels/charcoal_runnable.h"

namespace {

using Clock = std::chrono::steady_clock;

// Best of `runs` timed calls, each on a fresh copy of the picture.
template <typename F>
double BestSeconds(int runs, const std::vector<uint8_t>& source,
                   zelvane::bench::AlignedBuffer* work, F f) {
  double best = 1e300;
  for (int i = 0; i < runs; ++i) {
    std::memcpy(work->data(), source.data(), source.size());
    const Clock::time_point start = Clock::now();
    f();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (seconds < best) best = seconds;
  }
  return best;
}

// The formula, pixel by pixel: what every kernel is measured against.
void FormulaRow(const uint8_t* in, uint8_t* out, size_t count) {
  for (; count > 0; --count, in += 3, out += 3) {
    const uint8_t value = zelvane::CharcoalValue(in[0], in[1], in[2]);
    out[0] = out[1] = out[2] = value;
  }
}

}  // namespace

int main(int argc, char** argv) {
  int32_t width = 640, height = 480;
  int runs = 5;
  if (argc == 3) {
    width = std::atoi(argv[1]);
    height = std::atoi(argv[2]);
  } else if (argc != 1) {
    std::fprintf(stderr, "usage: zelvane_kernel_speed [WIDTH HEIGHT]\n");
    return 2;
  }
  if (width <= 0 || height <= 0) return 2;
  const int32_t stride = zelvane::bench::RowStride(width);

  std::vector<zelvane::CharcoalKernel> kernels = {{"formula", zelvane::kNeedsNothing, FormulaRow}};
  for (const zelvane::CharcoalKernel& k : zelvane::CharcoalRunnable(zelvane::CharcoalKernelsBGR()))
    kernels.push_back(k);
  const size_t count = kernels.size();
  std::printf("%d x %d, best of %d\n%-8s %-12s %10s %10s %10s\n", width, height, runs, "picture",
              "kernel", "MB/s", "x formula", "x memcpy");
  for (auto picture : {zelvane::bench::Picture::kRandom, zelvane::bench::Picture::kGray,
                       zelvane::bench::Picture::kFlat}) {
    const std::vector<uint8_t> source = zelvane::bench::MakePicture(picture, width, height);
    zelvane::bench::AlignedBuffer work(source.size()), copy(source.size());
    const double memcpySeconds = BestSeconds(
        runs, source, &work, [&] { std::memcpy(copy.data(), work.data(), work.size()); });
    double reference = 0;
    for (size_t k = 0; k < count; ++k) {
      const double seconds = BestSeconds(runs, source, &work, [&] {
        zelvane::CharcoalRows24With(kernels[k].row, work.data(), work.data(), width, height,
                                    stride);
      });
      if (k == 0) reference = seconds;
      std::printf("%-8s %-12s %10.1f %10.2f %10.3f\n", zelvane::bench::PictureName(picture),
                  kernels[k].name, source.size() / seconds / 1e6, reference / seconds,
                  memcpySeconds / seconds);
    }
  }
  return 0;
}
