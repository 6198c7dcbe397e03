// The library's C interface beside BMPCharcoal (zelvane.h). Each call
// reads its options, runs the effect and turns the outcome into a public
// number; none prints, and none lets an exception reach a C host.
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <memory>
#include <new>

#include "lib/pipeline/charcoal_buffer.h"
#include "lib/pipeline/charcoal_file.h"
#include "lib/api/paths.h"
#include "lib/pipeline/charcoal_stream.h"
#include "lib/format/status.h"
#include "platform/stop_flag.h"
#include "platform/file.h"
#include "platform/processors.h"
#include "zelvane.h"

namespace zelvane {
namespace {

// What a caller's ZvOptions ask for, as the file call takes it, and where
// the system error goes.
struct Options {
  CallOptions call;
  int* systemError = nullptr;
};

// Whether the caller's `size` bytes hold all of `field`.
template <typename Field>
bool Covers(size_t size, size_t offset, const Field&) {
  return size >= offset + sizeof(Field);
}

// The fields the caller's size covers, the defaults for the rest. A newer
// caller's larger struct is taken while what it adds is zero, that is, asks
// for nothing this version would ignore.
Status ReadOptions(const ZvOptions* given, Options* options) {
  if (!given) return Status::kOk;
  const size_t size = given->size;
  if (size < sizeof given->size) return Status::kBadArgument;
  if (size > sizeof(ZvOptions)) {
    const auto* extra = reinterpret_cast<const unsigned char*>(given) + sizeof(ZvOptions);
    for (size_t i = 0; i < size - sizeof(ZvOptions); ++i) {
      if (extra[i] != 0) return Status::kBadArgument;
    }
  }
  CallOptions& call = options->call;
  if (Covers(size, offsetof(ZvOptions, threads), given->threads)) call.threads = given->threads;
  if (Covers(size, offsetof(ZvOptions, stop), given->stop)) call.stop = given->stop;
  if (Covers(size, offsetof(ZvOptions, flags), given->flags)) {
    if ((given->flags & ~(ZV_STANDARD_INPUT | ZV_STANDARD_OUTPUT)) != 0)
      return Status::kBadArgument;
    call.standardInput = (given->flags & ZV_STANDARD_INPUT) != 0;
    call.standardOutput = (given->flags & ZV_STANDARD_OUTPUT) != 0;
  }
  if (Covers(size, offsetof(ZvOptions, systemError), given->systemError)) {
    options->systemError = given->systemError;
    if (options->systemError) *options->systemError = 0;
  }
  return Status::kOk;
}

// What the library throws is only what the run-time throws when memory or
// another resource (a thread) runs out.
template <typename Call>
ZvStatus Guarded(const ZvOptions* given, const Call& call) {
  try {
    Options options;
    Status status = ReadOptions(given, &options);
    if (status == Status::kOk) status = call(options);
    return StatusCode(status);
  } catch (...) {  // std::bad_alloc, or a thread the system could not give
    return ZV_OUT_OF_MEMORY;
  }
}

// Where a call's system error goes: the caller's, or nowhere.
int* ErrorOf(const Options& options, int* ignored) {
  return options.systemError ? options.systemError : ignored;
}

// A stream read through the host's callback, of no length known ahead.
class CallbackSource : public ByteSource {
 public:
  CallbackSource(ZvReadFn read, void* context) : read_(read), context_(context) {}
  bool Read(uint8_t* buffer, size_t count, size_t* got, int* err) override {
    const ptrdiff_t n = read_(context_, buffer, count);
    if (n < 0 || static_cast<size_t>(n) > count) {
      *err = EIO;
      return false;
    }
    *got = static_cast<size_t>(n);
    return true;
  }

 private:
  ZvReadFn read_;
  void* context_;
};

// The host's callback; what it took before a failure stays taken.
class CallbackSink : public ByteSink {
 public:
  CallbackSink(ZvWriteFn write, void* context) : write_(write), context_(context) {}
  Status Open(uint64_t, int*) override { return Status::kOk; }
  bool Write(const uint8_t* data, size_t count, int* err) override {
    if (write_(context_, data, count) == 0) return true;
    *err = EIO;
    return false;
  }
  Status Commit(int*) override { return Status::kOk; }
  void Discard() override {}

