// bmpcharcoal: applies the charcoal effect to BMP files (see --help).
#include <cstdio>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "tools/batch.h"
#include "tools/command_line.h"
#include "tools/host.h"
#include "zelvane.h"

#if defined(_WIN32)
#include <windows.h>
#endif

#ifndef ZELVANE_VERSION
#define ZELVANE_VERSION "unknown"
#endif

namespace zelvane {
namespace tool {
namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

int UsageError(const std::string& what) {
  std::fprintf(stderr, "bmpcharcoal: %s\nTry 'bmpcharcoal --help' for more information.\n",
               what.c_str());
  return kExitUsage;
}

// A usage error that needs no pointer to the help: what is wrong is the
// files named, not how they were given.
int OperandError(const std::string& what) {
  std::fprintf(stderr, "bmpcharcoal: %s\n", what.c_str());
  return kExitUsage;
}

// `display` holds the arguments as they are printed and compared with the
// options; `native` the paths as the system takes them (on POSIX the same
// bytes, never converted: a name need not be UTF-8 to name a file).
struct Arguments {
  int count;
  const char* const* display;
  const NativePath::value_type* const* native;

  JobPath PathOf(const Operand& operand) const {
    JobPath path;
    path.name = display[operand.index] + operand.offset;
    path.path = native[operand.index] + operand.offset;
    return path;
  }

  bool IsDirectory(const Operand& operand) const {
    std::error_code ignored;
    return std::filesystem::is_directory(
        std::filesystem::path(NativePath(native[operand.index] + operand.offset)), ignored);
  }
};

JobPath StandardStream(const char* name) {
  JobPath path;
  path.name = name;
  path.standard = true;
  return path;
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

// `*current` is kept pointing at the argument being worked on, for the
// line that says memory ran out.
int Run(const Arguments& args, const char** current) {
  const CommandLine line = ReadCommandLine(args.count, args.display, [&args, current](int i) {
    *current = args.display[i];
    const bool directory = args.IsDirectory(Operand{i, 0});
    *current = nullptr;
    return directory;
  });
  switch (line.action) {
    case Action::kHelp: std::fputs(kHelp, stdout); return kExitOk;
    case Action::kVersion: std::puts("bmpcharcoal (Zelvane) " ZELVANE_VERSION); return kExitOk;
    case Action::kUsageError: return UsageError(line.error);
    case Action::kRun: break;
  }

  std::vector<Job> jobs;
  if (line.form == Form::kOneFile) {
    Job job;
    const char* in = args.display[line.inputs[0].index];
    const char* out = args.display[line.output.index];
    *current = in;
    job.input = IsStandardStream(in) ? StandardStream("standard input")
                                     : args.PathOf(line.inputs[0]);
    *current = out;
    job.output = IsStandardStream(out) ? StandardStream("standard output")
                                       : args.PathOf(line.output);
    *current = in;
    if (job.output.standard && StandardOutputIsTerminal()) {
      return UsageError("a BMP is not written to a terminal; redirect standard output");
    }
    if (job.input.standard || job.output.standard) UseBinaryStandardStreams();
    jobs.push_back(std::move(job));
  } else {
    JobPath directory;
    if (line.form == Form::kIntoDirectory) {
      directory = args.PathOf(line.output);
      std::error_code error;
      if (!args.IsDirectory(line.output)) {
        const bool exists = std::filesystem::exists(std::filesystem::path(directory.path), error);
        return OperandError(exists ? "'" + directory.name + "' is not a directory"
                                   : "directory '" + directory.name + "' does not exist");
      }
    }
    jobs.reserve(line.inputs.size());
    for (const Operand& operand : line.inputs) {
      Job job;
      *current = args.display[operand.index] + operand.offset;
      job.input = args.PathOf(operand);
      if (line.form == Form::kInPlace) {
        job.output = job.input;
      } else {
        job.output.name = JoinPath(directory.name, FileNameOf(job.input.name));
        job.output.path = JoinPath(directory.path, FileNameOf(job.input.path));
      }
      jobs.push_back(std::move(job));
    }
    *current = nullptr;
    const std::string clash = FindClash(jobs);
    if (!clash.empty()) return OperandError(clash);
  }

  StopWord stop = 0;
  StopOnSignals(&stop);
  // One file needs no count of processors (which reads the cgroup's files).
  const unsigned threads = line.jobs != 0 ? line.jobs : jobs.size() > 1 ? ZvProcessorCount() : 1;
  const bool progress = line.progress && jobs.size() > 1 && StandardErrorIsTerminal();
  const bool allDone = RunJobs(jobs, threads, progress, &stop);
  EndByTheStopSignal();
  return allDone ? kExitOk : kExitFailed;
}

int Run(const Arguments& args) {
  const char* current = nullptr;
  try {
    return Run(args, &current);
  } catch (...) {  // std::bad_alloc, or std::length_error from a string or vector
    return OutOfMemory(current);
  }
}

}  // namespace
}  // namespace tool
}  // namespace zelvane

#if defined(_WIN32)
// Windows passes the command line as UTF-16 (wmain, linked with -municode),
// so every path reaches the library whole, even one the ANSI code page
// cannot spell. The arguments are printed in that code page, look-alikes and
// all: they are for reading, never for opening.
int wmain(int argc, wchar_t** argv) try {
  std::vector<std::string> narrow(static_cast<size_t>(argc));
  std::vector<const char*> display(static_cast<size_t>(argc) + 1, nullptr);
  std::vector<const wchar_t*> wide(static_cast<size_t>(argc) + 1, nullptr);
  for (int i = 0; i < argc; ++i) {
    // Without its printed form, an argument cannot be named either.
    int n = WideCharToMultiByte(CP_ACP, 0, argv[i], -1, nullptr, 0, nullptr, nullptr);
    if (n > 1) {
      narrow[i].resize(static_cast<size_t>(n));
      if (WideCharToMultiByte(CP_ACP, 0, argv[i], -1, &narrow[i][0], n, nullptr, nullptr) <= 0) {
        narrow[i].clear();
      } else {
        narrow[i].pop_back();  // the NUL
      }
    }
    display[i] = narrow[i].c_str();
    wide[i] = argv[i];
  }
  return zelvane::tool::Run({argc, display.data(), wide.data()});
} catch (...) {
  return zelvane::tool::OutOfMemory(nullptr);
}
#else
int main(int argc, char** argv) { return zelvane::tool::Run({argc, argv, argv}); }
#endif
