// Zelvane.dll as a Windows module, from a host that links the framework
// stand-in and loads the DLL with LoadLibraryW: the loader's notifications
// reach the module's start-up code, the resources the DLL carries read back
// through the platform's own interfaces, and the host finds string 101
// through the framework only while the DLL is loaded.
#include <gtest/gtest.h>
#include <windows.h>
#include <oleauto.h>

#include <cstring>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "framework/zvframework_testing.h"
#include "testing/bmp_builder.h"
#include "testing/framework_calls.h"
#include "testing/win32_dll_path.h"
#include "zelvane.h"
#include "zvframework.h"

namespace {

const std::wstring kString101 = L"Windows sockets initialization failed.";
constexpr WORD kUsEnglish = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);  // 1033

DWORD WINAPI ThreadBody(void*) { return 7; }

class Win32Module : public testing::Test {
 protected:
  void SetUp() override {
    FwTestReset();
    ASSERT_EQ(GetModuleHandleW(L"Zelvane.dll"), nullptr) << "already loaded";
    ASSERT_EQ(FwTestLinkCount(), 0u);
  }
  void TearDown() override {
    if (module_) Unload();
    FwTestReset();
  }
  void Load() {
    module_ = LoadLibraryW(zvtest::ZelvaneDllPath().c_str());
    ASSERT_NE(module_, nullptr) << "LoadLibraryW failed: " << GetLastError();
  }
  void Unload() {
    ASSERT_TRUE(FreeLibrary(module_));
    module_ = nullptr;
    ASSERT_EQ(GetModuleHandleW(L"Zelvane.dll"), nullptr) << "still loaded";
  }

  HMODULE module_ = nullptr;
};

TEST_F(Win32Module, HostFindsString101ThroughTheFrameworkOnlyWhileLoaded) {
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    EXPECT_EQ(zvtest::LoadFwString(101), L"");
    Load();
    EXPECT_EQ(zvtest::LoadFwString(101), kString101);
    EXPECT_EQ(zvtest::LoadFwString(100), L"");
    EXPECT_EQ(zvtest::LoadFwString(102), L"");
    // It is the module's own string resource that the framework finds.
    wchar_t direct[128];
    int n = LoadStringW(module_, 101, direct, 128);
    EXPECT_EQ(std::wstring(direct, n > 0 ? n : 0), kString101);
    Unload();
    EXPECT_EQ(zvtest::LoadFwString(101), L"");
    EXPECT_EQ(FwTestLinkCount(), 0u);
    EXPECT_EQ(FwTestLiveBlocks(), 0u);
  }
}

