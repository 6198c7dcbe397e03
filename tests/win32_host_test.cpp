// A Windows host of Zelvane.dll, as an application would be one: it links
// nothing of the library, loads the DLL with LoadLibraryW, finds
// BMPCharcoal by ordinal and by name, and calls it on real files.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "testing/bmp_builder.h"
#include "testing/messages.h"
#include "testing/win32_dll_path.h"
#include "zelvane.h"

namespace {

using zvtest::Bytes;
using zvtest::TempDir;

// What a host writes down from the header.
typedef int32_t (*CharcoalFunction)(const ZvWideChar*, const ZvWideChar*);
static_assert(std::is_same<CharcoalFunction, decltype(&BMPCharcoal)>::value,
              "the pointer type matches the public declaration");

std::wstring Wide(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

class Win32Host : public testing::Test {
 protected:
  void SetUp() override {
    module_ = LoadLibraryW(zvtest::ZelvaneDllPath().c_str());
    ASSERT_NE(module_, nullptr) << "LoadLibraryW failed: " << GetLastError();
    charcoal_ = reinterpret_cast<CharcoalFunction>(
        reinterpret_cast<void*>(GetProcAddress(module_, "BMPCharcoal")));
    ASSERT_NE(charcoal_, nullptr);
  }
  void TearDown() override {
    if (module_) {
      EXPECT_TRUE(FreeLibrary(module_));
    }
  }

  struct Outcome {
    int32_t result;
    std::string printed;
  };
  Outcome Call(const wchar_t* in, const wchar_t* out) {
    testing::internal::CaptureStdout();
    int32_t result = charcoal_(in, out);
    return {result, testing::internal::GetCapturedStdout()};
  }

  HMODULE module_ = nullptr;
  CharcoalFunction charcoal_ = nullptr;
};

TEST_F(Win32Host, FindsEachCallByItsOrdinalAndByName) {
  FARPROC byOrdinal = GetProcAddress(module_, MAKEINTRESOURCEA(1));
  EXPECT_NE(byOrdinal, nullptr);
  EXPECT_EQ(reinterpret_cast<void*>(byOrdinal), reinterpret_cast<void*>(charcoal_));
  // The public calls follow at the ordinals zelvane.def gives them.
  const char* const calls[] = {"BMPCharcoal",      "ZvStatusText",     "ZvStatusSubject",
                               "ZvVersion",        "ZvCharcoalFile",   "ZvCharcoalFileW",
                               "ZvCharcoalMemory", "ZvCharcoalStream", "ZvCharcoalPixels",
                               "ZvProcessorCount"};
  WORD ordinal = 1;
  for (const char* name : calls) {
    FARPROC byName = GetProcAddress(module_, name);
    EXPECT_NE(byName, nullptr) << name;
    EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(module_, MAKEINTRESOURCEA(ordinal))),
              reinterpret_cast<void*>(byName))
        << name << " is not ordinal " << ordinal;
    ++ordinal;
  }
  // Nothing else is exported: no further ordinal, no decorated or C++ name.
  EXPECT_EQ(GetProcAddress(module_, MAKEINTRESOURCEA(ordinal)), nullptr);
  EXPECT_EQ(GetProcAddress(module_, "_BMPCharcoal"), nullptr);
  EXPECT_EQ(GetProcAddress(module_, "DllMain"), nullptr);
}

using namespace zvtest::messages;

TEST_F(Win32Host, WritesTheCharcoalPicture) {
  TempDir dir;
  zvtest::WriteFile(dir / "in.bmp", zvtest::FFixture());
  Outcome o = Call(Wide(dir / "in.bmp").c_str(), Wide(dir / "picture.bmp").c_str());
  EXPECT_EQ(o.result, 999);
  EXPECT_EQ(o.printed, kDone);
  EXPECT_EQ(zvtest::ReadFileOrDie(dir / "picture.bmp"), zvtest::FFixtureCharcoal());

  // In place, and with backslashes.
  std::wstring inPlace = Wide(dir.path() + "\\in.bmp");
  EXPECT_EQ(Call(inPlace.c_str(), inPlace.c_str()).result, 999);
  EXPECT_EQ(zvtest::ReadFileOrDie(dir / "in.bmp"), zvtest::FFixtureCharcoal());
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"in.bmp", "picture.bmp"}));
}

