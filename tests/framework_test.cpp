// The framework stand-in with more than one module: the chain, and what
// withdrawing one registration leaves of the others.
#include <gtest/gtest.h>

#include <string>

#include "framework/zvframework_testing.h"
#include "zvframework.h"

namespace {

// A module that carries one string, as the POSIX build lays it out.
struct FakeModule {
  FwStringResource string;
  FwResourceDirectory directory;
  FwExtensionModule record;

  // The directory points at this object's own string member, so a FakeModule has to stay where it
  // was built; a copy's directory would still point into the original.
  FakeModule(uint32_t id, const FwChar* text)
      : string{id, text}, directory{FW_RESOURCE_MAGIC, 1033, &string, 1}, record{} {}

  // A failed ASSERT returns from Register alone: the test is marked failed, but its body carries
  // on after the call.
  void Register() {
    ASSERT_NE(FwInitExtensionModule(&record, &directory), 0);
    ASSERT_NE(FwConstructLinkObject(FwAllocObject(FW_LINK_OBJECT_SIZE), &record, 0), nullptr);
  }
};

// The capacity has to be from 1 to 64. Above 64 it would overstate the buffer, and at 0 nothing is
// written, so the terminator check would read an unset element.
std::u16string LoadString(uint32_t id, int capacity = 64) {
  FwChar buffer[64];
  int n = FwLoadString(id, buffer, capacity);
  EXPECT_EQ(buffer[n], 0);
  return std::u16string(buffer, buffer + n);
}

class Framework : public testing::Test {
 protected:
  void SetUp() override { FwTestReset(); }
  void TearDown() override {
    EXPECT_EQ(FwTestLinkCount(), 0u);
    EXPECT_EQ(FwTestLiveBlocks(), 0u);
  }
};

TEST_F(Framework, SearchesTheNewestModuleFirstAndWithdrawsOnlyTheOneAsked) {
  // Two modules share id 7, so the text that comes back tells which of them was searched first.
  FakeModule older(7, u"older"), newer(7, u"newer"), other(8, u"eight");
  older.Register();
  other.Register();
  newer.Register();
  EXPECT_EQ(FwTestLinkCount(), 3u);
  EXPECT_EQ(LoadString(7), u"newer");
  EXPECT_EQ(LoadString(8), u"eight");

  FwTermExtensionModule(&newer.record, 0);
  EXPECT_EQ(newer.record.initialized, 0);
  EXPECT_EQ(LoadString(7), u"older");
  EXPECT_EQ(LoadString(8), u"eight");
  FwTermExtensionModule(&other.record, 0);
  EXPECT_EQ(LoadString(8), u"");
  EXPECT_EQ(LoadString(7), u"older");
  FwTermExtensionModule(&older.record, 0);
  EXPECT_EQ(LoadString(7), u"");
}

TEST_F(Framework, TruncatesLikeAStringLoader) {
  FakeModule module(5, u"abcdef");
  module.Register();
  // The capacity counts the terminator: six characters need 7, a capacity of 4 leaves room for
  // three, and 1 for the terminator alone.
  EXPECT_EQ(LoadString(5, 7), u"abcdef");
  EXPECT_EQ(LoadString(5, 4), u"abc");
  EXPECT_EQ(LoadString(5, 1), u"");
  FwChar untouched[1] = {'x'};
  EXPECT_EQ(FwLoadString(5, untouched, 0), 0);
  EXPECT_EQ(untouched[0], 'x');
  FwTermExtensionModule(&module.record, 0);
}

TEST_F(Framework, TerminatingTwiceOrWithoutALinkIsHarmless) {
  FakeModule module(5, u"five");
  ASSERT_NE(FwInitExtensionModule(&module.record, &module.directory), 0);
  // Null storage yields no link object, so the record is initialised but not in the chain when it
  // is terminated.
  EXPECT_EQ(FwConstructLinkObject(nullptr, &module.record, 0), nullptr);
  EXPECT_EQ(FwTestLinkCount(), 0u);
  FwTermExtensionModule(&module.record, 0);
  FwTermExtensionModule(&module.record, 0);
  module.Register();  // a withdrawn record can register again
  EXPECT_EQ(LoadString(5), u"five");
  FwTermExtensionModule(&module.record, 0);
}

TEST_F(Framework, ClassesRegisteredDuringALoadGoToTheModule) {
  FwRuntimeClass hostClass = {"HostView", nullptr};
  FwRuntimeClass moduleClass = {"ModuleView", nullptr};
  FwClassFactory moduleFactory = {"ModuleDocument", nullptr};
  FwModuleState* state = FwCurrentModuleState();
  // The state outlives this test while the lists planted in it are locals, so it is reset before
  // the test returns.
  state->classList = &hostClass;
  // What a module's hook and then its static initialisers do.
  state->pendingClassList = state->classList;
  state->classList = &moduleClass;
  state->factoryList = &moduleFactory;

  FakeModule module(5, u"five");
  module.Register();
  EXPECT_EQ(module.record.classList, &moduleClass);
  EXPECT_EQ(module.record.factoryList, &moduleFactory);
  EXPECT_EQ(state->classList, &hostClass);
  // No host factory was set aside, so what comes back here is an empty list.
  EXPECT_EQ(state->factoryList, nullptr);
  EXPECT_EQ(state->pendingClassList, nullptr);
  size_t classes = 0, factories = 0;
  FwTestLinkedClasses(&classes, &factories);
  EXPECT_EQ(classes, 1u);
  EXPECT_EQ(factories, 1u);
  FwTermExtensionModule(&module.record, 0);
  FwTestLinkedClasses(&classes, &factories);
  EXPECT_EQ(classes + factories, 0u);
  *state = FwModuleState{};
}

}  // namespace
