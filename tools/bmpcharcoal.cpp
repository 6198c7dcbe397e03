// bmpcharcoal INPUT OUTPUT: applies the charcoal effect to a BMP file.
#include <cerrno>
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

// Memory running out is no fault of the file: said as such, naming the
// path the work was for, or nothing where none is known yet.
int OutOfMemory(const char* path) {
  if (path) {
    std::fprintf(stderr, "bmpcharcoal: %s: out of memory\n", path);
  } else {
    std::fputs("bmpcharcoal: out of memory\n", stderr);
  }
  return kExitFailed;
}

#if !defined(_WIN32)
// Puts the UTF-16 form of the path `narrow` in *wide: kExitOk, or
// kExitFailed once the line saying why has been printed.
int ToWide(const char* narrow, std::unique_ptr<ZvWideChar[]>* wide) {
  const size_t units = zelvane::platform::WideLength(narrow);
  if (units != 0) {
    wide->reset(new (std::nothrow) ZvWideChar[units]);
    if (!*wide) return OutOfMemory(narrow);
    if (zelvane::platform::NarrowToWide(narrow, wide->get(), units)) return kExitOk;
  }
  std::fprintf(stderr, "bmpcharcoal: %s: path is not valid UTF-8\n", narrow);
  return kExitFailed;
}
#endif

// Hosts hand the library UTF-16 paths; the tool does the same with its
// arguments, so that the library's own conversion is what names the file.
// `display` holds the arguments as they are printed and compared with the
// options; `wide` the paths as the library gets them, or null where they
// are converted here from `display` (UTF-8), once they are known to be the
// paths.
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

  const ZvWideChar* path[2];
  std::unique_ptr<ZvWideChar[]> converted[2];
  for (int k = 0; k < 2; ++k) {
#if !defined(_WIN32)
    if (!wide) {
      if (int failed = ToWide(display[paths[k]], &converted[k])) return failed;
      path[k] = converted[k].get();
      continue;
    }
#endif
    path[k] = wide[paths[k]];
  }

  int osError = 0;
  zelvane::Status status = zelvane::CharcoalFile(path[0], path[1], &osError);
  if (status == zelvane::Status::kOk) return kExitOk;

  const char* subject =
      display[zelvane::StatusSubjectOf(status) == zelvane::StatusSubject::kOutput ? paths[1]
                                                                                 : paths[0]];
  if (osError == ENOMEM || status == zelvane::Status::kOutOfMemory) return OutOfMemory(subject);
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
  if (!narrow || !display || !wide) return OutOfMemory(nullptr);
  for (int i = 0; i < argc; ++i) {
    // Without its printed form, an argument cannot be named either.
    int n = WideCharToMultiByte(CP_ACP, 0, argv[i], -1, nullptr, 0, nullptr, nullptr);
    if (n <= 0) n = 1;
    narrow[i].reset(new (std::nothrow) char[n]);
    if (!narrow[i]) return OutOfMemory(nullptr);
    if (WideCharToMultiByte(CP_ACP, 0, argv[i], -1, narrow[i].get(), n, nullptr, nullptr) <= 0) {
      narrow[i][0] = '\0';
    }
    display[i] = narrow[i].get();
    wide[i] = argv[i];
  }
  return Run(argc, display.get(), wide.get());
}
#else
int main(int argc, char** argv) { return Run(argc, argv, nullptr); }
#endif
