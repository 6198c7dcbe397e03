// What the tool asks of the system it runs on, beyond files and what the
// library says (the processors it may use: ZvProcessorCount): whether a
// stream is a terminal, and a clean stop on the signals that ask a program
// to end.
#ifndef ZELVANE_TOOLS_HOST_H
#define ZELVANE_TOOLS_HOST_H

#include <cstdint>
#include <string>

namespace zelvane {
namespace tool {

// The names the system's file functions take: UTF-16 on Windows, whose
// command line comes as such, the bytes as they are elsewhere.
#if defined(_WIN32)
using NativePath = std::wstring;
#else
using NativePath = std::string;
#endif

// The int a stop sets, which the library's options point to
// (ZvOptions::stop): the signal handlers store 1 in it and every thread
// reads it, each with a relaxed atomic operation, as the library reads it:
// the flag carries nothing but itself, so no order is needed around it.
using StopWord = volatile int;
bool StopAsked(const StopWord* stop);

// Which file a name leads to now, links followed: what two names share
// when they are one file. False where it names none.
struct FileKey {
  uint64_t device = 0;
  uint64_t file = 0;
};
bool IdentifyFile(const NativePath& path, FileKey* key);

bool StandardErrorIsTerminal();
bool StandardOutputIsTerminal();

// Puts standard input and output in binary mode where the C library has
// a text mode (Windows), for pictures piped through them.
void UseBinaryStandardStreams();

// From now on SIGINT, SIGTERM and SIGHUP (on Windows, Ctrl-C, Ctrl-Break
// and closing the console) set *stop instead of ending the process, and a
// read or write of the main thread waiting on a pipe or terminal is cut
// short; a second signal ends the process at once. Signals the tool was
// started with ignored stay ignored. SIGPIPE is ignored, so that a closed
// standard output is a failed write like any other.
void StopOnSignals(StopWord* stop);

// While one lives, threads the calling thread starts never take those
// signals, so that the main thread is the one they interrupt.
class SignalsHeldBack {
 public:
  SignalsHeldBack();
  ~SignalsHeldBack();
  SignalsHeldBack(const SignalsHeldBack&) = delete;
  SignalsHeldBack& operator=(const SignalsHeldBack&) = delete;

 private:
  unsigned char saved_[256];  // the caller's signal mask
};

// Once the clean-up is done after a stop: ends the process by the signal
// that asked for the stop, with its default action, so that a calling
// shell sees it (128 + its number); on Windows with the exit code of a
// console interrupted by Ctrl-C. Returns only if no signal came; on POSIX
// a signal after that takes its default action too.
void EndByTheStopSignal();

}  // namespace tool
}  // namespace zelvane

#endif
