// A host of the framework that loads the shared library at run time: what
// the module does to the framework on each notification, what the host can
// see of it, and that unloading takes everything back.
#include <dirent.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "framework/zvframework_testing.h"
#include "testing/bmp_builder.h"
#include "testing/framework_calls.h"
#include "testing/messages.h"
#include "zelvane.h"
#include "zvframework.h"

namespace {

constexpr char16_t kString101[] = u"Windows sockets initialization failed.";

// Each test starts with the library out of the process, because attach runs inside the dlopen that
// maps it and detach inside the dlclose that unmaps it. A copy left over from an earlier test
// would turn both into mere changes of a reference count.
class ModuleLoad : public testing::Test {
 protected:
  void SetUp() override {
    FwTestReset();
    ASSERT_EQ(FwTestLinkCount(), 0u) << "a module is still linked in";
    ASSERT_EQ(FwTestAttachedModules(), 0u);
    // RTLD_NOLOAD maps nothing: it gives a handle only if the library is already resident, so null
    // proves that it is not.
    ASSERT_EQ(dlopen(ZELVANE_LIBRARY, RTLD_NOW | RTLD_NOLOAD), nullptr)
        << "the library is already loaded";
  }

  void TearDown() override {
    // A test that stopped at a failed assertion may still hold the library; it is unloaded here so
    // that the next test can start.
    if (handle_ != nullptr) Unload();
    FwTestReset();
  }

  void Load() {
    // RTLD_LOCAL keeps the library's symbols out of the global scope, so the tests reach its
    // functions through dlsym on this handle.
    handle_ = dlopen(ZELVANE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle_, nullptr) << dlerror();
  }

  // Unloads, and makes sure the shared object is really gone: only then
  // does the module see its detach.
  void Unload() {
    ASSERT_EQ(dlclose(handle_), 0) << dlerror();
    // Cleared before the next check, so that if it fails TearDown does not close the same handle
    // again.
    handle_ = nullptr;
    ASSERT_EQ(dlopen(ZELVANE_LIBRARY, RTLD_NOW | RTLD_NOLOAD), nullptr)
        << "still mapped after dlclose";
  }

