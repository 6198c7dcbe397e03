// Where the Windows tests find Zelvane.dll and the tool: beside the test
// program, as the build puts every program and DLL in one folder.
#ifndef ZELVANE_TESTING_WIN32_DLL_PATH_H
#define ZELVANE_TESTING_WIN32_DLL_PATH_H

#include <windows.h>

#include <string>

namespace zvtest {

inline std::wstring BesideThisProgram(const std::wstring& name) {
  wchar_t self[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring path(self, n);
  path.erase(path.find_last_of(L"\\/") + 1);
  return path + name;
}

inline std::wstring ZelvaneDllPath() { return BesideThisProgram(L"Zelvane.dll"); }

}  // namespace zvtest

#endif