struct HostFailure {
  const char* name;
  const char* input;   // under the scratch directory; null for a null path
  const char* output;  // likewise
  const char* message;
};

// One failure of each kind. The scratch directory holds in.bmp (the F
// fixture), text.bmp (not a BMP), short.bmp (truncated) and out.bmp ("old").
const HostFailure kFailures[] = {
    {"null input", nullptr, "out.bmp", kOpenInput},
    {"missing input", "none.bmp", "out.bmp", kOpenInput},
    {"not a BMP", "text.bmp", "out.bmp", kUnsupported},
    {"truncated input", "short.bmp", "out.bmp", kReadInput},
    {"null output", "in.bmp", nullptr, kOpenOutput},
    {"output directory missing", "in.bmp", "no\\out.bmp", kOpenOutput},
};

TEST_F(Win32Host, FailsWithItsMessageAndLeavesTheFilesAlone) {
  for (const HostFailure& c : kFailures) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    Bytes shortFile = zvtest::FFixture();
    shortFile.resize(shortFile.size() - 1);
    zvtest::WriteFile(dir / "in.bmp", zvtest::FFixture());
    zvtest::WriteFile(dir / "text.bmp", Bytes(80, 'x'));
    zvtest::WriteFile(dir / "short.bmp", shortFile);
    zvtest::WriteFile(dir / "out.bmp", {'o', 'l', 'd'});
    const std::vector<std::string> before = dir.List();

    std::wstring in = c.input ? Wide(dir / c.input) : L"";
    std::wstring out = c.output ? Wide(dir / c.output) : L"";
    Outcome o = Call(c.input ? in.c_str() : nullptr, c.output ? out.c_str() : nullptr);
    EXPECT_EQ(o.result, 1);
    EXPECT_EQ(o.printed, c.message);
    EXPECT_EQ(dir.List(), before);
    EXPECT_EQ(zvtest::ReadFileOrDie(dir / "out.bmp"), (Bytes{'o', 'l', 'd'}));
    EXPECT_EQ(zvtest::ReadFileOrDie(dir / "in.bmp"), zvtest::FFixture());
  }
}

// Windows cannot replace a file that another program holds open without
// allowing its deletion: the new picture is complete but cannot be moved
// into place. The old file stays, and no temporary file is left.
TEST_F(Win32Host, ReportsAnOutputThatCannotBeReplaced) {
  TempDir dir;
  zvtest::WriteFile(dir / "in.bmp", zvtest::FFixture());
  zvtest::WriteFile(dir / "out.bmp", {'o', 'l', 'd'});
  HANDLE held = CreateFileA((dir / "out.bmp").c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  Outcome o = Call(Wide(dir / "in.bmp").c_str(), Wide(dir / "out.bmp").c_str());
  CloseHandle(held);
  EXPECT_EQ(o.result, 1);
  EXPECT_EQ(o.printed, kWriteOutput);
  EXPECT_EQ(zvtest::ReadFileOrDie(dir / "out.bmp"), (Bytes{'o', 'l', 'd'}));
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"in.bmp", "out.bmp"}));
}

// The DLL keeps nothing between loads: unloaded and loaded again, it works
// the same.
TEST(Win32HostReload, WorksAfterBeingUnloadedAndLoadedAgain) {
  TempDir dir;
  zvtest::WriteFile(dir / "in.bmp", zvtest::FFixture());
  for (int round = 0; round < 3; ++round) {
    HMODULE module = LoadLibraryW(zvtest::ZelvaneDllPath().c_str());
    ASSERT_NE(module, nullptr);
    auto charcoal = reinterpret_cast<CharcoalFunction>(
        reinterpret_cast<void*>(GetProcAddress(module, MAKEINTRESOURCEA(1))));
    ASSERT_NE(charcoal, nullptr);
    testing::internal::CaptureStdout();
    int32_t result = charcoal(Wide(dir / "in.bmp").c_str(), Wide(dir / "out.bmp").c_str());
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(result, 999);
    EXPECT_EQ(zvtest::ReadFileOrDie(dir / "out.bmp"), zvtest::FFixtureCharcoal());
    EXPECT_TRUE(FreeLibrary(module));
  }
}