// The loader's notifications, delivered by Windows itself: attach runs the
// hook and then the handler, a thread's start and end change nothing, and
// detach withdraws the registration.
TEST_F(Win32Module, LoaderNotificationsRunTheHookAndTheHandlerInOrder) {
  Load();
  std::vector<FwCallRecord> attach = zvtest::RecordedCalls();
  ASSERT_EQ(zvtest::CallKinds(attach),
            (std::vector<FwCall>{FW_CALL_CURRENT_MODULE_STATE, FW_CALL_INITIALISE, FW_CALL_ALLOCATE,
                                 FW_CALL_CONSTRUCT}));
  const FwCallRecord& init = attach[1];
  EXPECT_EQ(init.pointer, static_cast<const void*>(module_));  // the instance is the image
  EXPECT_EQ(init.result, 1);
  EXPECT_EQ(attach[2].value, 64u);
  EXPECT_NE(attach[2].result, 0);
  EXPECT_EQ(reinterpret_cast<intptr_t>(attach[3].pointer), attach[2].result);
  EXPECT_EQ(attach[3].record, init.record);
  EXPECT_EQ(attach[3].value, 0u);

  FwTestReset();
  HANDLE thread = CreateThread(nullptr, 0, ThreadBody, nullptr, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  WaitForSingleObject(thread, INFINITE);
  DWORD code = 0;
  GetExitCodeThread(thread, &code);
  CloseHandle(thread);
  EXPECT_EQ(code, 7u);
  EXPECT_TRUE(zvtest::RecordedCalls().empty());
  EXPECT_EQ(FwTestLinkCount(), 1u);
  EXPECT_EQ(zvtest::LoadFwString(101), kString101);

  Unload();
  std::vector<FwCallRecord> detach = zvtest::RecordedCalls();
  ASSERT_EQ(zvtest::CallKinds(detach), std::vector<FwCall>{FW_CALL_TERMINATE});
  EXPECT_EQ(detach[0].record, init.record);
  EXPECT_EQ(detach[0].value, 0u);
  EXPECT_EQ(FwTestLiveBlocks(), 0u);
}

// Initialisation fails: the handler refuses, so LoadLibraryW fails, and
// nothing is linked, allocated or undone afterwards (Windows still sends
// the refused DLL a detach; the start-up code ignores it).
TEST_F(Win32Module, AFailedInitialisationRefusesTheLoad) {
  FwTestFailInitialise(1);
  EXPECT_EQ(LoadLibraryW(zvtest::ZelvaneDllPath().c_str()), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DLL_INIT_FAILED));
  FwTestFailInitialise(0);
  EXPECT_EQ(zvtest::CallKinds(zvtest::RecordedCalls()),
            (std::vector<FwCall>{FW_CALL_CURRENT_MODULE_STATE, FW_CALL_INITIALISE}));
  EXPECT_EQ(zvtest::RecordedCalls()[1].result, 0);
  EXPECT_EQ(FwTestLinkCount(), 0u);
  EXPECT_EQ(FwTestLiveBlocks(), 0u);
  EXPECT_EQ(GetModuleHandleW(L"Zelvane.dll"), nullptr);

  // And the next load is a fresh one that succeeds.
  FwTestReset();
  Load();
  EXPECT_EQ(zvtest::LoadFwString(101), kString101);
}

// No block for the link object: the load goes on without it; the host
// cannot see the string, but BMPCharcoal works.
TEST_F(Win32Module, ANullAllocationStillLoads) {
  FwTestFailAllocation(1);
  Load();
  FwTestFailAllocation(0);
  EXPECT_EQ(
      zvtest::CallKinds(zvtest::RecordedCalls()),
      (std::vector<FwCall>{FW_CALL_CURRENT_MODULE_STATE, FW_CALL_INITIALISE, FW_CALL_ALLOCATE}));
  EXPECT_EQ(zvtest::RecordedCalls()[2].result, 0);  // no block, so nothing is constructed in it
  EXPECT_EQ(FwTestLinkCount(), 0u);
  EXPECT_EQ(zvtest::LoadFwString(101), L"");

  auto charcoal = reinterpret_cast<decltype(&BMPCharcoal)>(
      reinterpret_cast<void*>(GetProcAddress(module_, MAKEINTRESOURCEA(1))));
  ASSERT_NE(charcoal, nullptr);
  zvtest::TempDir dir;
  zvtest::WriteFile(dir / "in.bmp", zvtest::FFixture());
  testing::internal::CaptureStdout();
  int32_t result =
      charcoal(zvtest::WidePath(dir / "in.bmp").c_str(), zvtest::WidePath(dir / "out.bmp").c_str());
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(result, 999);
  EXPECT_EQ(zvtest::ReadFileOrDie(dir / "out.bmp"), zvtest::FFixtureCharcoal());
}

// --- The resources, read without loading the DLL as a module. ---

// Every resource of the DLL, as (type, name, language).
using ResourceKey = std::tuple<std::wstring, std::wstring, WORD>;

std::wstring ResourceName(LPCWSTR name) {
  if (IS_INTRESOURCE(name)) return L"#" + std::to_wstring(reinterpret_cast<ULONG_PTR>(name));
  return name;
}

struct ResourceWalk {
  std::set<ResourceKey> found;
  std::wstring type, name;
};

BOOL CALLBACK OnLanguage(HMODULE, LPCWSTR, LPCWSTR, WORD language, LONG_PTR param) {
  auto* walk = reinterpret_cast<ResourceWalk*>(param);
  walk->found.insert(ResourceKey{walk->type, walk->name, language});
  return TRUE;
}

