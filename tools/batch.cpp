#include "tools/batch.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <system_error>
#if !defined(ZELVANE_NO_THREADS)
#include <thread>
#endif
#include <unordered_map>

#include "tools/host.h"
#include "zelvane.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace zelvane {
namespace tool {
namespace {

#if defined(_WIN32)
template <typename Char>
bool IsSeparator(Char c) {
  return c == '/' || c == '\\';
}
constexpr char kSeparator = '\\';
#else
template <typename Char>
bool IsSeparator(Char c) {
  return c == '/';
}
constexpr char kSeparator = '/';
#endif

template <typename String>
String Join(const String& directory, const String& name) {
  String path = directory;
  if (!path.empty() && !IsSeparator(path.back())) {
#if defined(_WIN32)
    if (!(path.size() == 2 && path[1] == ':'))  // "C:" names a drive's current folder
#endif
      path.push_back(kSeparator);
  }
  return path + name;
}

template <typename String>
String LastComponent(const String& path) {
  size_t end = path.size();
  while (end > 1 && IsSeparator(path[end - 1])) --end;
  size_t start = end;
  while (start > 0 && !IsSeparator(path[start - 1])) --start;
#if defined(_WIN32)
  if (start == 0 && end >= 2 && path[1] == ':') start = 2;
#endif
  return path.substr(start, end - start);
}

// Where two jobs' files are compared: by the file a name leads to where it
// exists, else by the name itself (the outputs of a batch all lie in one
// directory, so their last components are enough; on Windows whatever
// their case).
std::string IdentityKey(const FileKey& id) {
  char text[40];
  std::snprintf(text, sizeof text, "i%llx:%llx", static_cast<unsigned long long>(id.device),
                static_cast<unsigned long long>(id.file));
  return text;
}

bool Identify(const JobPath& path, FileKey* id) {
  return !path.standard && IdentifyFile(path.path, id);
}

std::string NameKey(const JobPath& path, bool inPlace) {
#if defined(_WIN32)
  std::wstring name = inPlace ? path.path : LastComponent(path.path);
  if (!name.empty()) CharUpperBuffW(&name[0], static_cast<DWORD>(name.size()));
  return "n" +
         std::string(reinterpret_cast<const char*>(name.data()), name.size() * sizeof(wchar_t));
#else
  return "n" + (inPlace ? path.name : LastComponent(path.name));
#endif
}

// The progress line and the failure lines above it, each written whole.
class Reporter {
 public:
  Reporter(size_t total, bool progress) : total_(total), progress_(progress) {}

  void Done(const std::string& failure) {
    std::lock_guard<std::mutex> lock(mutex_);
    ++done_;
    std::string text;
    if (!failure.empty()) {
      ++failed_;
      text = Clear() + failure;
    }
    const auto now = std::chrono::steady_clock::now();
    if (progress_ && (!failure.empty() || done_ == total_ || now - drawn_ >= kEvery)) {
      text += Line();
      drawn_ = now;
    }
    if (!text.empty()) std::fputs(text.c_str(), stderr);
  }

  // The final count, on a line of its own.
  void End() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (progress_) std::fputs((Line() + "\n").c_str(), stderr);
  }

 private:
  // A few times a second: enough to see it move, not a flood on a slow terminal.
  static constexpr std::chrono::milliseconds kEvery{200};

  std::string Line() {
    std::string text =
        "\rbmpcharcoal: " + std::to_string(done_) + "/" + std::to_string(total_) + " files";
    if (failed_ != 0) text += ", " + std::to_string(failed_) + " failed";
    const size_t width = text.size() - 1;
    if (width < shown_) text.append(shown_ - width, ' ');  // cover the longer line before
    shown_ = width;
    return text;
  }

  std::string Clear() {
    if (!progress_ || shown_ == 0) return "";
    std::string text = "\r" + std::string(shown_, ' ') + "\r";
    shown_ = 0;
    return text;
  }