  void* handle_ = nullptr;
};

TEST_F(ModuleLoad, HostFindsString101OnlyWhileTheModuleIsLoaded) {
  EXPECT_EQ(zvtest::LoadFwString(101), u"");
  Load();
  EXPECT_EQ(zvtest::LoadFwString(101), kString101);
  EXPECT_EQ(zvtest::LoadFwString(100), u"");
  EXPECT_EQ(zvtest::LoadFwString(102), u"");
  EXPECT_EQ(FwTestLinkCount(), 1u);
  Unload();
  EXPECT_EQ(zvtest::LoadFwString(101), u"");
  EXPECT_EQ(FwTestLinkCount(), 0u);
  EXPECT_EQ(FwTestLiveBlocks(), 0u);
}

TEST_F(ModuleLoad, AttachRunsTheHookThenTheHandlerAndDetachWithdraws) {
  Load();
  std::vector<FwCallRecord> attach = zvtest::RecordedCalls();
  ASSERT_EQ(zvtest::CallKinds(attach),
            (std::vector<FwCall>{FW_CALL_CURRENT_MODULE_STATE, FW_CALL_INITIALISE, FW_CALL_ALLOCATE,
                                 FW_CALL_CONSTRUCT, FW_CALL_NOTIFY}));
  const FwCallRecord& init = attach[1];
  const FwCallRecord& alloc = attach[2];
  const FwCallRecord& construct = attach[3];
  const FwCallRecord& notify = attach[4];
  const void* record = init.record;
  const void* instance = init.pointer;
  EXPECT_NE(record, nullptr);
  EXPECT_NE(instance, nullptr);
  EXPECT_EQ(init.result, 1);
  EXPECT_EQ(alloc.value, 64u);
  EXPECT_NE(alloc.result, 0);
  EXPECT_EQ(reinterpret_cast<intptr_t>(construct.pointer), alloc.result);  // in that block
  EXPECT_EQ(construct.record, record);
  EXPECT_EQ(construct.value, 0u);  // not a system module
  EXPECT_EQ(notify.pointer, instance);
  EXPECT_EQ(notify.value, uint64_t{DLL_PROCESS_ATTACH});
  EXPECT_EQ(notify.result, 1);

  FwTestReset();
  Unload();
  std::vector<FwCallRecord> detach = zvtest::RecordedCalls();
  ASSERT_EQ(zvtest::CallKinds(detach), (std::vector<FwCall>{FW_CALL_TERMINATE, FW_CALL_NOTIFY}));
  EXPECT_EQ(detach[0].record, record);
  EXPECT_EQ(detach[0].value, 0u);
  EXPECT_EQ(detach[1].pointer, instance);
  EXPECT_EQ(detach[1].value, uint64_t{DLL_PROCESS_DETACH});
  EXPECT_EQ(detach[1].result, 1);
  EXPECT_EQ(FwTestLiveBlocks(), 0u);
  EXPECT_EQ(FwTestAttachedModules(), 0u);
}

TEST_F(ModuleLoad, OtherNotificationsChangeNothingAndReturnOne) {
  Load();
  const uint32_t reasons[] = {DLL_THREAD_ATTACH, DLL_THREAD_DETACH, 4, 0xFFFFFFFFu};
  for (uint32_t reason : reasons) {
    SCOPED_TRACE(reason);
    FwTestReset();
    EXPECT_EQ(FwLoaderNotifyModules(reason), 1);
    std::vector<FwCallRecord> calls = zvtest::RecordedCalls();
    ASSERT_EQ(zvtest::CallKinds(calls), std::vector<FwCall>{FW_CALL_NOTIFY});
    EXPECT_EQ(calls[0].value, uint64_t{reason});
    EXPECT_EQ(calls[0].result, 1);
    EXPECT_EQ(zvtest::LoadFwString(101), kString101);
    EXPECT_EQ(FwTestLinkCount(), 1u);
    EXPECT_EQ(FwTestLiveBlocks(), 1u);
  }
  // After them the unload withdraws as ever.
  FwTestReset();
  Unload();
  EXPECT_EQ(zvtest::CallKinds(zvtest::RecordedCalls()),
            (std::vector<FwCall>{FW_CALL_TERMINATE, FW_CALL_NOTIFY}));
  EXPECT_EQ(FwTestLiveBlocks(), 0u);
}

TEST_F(ModuleLoad, FailedInitialisationRefusesTheLoadAndNothingElseRuns) {
  FwTestFailInitialise(1);
  Load();  // a POSIX load cannot be refused; the module stays unregistered
  std::vector<FwCallRecord> calls = zvtest::RecordedCalls();
  ASSERT_EQ(zvtest::CallKinds(calls), (std::vector<FwCall>{FW_CALL_CURRENT_MODULE_STATE,
                                                           FW_CALL_INITIALISE, FW_CALL_NOTIFY}));
  EXPECT_EQ(calls[1].result, 0);
  EXPECT_EQ(calls[2].value, uint64_t{DLL_PROCESS_ATTACH});
  EXPECT_EQ(calls[2].result, 0);
  EXPECT_EQ(FwTestLinkCount(), 0u);
  EXPECT_EQ(FwTestLiveBlocks(), 0u);
  EXPECT_EQ(zvtest::LoadFwString(101), u"");

  // Not undone, and nothing more reaches it.
  FwTestReset();
  EXPECT_EQ(FwLoaderNotifyModules(DLL_THREAD_ATTACH), 0);
  Unload();
  EXPECT_EQ(zvtest::RecordedCalls().size(), 0u);
}

TEST_F(ModuleLoad, NullAllocationLoadsWithoutALinkObject) {
  FwTestFailAllocation(1);
  Load();
  std::vector<FwCallRecord> calls = zvtest::RecordedCalls();
  ASSERT_EQ(zvtest::CallKinds(calls),
            (std::vector<FwCall>{FW_CALL_CURRENT_MODULE_STATE, FW_CALL_INITIALISE, FW_CALL_ALLOCATE,
                                 FW_CALL_NOTIFY}));
  EXPECT_EQ(calls[2].result, 0);
  EXPECT_EQ(calls[3].result, 1);
  EXPECT_EQ(FwTestLinkCount(), 0u);
  EXPECT_EQ(FwTestAttachedModules(), 1u);
  EXPECT_EQ(zvtest::LoadFwString(101), u"");

  FwTestReset();
  Unload();
  EXPECT_EQ(zvtest::CallKinds(zvtest::RecordedCalls()),
            (std::vector<FwCall>{FW_CALL_TERMINATE, FW_CALL_NOTIFY}));
  EXPECT_EQ(FwTestLiveBlocks(), 0u);
}

TEST_F(ModuleLoad, HostClassesStayTheHostsWhateverTheLoadDoes) {
  FwRuntimeClass hostClass = {"HostView", nullptr};
  FwClassFactory hostFactory = {"HostDocument", nullptr};
  FwModuleState* state = FwCurrentModuleState();
  // These lists are locals of the test, so the state must be cleared before it returns; TearDown
  // runs when they are already gone.
  state->classList = &hostClass;
  state->factoryList = &hostFactory;
  const bool failInitialise[] = {false, true};
  for (bool fail : failInitialise) {
    SCOPED_TRACE(fail ? "initialisation fails" : "initialisation succeeds");
    FwTestFailInitialise(fail);
    Load();
    EXPECT_EQ(state->classList, &hostClass);
    EXPECT_EQ(state->factoryList, &hostFactory);
    EXPECT_EQ(state->pendingClassList, nullptr);
    EXPECT_EQ(state->pendingFactoryList, nullptr);
    // Starting from 9 makes the zero checks fail if the call leaves the counts unwritten.
    size_t moduleClasses = 9, moduleFactories = 9;  // the module has none
    FwTestLinkedClasses(&moduleClasses, &moduleFactories);
    EXPECT_EQ(moduleClasses, 0u);
    EXPECT_EQ(moduleFactories, 0u);
    Unload();
    EXPECT_EQ(state->classList, &hostClass);
    EXPECT_EQ(state->factoryList, &hostFactory);
  }
  *state = FwModuleState{};
}

TEST_F(ModuleLoad, RepeatedLoadsLeaveNothingBehind) {
  // A link or block lost on each cycle would show up as a count of 100 at the end.
  for (int i = 0; i < 100; ++i) {
    Load();
    ASSERT_EQ(zvtest::LoadFwString(101), kString101) << "cycle " << i;
    ASSERT_EQ(FwLoaderNotifyModules(DLL_THREAD_ATTACH), 1);
    Unload();
    ASSERT_EQ(zvtest::LoadFwString(101), u"") << "cycle " << i;
  }
  EXPECT_EQ(FwTestLinkCount(), 0u);
  EXPECT_EQ(FwTestLiveBlocks(), 0u);
  EXPECT_EQ(FwTestAttachedModules(), 0u);
}

TEST_F(ModuleLoad, LookUpsFromAnotherThreadSeeTheStringOrNothing) {
  std::atomic<bool> done{false};
  std::atomic<int> wrong{0};
  std::thread reader([&] {
    while (!done.load()) {
      std::u16string s = zvtest::LoadFwString(101);
      // Two answers are right, nothing or the whole text; a partial or garbled string counts as
      // wrong.
      if (!s.empty() && s != kString101) ++wrong;
    }
  });
  for (int i = 0; i < 50; ++i) {
    Load();
    // Gives the reader a chance to look while the string is there, though nothing guarantees that
    // it does.
    std::this_thread::yield();
    Unload();
  }
  // The flag has to be set before the join, or the reader would loop for ever. A failed assertion
  // in Load or Unload returns only from that helper, so the loop still ends here and the thread is
  // joined.
  done = true;
  reader.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(FwTestLinkCount(), 0u);
}

TEST_F(ModuleLoad, BMPCharcoalWorksInTheLoadedModule) {
  Load();
  using Charcoal = int32_t (*)(const ZvWideChar*, const ZvWideChar*);
  auto charcoal = reinterpret_cast<Charcoal>(dlsym(handle_, "BMPCharcoal"));
  ASSERT_NE(charcoal, nullptr) << dlerror();

  zvtest::TempDir dir;
  zvtest::WriteFile(dir / "in.bmp", zvtest::FFixture());
  std::u16string in = zvtest::Utf16(dir / "in.bmp");
  std::u16string out = zvtest::Utf16(dir / "out.bmp");
  testing::internal::CaptureStdout();
  int32_t done = charcoal(in.c_str(), out.c_str());
  int32_t failed = charcoal(nullptr, out.c_str());
  // One capture spans both calls, so this checks the order too: the success message first, then
  // the one for the null input.
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            std::string(zvtest::kDone) + zvtest::kOpenInput);
  EXPECT_EQ(done, 999);
  EXPECT_EQ(failed, 1);
  EXPECT_EQ(zvtest::ReadFileOrDie(dir / "out.bmp"), zvtest::FFixtureCharcoal());
  EXPECT_EQ(zvtest::LoadFwString(101), kString101);  // the call leaves the registration alone
}

