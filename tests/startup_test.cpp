// The start-up code on its own, with recording stand-ins for the hook and
// the handler linked in its place, so that results the real hook never
// gives can be tried too.
#include <gtest/gtest.h>

#include <string>

#include "module/module_entry.h"

namespace zelvane {
namespace {

std::string g_trace;
int g_hookResult = 1;
int g_handlerResult = 1;

}  // namespace

int PreConstructHook(FwInstance, uint32_t reason, void*) {
  g_trace += "hook(" + std::to_string(reason) + ") ";
  return g_hookResult;
}

int ModuleEntryHandler(FwInstance, uint32_t reason, void*) {
  g_trace += "handler(" + std::to_string(reason) + ") ";
  return g_handlerResult;
}

namespace {

struct Case {
  uint32_t reason;
  int hookResult;
  int handlerResult;
  const char* trace;
  int result;
};

TEST(ModuleStartup, CallsHookAndHandlerInTheOrderOfEachReason) {
  const Case cases[] = {
      {DLL_PROCESS_ATTACH, 1, 1, "hook(1) handler(1) ", 1},
      {DLL_PROCESS_ATTACH, 1, 0, "hook(1) handler(1) ", 0},
      {DLL_PROCESS_ATTACH, 0, 1, "hook(1) ", 0},
      {DLL_PROCESS_DETACH, 1, 1, "handler(0) hook(0) ", 1},
      {DLL_PROCESS_DETACH, 0, 1, "handler(0) hook(0) ", 0},
      {DLL_PROCESS_DETACH, 1, 0, "handler(0) hook(0) ", 0},
      {DLL_THREAD_ATTACH, 0, 1, "handler(2) ", 1},
      {DLL_THREAD_DETACH, 0, 1, "handler(3) ", 1},
      {7, 0, 1, "handler(7) ", 1},
  };
  int dummy;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.trace);
    // Each case on a module that loaded normally.
    g_hookResult = g_handlerResult = 1;
    ASSERT_EQ(ModuleStartup(&dummy, DLL_PROCESS_ATTACH, nullptr), 1);
    g_trace.clear();
    g_hookResult = c.hookResult;
    g_handlerResult = c.handlerResult;
    EXPECT_EQ(ModuleStartup(&dummy, c.reason, nullptr), c.result);
    EXPECT_EQ(g_trace, c.trace);
  }
}

TEST(ModuleStartup, ARefusedLoadIsNotUndoneAndHearsNothingMore) {
  const int hookResults[] = {1, 0};  // refused by the handler, or by the hook
  int dummy;
  for (int hookResult : hookResults) {
    SCOPED_TRACE(hookResult);
    g_hookResult = hookResult;
    g_handlerResult = 0;
    EXPECT_EQ(ModuleStartup(&dummy, DLL_PROCESS_ATTACH, nullptr), 0);
    g_trace.clear();
    g_hookResult = g_handlerResult = 1;
    EXPECT_EQ(ModuleStartup(&dummy, DLL_THREAD_ATTACH, nullptr), 1);
    EXPECT_EQ(ModuleStartup(&dummy, DLL_PROCESS_DETACH, nullptr), 1);
    EXPECT_EQ(g_trace, "");
    // The next load is a load like any other.
    EXPECT_EQ(ModuleStartup(&dummy, DLL_PROCESS_ATTACH, nullptr), 1);
    EXPECT_EQ(g_trace, "hook(1) handler(1) ");
  }
}

}  // namespace
}  // namespace zelvane