  std::mutex mutex_;
  const size_t total_;
  const bool progress_;
  size_t done_ = 0, failed_ = 0;
  size_t shown_ = 0;  // the width of the progress line on screen
  std::chrono::steady_clock::time_point drawn_{};
};

// The line a failed job prints: the file at fault and why.
std::string FailureLine(const Job& job, ZvStatus status, int osError) {
  // The file the library says the status concerns; none for the call's own
  // arguments, as the Python package and the page name none.
  const int blamed = ZvStatusSubject(status);
  const std::string subject = blamed == ZV_SUBJECT_OUTPUT  ? job.output.name + ": "
                              : blamed == ZV_SUBJECT_INPUT ? job.input.name + ": "
                                                           : "";
  if (osError == ENOMEM || status == ZV_OUT_OF_MEMORY) {
    return "bmpcharcoal: " + subject + "out of memory\n";
  }
  std::string line = "bmpcharcoal: " + subject + ZvStatusText(status);
  if (osError != 0) line += std::string(": ") + std::strerror(osError);
  return line + "\n";
}

// Runs one job: "" on success or after a stop, else its failure line.
// `alone`: no other job runs beside it, so the call may take threads of
// its own for a large picture; jobs side by side keep the processors busy
// already.
std::string RunJob(const Job& job, bool alone, const StopWord* stop, std::mutex* errorText) {
  int osError = 0;
  ZvOptions options = {};
  options.size = sizeof options;
  options.threads = alone ? 0 : 1;
  options.stop = stop;
  options.flags = (job.input.standard ? ZV_STANDARD_INPUT : 0u) |
                  (job.output.standard ? ZV_STANDARD_OUTPUT : 0u);
  options.systemError = &osError;
  const auto* in = job.input.standard ? nullptr : job.input.path.c_str();
  const auto* out = job.output.standard ? nullptr : job.output.path.c_str();
#if defined(_WIN32)
  const ZvStatus status = ZvCharcoalFileW(in, out, &options);
#else
  const ZvStatus status = ZvCharcoalFile(in, out, &options);
#endif
  if (status == ZV_OK || status == ZV_STOPPED) return "";
  std::lock_guard<std::mutex> lock(*errorText);  // strerror's buffer is shared
  return FailureLine(job, status, osError);
}

}  // namespace

std::string JoinPath(const std::string& directory, const std::string& name) {
  return Join(directory, name);
}
std::string FileNameOf(const std::string& path) { return LastComponent(path); }
#if defined(_WIN32)
std::wstring JoinPath(const std::wstring& directory, const std::wstring& name) {
  return Join(directory, name);
}
std::wstring FileNameOf(const std::wstring& path) { return LastComponent(path); }
#endif

std::string FindClash(const std::vector<Job>& jobs) {
  std::unordered_map<std::string, size_t> writes;  // output place -> job
  std::vector<std::string> inputs(jobs.size());
  for (size_t i = 0; i < jobs.size(); ++i) {
    const Job& job = jobs[i];
    FileKey id;
    const bool inPlace = job.input.name == job.output.name && job.input.path == job.output.path;
    const std::string key = Identify(job.output, &id) ? IdentityKey(id)
                                                      : NameKey(job.output, inPlace);
    auto found = writes.emplace(key, i);
    if (!found.second) {
      const Job& other = jobs[found.first->second];
      return other.input.name + " and " + job.input.name + " would both write " + job.output.name;
    }
    if (Identify(job.input, &id)) inputs[i] = IdentityKey(id);
  }
  for (size_t i = 0; i < jobs.size(); ++i) {
    if (inputs[i].empty()) continue;
    auto found = writes.find(inputs[i]);
    if (found != writes.end() && found->second != i) {
      const Job& writer = jobs[found->second];
      return writer.input.name + " would write " + writer.output.name + ", which is the input " +
             jobs[i].input.name;
    }
  }
  return "";
}

bool RunJobs(const std::vector<Job>& jobs, unsigned threads, bool progress, const StopWord* stop) {
  Reporter reporter(jobs.size(), progress);
  std::mutex errorText;
  std::atomic<size_t> next{0};
  std::atomic<bool> allDone{true};
  const bool alone = jobs.size() == 1 || threads <= 1;
  auto work = [&]() {
    for (;;) {
      if (StopAsked(stop)) return;
      const size_t i = next.fetch_add(1);
      if (i >= jobs.size()) return;
      try {
        const std::string failure = RunJob(jobs[i], alone, stop, &errorText);
        if (!failure.empty()) allDone.store(false);
        if (!StopAsked(stop) || !failure.empty()) reporter.Done(failure);
      } catch (...) {  // std::bad_alloc, or std::length_error from a string
        // Too little even to say it in full: said with what there is.
        allDone.store(false);
        std::fprintf(stderr, "bmpcharcoal: %s: out of memory\n", jobs[i].input.name.c_str());
      }
    }
  };

#if defined(ZELVANE_NO_THREADS)
  (void)threads;
  work();
#else
  if (jobs.size() == 1 || threads <= 1) {
    // One file: the work stays on this thread, where a stop's signal
    // interrupts a read or write that waits on a pipe.
    work();
  } else {
    std::vector<std::thread> pool;
    {
      SignalsHeldBack held;
      size_t wanted = threads < jobs.size() ? threads : jobs.size();
      // Room for the whole pool first: a joinable thread destroyed while an
      // exception unwinds ends the process.
      try {
        pool.reserve(wanted);
      } catch (...) {
        wanted = 0;
      }
      for (size_t k = 0; k < wanted; ++k) {
        // std::system_error when the system gives no more threads,
        // std::bad_alloc when a thread's state cannot be had.
        try {
          pool.emplace_back(work);
        } catch (...) {
          break;  // as many as the system gives
        }
      }
    }
    if (pool.empty()) work();
    for (std::thread& t : pool) t.join();
  }
#endif
  if (jobs.size() > 1) reporter.End();
  return allDone.load();
}

}  // namespace tool
}  // namespace zelvane
