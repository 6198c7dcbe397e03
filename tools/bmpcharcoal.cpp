// bmpcharcoal INPUT OUTPUT: applies the charcoal effect to a BMP file.
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "charcoal_call.h"
#include "narrow.h"
#include "status.h"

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

// Hosts hand the library UTF-16 paths; the tool does the same with its
// arguments, so that the library's own conversion is what names the file.
std::unique_ptr<ZvWideChar[]> ToWide(const char* narrow) {
  size_t units = zelvane::platform::WideLength(narrow);
  if (units == 0) return nullptr;
  std::unique_ptr<ZvWideChar[]> wide(new (std::nothrow) ZvWideChar[units]);
  if (wide && !zelvane::platform::NarrowToWide(narrow, wide.get(), units)) wide.reset();
  return wide;
}

}  // namespace

int main(int argc, char** argv) {
  const char* paths[2];
  int pathCount = 0;
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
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
    paths[pathCount++] = arg;
  }
  if (pathCount < 2) return UsageError("expected INPUT and OUTPUT", "");

  std::unique_ptr<ZvWideChar[]> wide[2];
  for (int i = 0; i < 2; ++i) {
    wide[i] = ToWide(paths[i]);
    if (!wide[i]) {
      std::fprintf(stderr, "bmpcharcoal: %s: path is not valid UTF-8\n", paths[i]);
      return kExitFailed;
    }
  }

  int osError = 0;
  zelvane::Status status = zelvane::CharcoalFile(wide[0].get(), wide[1].get(), &osError);
  if (status == zelvane::Status::kOk) return kExitOk;

  const char* subject =
      zelvane::StatusSubjectOf(status) == zelvane::StatusSubject::kOutput ? paths[1] : paths[0];
  if (osError != 0) {
    std::fprintf(stderr, "bmpcharcoal: %s: %s: %s\n", subject, zelvane::StatusText(status),
                 std::strerror(osError));
  } else {
    std::fprintf(stderr, "bmpcharcoal: %s: %s\n", subject, zelvane::StatusText(status));
  }
  return kExitFailed;
}