// The threads of this process, as Linux lists them, by their ids.
std::set<std::string> Threads() {
  std::set<std::string> threads;
  if (DIR* dir = opendir("/proc/self/task")) {
    while (dirent* entry = readdir(dir)) {
      // Skips the entries "." and ".."; the others are named by thread id. If the directory cannot
      // be opened the set stays empty, which a caller can tell from a real answer because the
      // calling thread is always listed.
      if (entry->d_name[0] != '.') threads.insert(entry->d_name);
    }
    closedir(dir);
  }
  return threads;
}

// The threads listed now that were not in `before`. The system may list a
// thread a moment after its join has returned (seen under qemu-user on a
// busy machine of two processors), so with `waiting`, those are waited for
// to leave the list, a few seconds at most.
std::set<std::string> ThreadsBeyond(const std::set<std::string>& before, bool waiting = false) {
  std::set<std::string> beyond;
  // With waiting, up to 5000 looks a millisecond apart, so about five seconds or a little more.
  // Each look starts afresh, and the last one is what is returned.
  for (int i = 0; i < 5000; ++i) {
    beyond.clear();
    for (const std::string& thread : Threads()) {
      if (before.count(thread) == 0) beyond.insert(thread);
    }
    if (!waiting || beyond.empty()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return beyond;
}

// The workers a call leaves for the next one are joined when the library
// is unloaded: none is left running code that is gone, and a library
// loaded again makes its own.
TEST_F(ModuleLoad, UnloadingJoinsTheWorkersOfItsCalls) {
  // A thread started and ended first, so that whatever a run-time starts
  // beside a program's first thread (a sanitizer's) is counted before.
  std::thread([] {}).join();
  const std::set<std::string> before = Threads();
  ASSERT_FALSE(before.empty()) << "no /proc/self/task";
  const uint32_t width = 1920, height = 1080;
  std::vector<uint8_t> frame(size_t{width} * height * 4), expected;
  for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(i * 2654435761u >> 13);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE("load " + std::to_string(round + 1));
    Load();
    using Pixels =
        ZvStatus (*)(void*, uint32_t, uint32_t, ptrdiff_t, ZvPixelFormat, const ZvOptions*);
    auto pixels = reinterpret_cast<Pixels>(dlsym(handle_, "ZvCharcoalPixels"));
    ASSERT_NE(pixels, nullptr) << dlerror();
    ZvOptions options;
    std::memset(&options, 0, sizeof options);
    options.size = sizeof options;
    std::vector<uint8_t> alone = frame;
    options.threads = 1;
    ASSERT_EQ(pixels(alone.data(), width, height, width * 4, ZV_BGRA32, &options), ZV_OK);
    ASSERT_NE(alone, frame);
    for (unsigned threads : {4u, 0u}) {
      std::vector<uint8_t> shared = frame;
      options.threads = threads;
      ASSERT_EQ(pixels(shared.data(), width, height, width * 4, ZV_BGRA32, &options), ZV_OK);
      EXPECT_EQ(shared, alone) << threads << " threads";
    }
#if defined(ZELVANE_NO_THREADS)
    EXPECT_EQ(ThreadsBeyond(before, true).size(), 0u) << "a build without threads started one";
#else
    EXPECT_GT(ThreadsBeyond(before).size(), 0u) << "no worker outlived the calls";
#endif
    Unload();
    EXPECT_EQ(ThreadsBeyond(before, true).size(), 0u) << "a worker outlived the library";
  }
}

}  // namespace
