// What the framework stand-in recorded and finds, for the module tests.
#ifndef ZELVANE_TESTING_FRAMEWORK_CALLS_H
#define ZELVANE_TESTING_FRAMEWORK_CALLS_H

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "framework/zvframework_testing.h"
#include "zvframework.h"

namespace zvtest {

// A string resource as the host's look-up finds it; empty when none is.
inline std::basic_string<FwChar> LoadFwString(uint32_t id) {
  FwChar buffer[128];
  int n = FwLoadString(id, buffer, 128);
  return std::basic_string<FwChar>(buffer, buffer + (n > 0 ? n : 0));
}

inline std::vector<FwCallRecord> RecordedCalls() {
  std::vector<FwCallRecord> calls(FW_MAX_CALL_RECORDS);
  size_t n = FwTestCalls(calls.data(), calls.size());
  EXPECT_LE(n, calls.size()) << "more calls than the recorder keeps";
  calls.resize(n < calls.size() ? n : calls.size());
  return calls;
}

inline std::vector<FwCall> CallKinds(const std::vector<FwCallRecord>& calls) {
  std::vector<FwCall> kinds;
  for (const FwCallRecord& c : calls) kinds.push_back(c.call);
  return kinds;
}

}  // namespace zvtest

#endif