 private:
  ZvWriteFn write_;
  void* context_;
};

#define ZELVANE_TEXT(x) #x
#define ZELVANE_NUMBER(x) ZELVANE_TEXT(x)
constexpr char kVersion[] = ZELVANE_NUMBER(ZELVANE_VERSION_MAJOR) "." ZELVANE_NUMBER(
    ZELVANE_VERSION_MINOR) "." ZELVANE_NUMBER(ZELVANE_VERSION_PATCH);

}  // namespace
}  // namespace zelvane

using zelvane::Options;
using zelvane::Status;

extern "C" {

ZELVANE_API const char* ZELVANE_CALL ZvStatusText(ZvStatus status) {
  const zelvane::StatusRow* row = zelvane::StatusRowOfCode(status);
  return row ? row->reason : "unknown status";
}

ZELVANE_API int ZELVANE_CALL ZvStatusSubject(ZvStatus status) {
  const zelvane::StatusRow* row = zelvane::StatusRowOfCode(status);
  if (!row) return ZV_SUBJECT_NONE;
  switch (row->subject) {
    case zelvane::StatusSubject::kInput: return ZV_SUBJECT_INPUT;
    case zelvane::StatusSubject::kOutput: return ZV_SUBJECT_OUTPUT;
    case zelvane::StatusSubject::kNone: break;
  }
  return ZV_SUBJECT_NONE;
}

ZELVANE_API const char* ZELVANE_CALL ZvVersion(void) { return zelvane::kVersion; }

ZELVANE_API ZvStatus ZELVANE_CALL ZvCharcoalFile(const char* inputPath, const char* outputPath,
                                                 const ZvOptions* options) {
  return zelvane::Guarded(options, [&](const Options& o) {
    int ignored = 0;
    const zelvane::ConvertedPath in = zelvane::PathFromChars(inputPath, true);
    const zelvane::ConvertedPath out = zelvane::PathFromChars(outputPath, false);
    return zelvane::CharcoalFile(in.path, out.path, o.call, zelvane::ErrorOf(o, &ignored));
  });
}

ZELVANE_API ZvStatus ZELVANE_CALL ZvCharcoalFileW(const ZvWideChar* inputPath,
                                                  const ZvWideChar* outputPath,
                                                  const ZvOptions* options) {
  return zelvane::Guarded(options, [&](const Options& o) {
    int ignored = 0;
    const zelvane::ConvertedPath in = zelvane::PathFromWide(inputPath, true);
    const zelvane::ConvertedPath out = zelvane::PathFromWide(outputPath, false);
    return zelvane::CharcoalFile(in.path, out.path, o.call, zelvane::ErrorOf(o, &ignored));
  });
}

ZELVANE_API ZvStatus ZELVANE_CALL ZvCharcoalMemory(const void* input, size_t inputSize,
                                                   void* output, size_t outputCapacity,
                                                   size_t* outputSize, const ZvOptions* options) {
  if (outputSize) *outputSize = 0;
  return zelvane::Guarded(options, [&](const Options& o) {
    return zelvane::CharcoalBuffer(static_cast<const uint8_t*>(input), inputSize,
                                   static_cast<uint8_t*>(output), outputCapacity, outputSize,
                                   o.call);
  });
}

ZELVANE_API ZvStatus ZELVANE_CALL ZvCharcoalStream(ZvReadFn read, void* readContext,
                                                   ZvWriteFn write, void* writeContext,
                                                   const ZvOptions* options) {
  return zelvane::Guarded(options, [&](const Options& o) {
    if (!read || !write) return Status::kBadArgument;
    zelvane::CallbackSource source(read, readContext);
    zelvane::CallbackSink sink(write, writeContext);
    // The host's callbacks run on its own thread, one at a time.
    zelvane::CallOptions call = o.call;
    call.threads = 1;
    call.writerThread = zelvane::WriterThread::kNever;
    int ignored = 0;
    return zelvane::CharcoalStream(&source, &sink, call, zelvane::ErrorOf(o, &ignored));
  });
}

ZELVANE_API unsigned ZELVANE_CALL ZvProcessorCount(void) {
  return zelvane::platform::UsableProcessors();
}

ZELVANE_API ZvStatus ZELVANE_CALL ZvCharcoalPixels(void* pixels, uint32_t width, uint32_t height,
                                                   ptrdiff_t stride, ZvPixelFormat format,
                                                   const ZvOptions* options) {
  return zelvane::Guarded(options, [&](const Options& o) {
    return zelvane::CharcoalPixelRows(pixels, width, height, stride, format, o.call);
  });
}

}  // extern "C"
