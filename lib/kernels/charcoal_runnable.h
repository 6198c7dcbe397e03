// The kernels of a table that this processor runs, for the tests and the
// benchmarks. Apart from charcoal_kernels.h, which every kernel includes:
// the integer kernel is compiled with general registers only, which the
// standard library's containers do not compile under.
#ifndef ZELVANE_LIB_KERNELS_CHARCOAL_RUNNABLE_H
#define ZELVANE_LIB_KERNELS_CHARCOAL_RUNNABLE_H

#include <vector>

#include "lib/kernels/charcoal_kernels.h"

namespace zelvane {

// The kernels of `table` this processor runs, the best first.
template <typename Row>
std::vector<KernelOf<Row>> CharcoalRunnable(KernelTable<Row> table) {
  std::vector<KernelOf<Row>> kernels;
  for (size_t i = 0; i < table.count; ++i) {
    if ((table.kernels[i].needs & ~CharcoalProcessorHas()) == 0)
      kernels.push_back(table.kernels[i]);
  }
  return kernels;
}

}  // namespace zelvane

#endif
