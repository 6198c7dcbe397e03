// bmpcharcoal INPUT OUTPUT: applies the charcoal effect to a BMP file.
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "charcoal_call.h"
#include "narrow.h"
#include "status.h"

#if defined(_WIN32)
#include <windows.h>
#endif

#ifndef ZELVANE_VERSION
#define ZELVANE_VERSION "unknown"
#endif

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

const char kUsage[] =
    "Usage: bmpcharcoal INPUT OUTPUT\n"
    "Replace every colour of the BMP file INPUT by the inverted gray value\n"
    "of its brightness and write the result to OUTPUT.\n"
    "\n"
    "INPUT and OUTPUT may be the same file. OUTPUT is replaced only once the\n"
    "new file is complete; on any failure it is left as it was.\n"
    "\n"
    "  -h, --help     show this help and exit\n"
    "      --version  show the version and exit\n"
    "\n"
    "Exit status: 0 on success, 1 if the file could not be processed,\n"
    "2 on a usage error.\n";

int UsageError(const char* what, const char* detail) {
  std::fprintf(stderr, "bmpcharcoal: %s%s\nTry 'bmpcharcoal --help' for more information.\n",
               what, detail);
  return kExitUsage;
}

#if !defined(_WIN32)
// An argument's UTF-16 form, null if it is not valid UTF-8.
std::unique_ptr<ZvWideChar[]> ToWide(const char* narrow) {
  size_t units = zelvane::platform::WideLength(narrow);
  if (units == 0) return nullptr;
  std::unique_ptr<ZvWideChar[]> wide(new (std::nothrow) ZvWideChar[units]);
  if (wide && !zelvane::platform::NarrowToWide(narrow, wide.get(), units)) wide.reset();
  return wide;
}

#endif

// Hosts hand the library UTF-16 paths; the tool does the same with its
// arguments, so that the library's own conversion is what names the file.
// `display` holds the arguments as they are printed and compared with the
// options; `wide` the paths as the library gets them, null where an
// argument has no UTF-16 form.
int Run(int argc, const char* const* display, const ZvWideChar* const* wide) {
  int paths[2];
  int pathCount = 0;
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const char* arg = display[i];
    if (!optionsEnded && arg[0] == '-' && arg[1] != '\0') {
      if (std::strcmp(arg, "--") == 0) {
        optionsEnded = true;
      } else if (std::strcmp(arg, "-h") == 0 || std::strcmp(arg, "--help") == 0) {
        std::fputs(kUsage, stdout);
        return kExitOk;
      } else if (std::strcmp(arg, "--version") == 0) {
        std::puts("bmpcharcoal (Zelvane) " ZELVANE_VERSION);
        return kExitOk;
      } else {
        return UsageError("unknown option ", arg);
      }
      continue;
    }
    if (pathCount == 2) return UsageError("too many arguments", "");
    paths[pathCount++] = i;
  }
  if (pathCount < 2) return UsageError("expected INPUT and OUTPUT", "");

  for (int path : paths) {
    if (!wide[path]) {
      std::fprintf(stderr, "bmpcharcoal: %s: path is not valid UTF-8\n", display[path]);
      return kExitFailed;
    }
  }

  int osError = 0;
  zelvane::Status status = zelvane::CharcoalFile(wide[paths[0]], wide[paths[1]], &osError);
  if (status == zelvane::Status::kOk) return kExitOk;

  const char* subject =
      display[zelvane::StatusSubjectOf(status) == zelvane::StatusSubject::kOutput ? paths[1]
                                                                                 : paths[0]];
  if (osError != 0) {
    std::fprintf(stderr, "bmpcharcoal: %s: %s: %s\n", subject, zelvane::StatusText(status),
                 std::strerror(osError));
  } else {
    std::fprintf(stderr, "bmpcharcoal: %s: %s\n", subject, zelvane::StatusText(status));
  }
  return kExitFailed;
}

}  // namespace

#if defined(_WIN32)
// Windows passes the command line as UTF-16 (wmain, linked with -municode),
// so every path reaches the library whole, even one the ANSI code page
// cannot spell. The arguments are printed in that code page, look-alikes and
// all: they are for reading, never for opening.
int wmain(int argc, wchar_t** argv) {
  std::unique_ptr<std::unique_ptr<char[]>[]> narrow(
      new (std::nothrow) std::unique_ptr<char[]>[argc + 1]);
  std::unique_ptr<const char*[]> display(new (std::nothrow) const char*[argc + 1]);
  std::unique_ptr<const ZvWideChar*[]> wide(new (std::nothrow) const ZvWideChar*[argc + 1]);
  if (!narrow || !display || !wide) return kExitFailed;
  for (int i = 0; i < argc; ++i) {
    int n = WideCharToMultiByte(CP_ACP, 0, argv[i], -1, nullptr, 0, nullptr, nullptr);
    if (n > 0) narrow[i].reset(new (std::nothrow) char[n]);
    if (!narrow[i] ||
        WideCharToMultiByte(CP_ACP, 0, argv[i], -1, narrow[i].get(), n, nullptr, nullptr) <= 0) {
      return kExitFailed;
    }
    display[i] = narrow[i].get();
    wide[i] = argv[i];
  }
  return Run(argc, display.get(), wide.get());
}
#else
int main(int argc, char** argv) {
  std::unique_ptr<std::unique_ptr<ZvWideChar[]>[]> owned(
      new (std::nothrow) std::unique_ptr<ZvWideChar[]>[argc + 1]);
  std::unique_ptr<const ZvWideChar*[]> wide(new (std::nothrow) const ZvWideChar*[argc + 1]);
  if (!owned || !wide) return kExitFailed;
  for (int i = 0; i < argc; ++i) {
    owned[i] = ToWide(argv[i]);
    wide[i] = owned[i].get();
  }
  return Run(argc, argv, wide.get());
}
#endif
