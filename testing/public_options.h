// ZvOptions as a host makes them (zeroed, then sized), for the tests and
// the oracle of the public calls.
#ifndef ZELVANE_TESTING_PUBLIC_OPTIONS_H
#define ZELVANE_TESTING_PUBLIC_OPTIONS_H

#include <cstring>

#include "zelvane.h"

namespace zvtest {

// The defaults but `threads`.
inline ZvOptions OptionsWithThreads(unsigned threads) {
  ZvOptions options;
  std::memset(&options, 0, sizeof options);
  options.size = sizeof options;
  options.threads = threads;
  return options;
}

}  // namespace zvtest

#endif