BOOL CALLBACK OnName(HMODULE module, LPCWSTR type, LPWSTR name, LONG_PTR param) {
  reinterpret_cast<ResourceWalk*>(param)->name = ResourceName(name);
  EnumResourceLanguagesW(module, type, name, OnLanguage, param);
  return TRUE;
}

BOOL CALLBACK OnType(HMODULE module, LPWSTR type, LONG_PTR param) {
  reinterpret_cast<ResourceWalk*>(param)->type = ResourceName(type);
  EnumResourceNamesW(module, type, OnName, param);
  return TRUE;
}

std::set<ResourceKey> AllResources(HMODULE module) {
  ResourceWalk walk;
  EnumResourceTypesW(module, OnType, reinterpret_cast<LONG_PTR>(&walk));
  return walk.found;
}

class Win32Resources : public testing::Test {
 protected:
  void SetUp() override {
    // As data: no notification, no registration.
    module_ = LoadLibraryExW(zvtest::ZelvaneDllPath().c_str(), nullptr,
                             LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(module_, nullptr) << GetLastError();
  }
  void TearDown() override {
    if (module_) FreeLibrary(module_);
  }
  // The bytes of one resource in U.S. English.
  std::vector<uint8_t> Resource(LPCWSTR type, LPCWSTR name) {
    HRSRC info = FindResourceExW(module_, type, name, kUsEnglish);
    if (!info) return {};
    HGLOBAL loaded = LoadResource(module_, info);
    const auto* bytes = static_cast<const uint8_t*>(LockResource(loaded));
    return std::vector<uint8_t>(bytes, bytes + SizeofResource(module_, info));
  }
  HMODULE module_ = nullptr;
};

// Exactly three resources, all U.S. English: the version block, the string
// table block that holds ids 96 to 111, and the type library.
TEST_F(Win32Resources, AreTheVersionTheStringsAndTheTypeLibraryInUsEnglish) {
  const std::set<ResourceKey> expected = {
      {L"#16", L"#1", kUsEnglish},  // RT_VERSION, VS_VERSION_INFO
      {L"#6", L"#7", kUsEnglish},   // RT_STRING, ids 96..111
      {L"TYPELIB", L"#1", kUsEnglish},
  };
  EXPECT_EQ(AllResources(module_), expected);
}

// One node of a version resource: a key, a value and children, each part
// aligned to 32 bits from the start of the resource.
struct VersionNode {
  std::wstring key;
  WORD type = 0;  // 1: the value is text
  std::vector<uint8_t> value;
  std::vector<VersionNode> children;
  std::wstring Text() const {
    std::wstring text(reinterpret_cast<const wchar_t*>(value.data()), value.size() / 2);
    return text.substr(0, text.find(L'\0'));
  }
};

size_t Align4(size_t at) { return (at + 3) & ~size_t{3}; }

bool ParseNode(const std::vector<uint8_t>& block, size_t at, VersionNode* node, size_t* next) {
  auto word = [&](size_t i) { return static_cast<WORD>(block[i] | (block[i + 1] << 8)); };
  if (at + 6 > block.size()) return false;
  const size_t length = word(at), valueLength = word(at + 2);
  node->type = word(at + 4);
  const size_t end = at + length;
  if (length < 6 || end > block.size()) return false;
  size_t i = at + 6;
  for (; i + 1 < end && word(i) != 0; i += 2) node->key.push_back(static_cast<wchar_t>(word(i)));
  i = Align4(i + 2);
  const size_t valueBytes = node->type == 1 ? 2 * valueLength : valueLength;
  if (i + valueBytes > end) return false;
  node->value.assign(block.begin() + i, block.begin() + i + valueBytes);
  i = Align4(i + valueBytes);
  while (i < end) {
    VersionNode child;
    size_t after;
    if (!ParseNode(block, i, &child, &after)) return false;
    node->children.push_back(child);
    i = Align4(after);
  }
  *next = end;
  return true;
}

const std::vector<std::pair<std::wstring, std::wstring>> kVersionStrings = {
    {L"CompanyName", L""},
    {L"FileDescription", L"Zelvane DLL"},
    {L"FileVersion", L"1, 0, 0, 1"},
    {L"InternalName", L"Zelvane"},
    {L"LegalCopyright", L"*"},  // the text is ours; present and not empty
    {L"LegalTrademarks", L""},
    {L"OriginalFilename", L"Zelvane.DLL"},
    {L"ProductName", L"Zelvane Dynamic Link Library"},
    {L"ProductVersion", L"1, 0, 0, 1"},
    {L"OLESelfRegister", L""},
};

// The version block through the platform's own reader, every key by name.
TEST(Win32Version, ReadsBackThroughVerQueryValue) {
  const std::wstring path = zvtest::ZelvaneDllPath();
  DWORD ignored = 0;
  DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
  ASSERT_GT(size, 0u) << GetLastError();
  std::vector<uint8_t> data(size);
  ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, data.data()));

  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
  EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
  EXPECT_EQ(fixed->dwFileVersionMS, 0x00010000u);  // 1.0
  EXPECT_EQ(fixed->dwFileVersionLS, 0x00000001u);  // .0.1
  EXPECT_EQ(fixed->dwProductVersionMS, 0x00010000u);
  EXPECT_EQ(fixed->dwProductVersionLS, 0x00000001u);
  EXPECT_EQ(fixed->dwFileFlagsMask, 0x3Fu);
  EXPECT_EQ(fixed->dwFileFlags, 0u);
  EXPECT_EQ(fixed->dwFileOS, static_cast<DWORD>(VOS__WINDOWS32));
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_DLL));
  EXPECT_EQ(fixed->dwFileSubtype, 0u);
  EXPECT_EQ(fixed->dwFileDateMS, 0u);
  EXPECT_EQ(fixed->dwFileDateLS, 0u);

  WORD* translation = nullptr;
  ASSERT_TRUE(VerQueryValueW(data.data(), L"\\VarFileInfo\\Translation",
                             reinterpret_cast<void**>(&translation), &length));
  ASSERT_EQ(length, 4u);  // one language and code page pair
  EXPECT_EQ(translation[0], 0x0409);
  EXPECT_EQ(translation[1], 1200);

  for (const auto& [key, expected] : kVersionStrings) {
    SCOPED_TRACE(testing::Message() << std::string(key.begin(), key.end()));
    const std::wstring query = L"\\StringFileInfo\\040904B0\\" + key;
    wchar_t* value = nullptr;
    length = 0;
    ASSERT_TRUE(
        VerQueryValueW(data.data(), query.c_str(), reinterpret_cast<void**>(&value), &length));
    const std::wstring text = length > 0 && value ? std::wstring(value) : L"";
    if (expected == L"*") {
      EXPECT_FALSE(text.empty());
    } else {
      EXPECT_TRUE(text == expected) << std::string(text.begin(), text.end());
    }
  }
}

