// What a caller sets to give a call up: an int (ZvOptions::stop) that
// another thread or a signal handler sets, as a C host can, with no
// std::atomic. The pipeline asks whether it is set at each buffer, and the
// file layer while a read or write waits on a stream.
#ifndef ZELVANE_PLATFORM_STOP_FLAG_H
#define ZELVANE_PLATFORM_STOP_FLAG_H

namespace zelvane {

class StopFlag {
 public:
  constexpr StopFlag() = default;
  constexpr StopFlag(const volatile int* flag) : flag_(flag) {}  // NOLINT: as the pointer was

  bool IsSet() const;
  explicit operator bool() const { return flag_ != nullptr; }

 private:
  const volatile int* flag_ = nullptr;
};

}  // namespace zelvane

#endif
