// ZvOptions as the benchmarks make them: the defaults but `threads`.
#ifndef ZELVANE_BENCH_OPTIONS_H
#define ZELVANE_BENCH_OPTIONS_H

#include <cstring>

#include "zelvane.h"

namespace zelvane {
namespace bench {

inline ZvOptions Threads(unsigned threads) {
  ZvOptions options;
  std::memset(&options, 0, sizeof options);
  options.size = sizeof options;
  options.threads = threads;
  return options;
}

}  // namespace bench
}  // namespace zelvane

#endif