// The raw block: one string table, "040904B0", with the ten keys in their
// order, and one translation.
TEST_F(Win32Resources, VersionBlockHoldsTheKeysInOrder) {
  // RT_VERSION, VS_VERSION_INFO
  const std::vector<uint8_t> block = Resource(MAKEINTRESOURCEW(16), MAKEINTRESOURCEW(1));
  ASSERT_FALSE(block.empty());
  VersionNode root;
  size_t end = 0;
  ASSERT_TRUE(ParseNode(block, 0, &root, &end));
  EXPECT_TRUE(root.key == L"VS_VERSION_INFO");
  ASSERT_EQ(root.value.size(), sizeof(VS_FIXEDFILEINFO));
  ASSERT_EQ(root.children.size(), 2u);

  const VersionNode& strings = root.children[0];
  EXPECT_TRUE(strings.key == L"StringFileInfo");
  ASSERT_EQ(strings.children.size(), 1u);
  const VersionNode& table = strings.children[0];
  EXPECT_TRUE(table.key == L"040904B0");
  ASSERT_EQ(table.children.size(), kVersionStrings.size());
  for (size_t i = 0; i < kVersionStrings.size(); ++i) {
    const VersionNode& entry = table.children[i];
    SCOPED_TRACE(i);
    EXPECT_TRUE(entry.key == kVersionStrings[i].first);
    EXPECT_EQ(entry.type, 1);
    if (kVersionStrings[i].second != L"*") {
      EXPECT_TRUE(entry.Text() == kVersionStrings[i].second);
    }
  }

  const VersionNode& vars = root.children[1];
  EXPECT_TRUE(vars.key == L"VarFileInfo");
  ASSERT_EQ(vars.children.size(), 1u);
  EXPECT_TRUE(vars.children[0].key == L"Translation");
  EXPECT_EQ(vars.children[0].value, (std::vector<uint8_t>{0x09, 0x04, 0xB0, 0x04}));
}

