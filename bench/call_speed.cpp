// zelvane_call_speed BMP RGBA WIDTH HEIGHT [RUNS]: the public buffer and
// pixel calls on one thread, as the WebAssembly build runs them, so that
// bench/browser_speed.py can set the page's times beside these. BMP is a
// file for ZvCharcoalMemory, RGBA the same picture's WIDTH x HEIGHT pixels
// for ZvCharcoalPixels (ZV_RGBA32); the BMP's own pixels also go through
// ZvCharcoalPixels as ZV_BGR24. Prints the best of RUNS (default 20) of each
// in milliseconds: "memory MS", "pixels24 MS" and "pixels MS".
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include <zelvane.h>

namespace {

using Clock = std::chrono::steady_clock;

std::vector<unsigned char> Read(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

// Best of `runs` calls, each on a fresh copy of the input, which is not timed.
template <typename F>
double BestMilliseconds(int runs, const std::vector<unsigned char>& source,
                        std::vector<unsigned char>* work, F call) {
  double best = 1e300;
  for (int i = 0; i < runs; ++i) {
    std::memcpy(work->data(), source.data(), source.size());
    const Clock::time_point start = Clock::now();
    if (call() != ZV_OK) {
      std::fprintf(stderr, "zelvane_call_speed: the call failed\n");
      std::exit(1);
    }
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (ms < best) best = ms;
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5 && argc != 6) {
    std::fprintf(stderr, "usage: zelvane_call_speed BMP RGBA WIDTH HEIGHT [RUNS]\n");
    return 2;
  }
  const std::vector<unsigned char> bmp = Read(argv[1]), rgba = Read(argv[2]);
  const long width = std::atol(argv[3]), height = std::atol(argv[4]);
  const int runs = argc == 6 ? std::atoi(argv[5]) : 20;
  if (bmp.empty() || width <= 0 || height <= 0 || runs <= 0 ||
      rgba.size() != static_cast<size_t>(width) * static_cast<size_t>(height) * 4) {
    std::fprintf(stderr, "zelvane_call_speed: unreadable input or wrong size\n");
    return 2;
  }
  ZvOptions options;
  std::memset(&options, 0, sizeof options);
  options.size = sizeof options;
  options.threads = 1;  // as in the browser, which has one thread for the call

  std::vector<unsigned char> work(bmp.size());
  size_t written = 0;
  const double memory = BestMilliseconds(runs, bmp, &work, [&] {
    return ZvCharcoalMemory(work.data(), work.size(), work.data(), work.size(), &written, &options);
  });
  // The same pixels as 3-byte pixels in place: the kernel without the
  // BMP's headers.
  const size_t offset = bmp[10] | bmp[11] << 8 | bmp[12] << 16 | static_cast<size_t>(bmp[13]) << 24;
  const long stride = (width * 3 + 3) / 4 * 4;
  if (offset + static_cast<size_t>(stride) * static_cast<size_t>(height) > bmp.size()) {
    std::fprintf(stderr, "zelvane_call_speed: the BMP is not a %ld x %ld 24-bit one\n", width,
                 height);
    return 2;
  }
  work.resize(bmp.size());
  const double pixels24 = BestMilliseconds(runs, bmp, &work, [&] {
    return ZvCharcoalPixels(work.data() + offset, static_cast<uint32_t>(width),
                            static_cast<uint32_t>(height), stride, ZV_BGR24, &options);
  });
  work.resize(rgba.size());
  const double pixels = BestMilliseconds(runs, rgba, &work, [&] {
    return ZvCharcoalPixels(work.data(), static_cast<uint32_t>(width),
                            static_cast<uint32_t>(height), width * 4, ZV_RGBA32, &options);
  });
  std::printf("memory %.3f\npixels24 %.3f\npixels %.3f\n", memory, pixels24, pixels);
  return 0;
}
