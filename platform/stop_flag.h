// What a caller sets to give a call up: the tool's std::atomic<bool>, set
// by its signal handlers, or a host's int (ZvOptions::stop), set by another
// thread or a signal handler in a C program, which has no std::atomic. The
// pipeline asks whether it is set at each buffer, and the file layer while
// a read or write waits on a stream.
#ifndef ZELVANE_PLATFORM_STOP_FLAG_H
#define ZELVANE_PLATFORM_STOP_FLAG_H

#include <atomic>
#include <cstddef>

namespace zelvane {

class StopFlag {
 public:
  constexpr StopFlag() = default;
  constexpr StopFlag(std::nullptr_t) {}  // NOLINT: as a null pointer was
  constexpr StopFlag(const std::atomic<bool>* flag) : flag_(flag) {}  // NOLINT
  static StopFlag OfHost(const volatile int* flag) {
    StopFlag stop;
    stop.host_ = flag;
    return stop;
  }

  bool IsSet() const;
  explicit operator bool() const { return flag_ != nullptr || host_ != nullptr; }

 private:
  const std::atomic<bool>* flag_ = nullptr;
  const volatile int* host_ = nullptr;
};

}  // namespace zelvane

#endif