// The formula of the header, pixel by pixel: the threads' result must be
// exact, not only the same as one thread's.
uint8_t Charcoal(uint8_t b, uint8_t g, uint8_t r) {
  return static_cast<uint8_t>(255 - static_cast<int>(0.11 * b + 0.59 * g + 0.3 * r));
}

// A call's workers on Windows are the system thread pool's, and the call
// waits for its work on them: with threaded calls made from several host
// threads at once between them, the DLL unloads the moment the host frees
// it (a callback of it still running or still queued then would crash the
// host or keep it loaded), loads again, and every call is exact, whatever
// its threads, the pixel call's and the memory call's alike.
TEST(Win32HostThreads, TheDllUnloadsAndLoadsAgainBetweenCallsOnThreads) {
  using Pixels = ZvStatus(ZELVANE_CALL*)(void*, uint32_t, uint32_t, ptrdiff_t, ZvPixelFormat,
                                         const ZvOptions*);
  using Memory =
      ZvStatus(ZELVANE_CALL*)(const void*, size_t, void*, size_t, size_t*, const ZvOptions*);
  const uint32_t width = 1920, height = 1080;
  std::vector<uint8_t> frame(size_t{width} * height * 4);
  for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(i * 2654435761u >> 13);
  std::vector<uint8_t> expectedFrame = frame;
  for (size_t i = 0; i < frame.size(); i += 4) {
    const uint8_t v = Charcoal(frame[i], frame[i + 1], frame[i + 2]);
    expectedFrame[i] = expectedFrame[i + 1] = expectedFrame[i + 2] = v;
  }
  // The same pixels without alpha as a 24-bit BMP (rows of 5760 bytes, no
  // padding) for the memory call.
  const zvtest::BmpFields fields =
      zvtest::Fields(static_cast<int32_t>(width), static_cast<int32_t>(height));
  const Bytes bmp = zvtest::MakeBmp(fields, zvtest::PatternPixels(fields, 5));
  Bytes expectedBmp = bmp;
  uint32_t pixelsAt = 0;
  std::memcpy(&pixelsAt, &bmp[10], 4);
  for (size_t i = pixelsAt; i + 2 < bmp.size(); i += 3) {
    expectedBmp[i] = expectedBmp[i + 1] = expectedBmp[i + 2] =
        Charcoal(bmp[i], bmp[i + 1], bmp[i + 2]);
  }

  const unsigned kThreads[] = {1, 2, 4, 16, 0};
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(round);
    HMODULE module = LoadLibraryW(zvtest::ZelvaneDllPath().c_str());
    ASSERT_NE(module, nullptr);
    auto pixels = reinterpret_cast<Pixels>(
        reinterpret_cast<void*>(GetProcAddress(module, "ZvCharcoalPixels")));
    auto memory = reinterpret_cast<Memory>(
        reinterpret_cast<void*>(GetProcAddress(module, "ZvCharcoalMemory")));
    ASSERT_NE(pixels, nullptr);
    ASSERT_NE(memory, nullptr);
    std::vector<std::string> wrong(3);
    std::vector<std::thread> hosts;
    for (size_t host = 0; host < wrong.size(); ++host) {
      hosts.emplace_back([&, host] {
        for (unsigned threads : kThreads) {
          ZvOptions options;
          std::memset(&options, 0, sizeof options);
          options.size = sizeof options;
          options.threads = threads;
          std::vector<uint8_t> work = frame;
          if (pixels(work.data(), width, height, width * 4, ZV_BGRA32, &options) != ZV_OK ||
              work != expectedFrame) {
            wrong[host] += " pixels, " + std::to_string(threads) + " threads;";
          }
          Bytes out(bmp.size());
          size_t size = 0;
          if (memory(bmp.data(), bmp.size(), out.data(), out.size(), &size, &options) != ZV_OK ||
              out != expectedBmp) {
            wrong[host] += " memory, " + std::to_string(threads) + " threads;";
          }
        }
      });
    }
    for (std::thread& host : hosts) host.join();
    EXPECT_EQ(wrong, std::vector<std::string>(wrong.size()));
    EXPECT_TRUE(FreeLibrary(module));
    EXPECT_EQ(GetModuleHandleW(zvtest::ZelvaneDllPath().c_str()), nullptr);
  }
}

}  // namespace
