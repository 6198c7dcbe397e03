// zelvane_threads_speed [RUNS]: what the threads of the buffer calls give,
// on every target, Windows under Wine included (Google Benchmark is not
// needed): ZvCharcoalPixels of a random 1920 x 1080 BGRA32 frame in place
// with the default threads and with one, beside memcpy of the frame, and
// ZvCharcoalMemory of a random 7999 x 6000 24-bit BMP (144 MB) likewise.
// The contenders take turns call by call, each call on its own copy of
// the input, which is restored outside the timed part; prints the median
// of RUNS (default 31) of each in milliseconds and as a multiple of the
// memcpy, the ratios of one run.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench/pictures.h"
#include "bench/options.h"
#include "zelvane.h"

namespace {

using Clock = std::chrono::steady_clock;
using zelvane::bench::AlignedBuffer;
using zelvane::bench::Threads;

double Ms(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void Fail(const char* what) {
  std::fprintf(stderr, "zelvane_threads_speed: %s failed\n", what);
  std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 31;
  if (runs <= 0) {
    std::fprintf(stderr, "usage: zelvane_threads_speed [RUNS]\n");
    return 2;
  }
  const ZvOptions byDefault = Threads(0), one = Threads(1);

  // The frame: random bytes, alpha among them.
  const uint32_t width = 1920, height = 1080;
  const size_t frameBytes = size_t{width} * height * 4;
  std::vector<uint8_t> random =
      zelvane::bench::MakePicture(zelvane::bench::Picture::kRandom, (width * 4 + 2) / 3, height);
  random.resize(frameBytes);
  AlignedBuffer source(frameBytes), work(frameBytes), copy(frameBytes);
  std::memcpy(source.data(), random.data(), frameBytes);
  std::memset(copy.data(), 0, frameBytes);

  // The BMP: headers, then the picture's rows as MakePicture lays them out.
  const int32_t bw = 7999, bh = 6000;
  const std::vector<uint8_t> pixels =
      zelvane::bench::MakePicture(zelvane::bench::Picture::kRandom, bw, bh);
  const size_t bmpBytes = 54 + pixels.size();
  AlignedBuffer bmp(bmpBytes), out(bmpBytes);
  std::memset(bmp.data(), 0, bmpBytes);
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) bmp.data()[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  bmp.data()[0] = 'B';
  bmp.data()[1] = 'M';
  put32(2, static_cast<uint32_t>(bmpBytes));
  put32(10, 54);
  put32(14, 40);
  put32(18, static_cast<uint32_t>(bw));
  put32(22, static_cast<uint32_t>(bh));
  bmp.data()[26] = 1;
  bmp.data()[28] = 24;
  put32(34, static_cast<uint32_t>(pixels.size()));
  std::memcpy(bmp.data() + 54, pixels.data(), pixels.size());
  std::memset(out.data(), 0, bmpBytes);

  std::vector<double> frameDefault, frameOne, frameCopy, bmpDefault, bmpOne, bmpCopy;
  // One untimed round first, which starts the workers.
  for (int run = -1; run < runs; ++run) {
    for (int contender = 0; contender < 3; ++contender) {
      std::memcpy(work.data(), source.data(), frameBytes);
      const Clock::time_point start = Clock::now();
      if (contender == 2) {
        std::memcpy(copy.data(), work.data(), frameBytes);
      } else if (ZvCharcoalPixels(work.data(), width, height, ptrdiff_t{width} * 4, ZV_BGRA32,
                                  contender == 0 ? &byDefault : &one) != ZV_OK) {
        Fail("ZvCharcoalPixels");
      }
      const double ms = Ms(start, Clock::now());
      if (run >= 0)
        (contender == 0 ? frameDefault : contender == 1 ? frameOne : frameCopy).push_back(ms);
    }
    for (int contender = 0; contender < 3; ++contender) {
      size_t size = 0;
      const Clock::time_point start = Clock::now();
      if (contender == 2) {
        std::memcpy(out.data(), bmp.data(), bmpBytes);
      } else if (ZvCharcoalMemory(bmp.data(), bmpBytes, out.data(), bmpBytes, &size,
                                  contender == 0 ? &byDefault : &one) != ZV_OK) {
        Fail("ZvCharcoalMemory");
      }
      const double ms = Ms(start, Clock::now());
      if (run >= 0) (contender == 0 ? bmpDefault : contender == 1 ? bmpOne : bmpCopy).push_back(ms);
    }
  }
  const double fc = Median(frameCopy), bc = Median(bmpCopy);
  std::printf("processors %u, median of %d runs\n", ZvProcessorCount(), runs);
  std::printf("ZvCharcoalPixels 1920x1080 BGRA32, default threads: %.3f ms (%.2f x memcpy)\n",
              Median(frameDefault), Median(frameDefault) / fc);
  std::printf("ZvCharcoalPixels 1920x1080 BGRA32, threads 1: %.3f ms (%.2f x memcpy)\n",
              Median(frameOne), Median(frameOne) / fc);
  std::printf("memcpy of the frame: %.3f ms\n", fc);
  std::printf("ZvCharcoalMemory 7999x6000 BMP, default threads: %.3f ms (%.2f x memcpy)\n",
              Median(bmpDefault), Median(bmpDefault) / bc);
  std::printf("ZvCharcoalMemory 7999x6000 BMP, threads 1: %.3f ms (%.2f x memcpy)\n",
              Median(bmpOne), Median(bmpOne) / bc);
  std::printf("memcpy of the BMP: %.3f ms\n", bc);
  return 0;
}
