// What a caller sets to give a call up: the tool's std::atomic<bool>, set
// by its signal handlers, or a host's int (ZvOptions::stop), set by another
// thread or a signal handler in a C program, which has no std::atomic. The
// pipeline only asks whether it is set, at each buffer.
#ifndef ZELVANE_EFFECT_STOP_FLAG_H
#define ZELVANE_EFFECT_STOP_FLAG_H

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
  // The tool's flag, which the file layer also polls while a read or write
  // of a stream waits; null for a host's.
  const std::atomic<bool>* Atomic() const { return flag_; }
  explicit operator bool() const { return flag_ != nullptr || host_ != nullptr; }

 private:
  const std::atomic<bool>* flag_ = nullptr;
  const volatile int* host_ = nullptr;
};

}  // namespace zelvane

#endif