// Through OLE Automation's own loader: name, version, locale, 32-bit
// Windows, no help, and no types.
TEST(Win32TypeLibrary, LoadsWithItsNameVersionAndLocaleAndNoTypes) {
  ITypeLib* library = nullptr;
  ASSERT_EQ(LoadTypeLibEx(zvtest::ZelvaneDllPath().c_str(), REGKIND_NONE, &library), S_OK);
  TLIBATTR* attributes = nullptr;
  ASSERT_EQ(library->GetLibAttr(&attributes), S_OK);
  EXPECT_EQ(attributes->lcid, 0x409u);
  EXPECT_EQ(attributes->syskind, SYS_WIN32);
  EXPECT_EQ(attributes->wMajorVerNum, 1);
  EXPECT_EQ(attributes->wMinorVerNum, 0);
  library->ReleaseTLibAttr(attributes);
  EXPECT_EQ(library->GetTypeInfoCount(), 0u);

  BSTR name = nullptr, help = nullptr, helpFile = nullptr;
  DWORD helpContext = 1;
  ASSERT_EQ(library->GetDocumentation(MEMBERID_NIL, &name, &help, &helpContext, &helpFile), S_OK);
  EXPECT_TRUE(name && std::wstring(name) == L"Zelvane");
  EXPECT_EQ(help, nullptr);
  EXPECT_EQ(helpFile, nullptr);
  EXPECT_EQ(helpContext, 0u);
  SysFreeString(name);
  SysFreeString(help);
  SysFreeString(helpFile);
  library->Release();
}

// The resource itself, in the type library's file format: 32-bit Windows,
// no type, no imported library, no help string or help file.
TEST_F(Win32Resources, TypeLibraryImportsNothing) {
  const std::vector<uint8_t> tlb = Resource(L"TYPELIB", MAKEINTRESOURCEW(1));
  ASSERT_GE(tlb.size(), 0x54u + 3 * 16);
  auto dword = [&](size_t at) {
    return static_cast<uint32_t>(tlb[at] | (tlb[at + 1] << 8) | (tlb[at + 2] << 16) |
                                 (uint32_t{tlb[at + 3]} << 24));
  };
  EXPECT_EQ(std::memcmp(tlb.data(), "MSFT", 4), 0);
  EXPECT_EQ(dword(0x0C), 0x409u);       // locale
  EXPECT_EQ(dword(0x14) & 0xF, 1u);     // SYS_WIN32
  EXPECT_EQ(dword(0x18), 0x00000001u);  // version 1.0 (minor << 16 | major)
  EXPECT_EQ(dword(0x20), 0u);           // type infos
  EXPECT_EQ(dword(0x24), 0xFFFFFFFFu);  // help string: none
  EXPECT_EQ(dword(0x3C), 0xFFFFFFFFu);  // help file: none
  EXPECT_EQ(dword(0x50), 0u);           // imported type infos
  const size_t segments = 0x54 + 4 * dword(0x20);
  EXPECT_EQ(dword(segments + 16 * 1 + 4), 0u);  // import info table: empty
  EXPECT_EQ(dword(segments + 16 * 2 + 4), 0u);  // imported files table: empty
}

}  // namespace
