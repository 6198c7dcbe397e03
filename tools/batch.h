// The tool's work: one call for each input, on a pool of threads when
// there are several, with a line for each failure and, on a terminal, one
// progress line kept below them.
#ifndef ZELVANE_TOOLS_BATCH_H
#define ZELVANE_TOOLS_BATCH_H

#include <string>
#include <vector>

#include "tools/host.h"

namespace zelvane {
namespace tool {

// One end of a job: a path as printed, and as the library takes it.
struct JobPath {
  std::string name;
  NativePath path;
  bool standard = false;  // standard input or output, not a file
};

struct Job {
  JobPath input, output;
};

// `directory`/`name`, joined with the system's separator unless the
// directory ends in one.
std::string JoinPath(const std::string& directory, const std::string& name);
// The last component of a path, trailing separators aside.
std::string FileNameOf(const std::string& path);
#if defined(_WIN32)
std::wstring JoinPath(const std::wstring& directory, const std::wstring& name);
std::wstring FileNameOf(const std::wstring& path);
#endif

// Two jobs that would write the same file (by name, or a name that leads
// to the same existing file), or one that would replace the file another
// reads: the line that says so, without the program's name; "" if none.
std::string FindClash(const std::vector<Job>& jobs);

// Runs every job, `threads` at a time (at least 1), until done or a stop.
// A failure prints its line; `progress` keeps a status line below them.
// True if every job that ran succeeded.
bool RunJobs(const std::vector<Job>& jobs, unsigned threads, bool progress, const StopWord* stop);

}  // namespace tool
}  // namespace zelvane

#endif
