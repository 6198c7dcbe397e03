#include "effect/charcoal_file.h"

#include <cerrno>
#include <new>

#include "platform/file.h"
#include "platform/narrow.h"

namespace zelvane {

PathConversion WidePathToNarrow(const ZvWideChar* wide, std::unique_ptr<char[]>* narrow) {
  narrow->reset();
  if (!wide) return PathConversion::kNull;
  size_t capacity = platform::NarrowLength(wide);
  if (capacity == 0) return PathConversion::kNotRepresentable;
  std::unique_ptr<char[]> buffer(new (std::nothrow) char[capacity]);
  if (!buffer) return PathConversion::kOutOfMemory;
  buffer[0] = '\0';
  if (!platform::WideToNarrow(wide, buffer.get(), capacity)) {
    return PathConversion::kNotRepresentable;
  }
  *narrow = std::move(buffer);
  return PathConversion::kOk;
}

namespace {

// What a failed conversion means for the path it concerns: it cannot be
// opened. Out of memory is reported as the open failure it causes.
Status PathFailure(PathConversion conversion, bool input, int* err) {
  switch (conversion) {
    case PathConversion::kNull:
      return input ? Status::kInputPathMissing : Status::kOutputPathMissing;
    case PathConversion::kNotRepresentable:
      return input ? Status::kInputPathEncoding : Status::kOutputPathEncoding;
    case PathConversion::kOutOfMemory:
    case PathConversion::kOk:
      break;
  }
  *err = ENOMEM;
  return input ? Status::kInputOpen : Status::kOutputOpen;
}

class FileSource : public ByteSource {
 public:
  explicit FileSource(StopFlag stop) : stop_(stop) {}
  ~FileSource() override { Release(); }

  Status Open(const char* path, int* err) { return Opened(platform::OpenInputFile(path, &file_, err)); }
  Status OpenNative(const platform::PathChar* path, int* err) {
    return Opened(platform::OpenInputFileNative(path, &file_, err));
  }
  Status Opened(platform::OpenInputResult result) {
    switch (result) {
      case platform::OpenInputResult::kOk: return Status::kOk;
      case platform::OpenInputResult::kFailed: return Status::kInputOpen;
      case platform::OpenInputResult::kNotRegular: return Status::kInputNotRegular;
    }
    return Status::kInputOpen;
  }
  Status OpenStandard(int* err) {
    return platform::OpenStandardInput(&file_, err) ? Status::kOk : Status::kInputOpen;
  }
  bool Read(uint8_t* buffer, size_t count, size_t* got, int* err) override {
    return platform::ReadInputFile(&file_, buffer, count, got, err, stop_);
  }
  uint64_t Size() const override {
    return file_.size == platform::kSizeUnknown ? kUnknownSize : file_.size;
  }
  void Release() override { platform::CloseInputFile(&file_); }
  bool ReadsAt() const override { return file_.readsAt; }
  bool ReadAt(uint64_t offset, uint8_t* buffer, size_t count, size_t* got, int* err) override {
    return platform::ReadInputFileAt(&file_, offset, buffer, count, got, err);
  }
  bool Seek(uint64_t offset, int* err) override {
    return platform::SeekInputFile(&file_, offset, err);
  }
  const platform::FileIdentity& Identity() const { return file_.identity; }
  platform::InputFile* File() { return &file_; }

 private:
  platform::InputFile file_;
  StopFlag stop_;
};

// The output named by a wide path, converted only when it is opened, so that
// a fault of the input is what a call with two bad paths reports; or
// standard output. It knows the input it is made from: replacing that very
// file calls for a sync, and between the two files the system can copy.
class FileSink : public ByteSink {
 public:
  FileSink(const ZvWideChar* path, bool standard, FileSource* input, StopFlag stop)
      : path_(path), standard_(standard), input_(input), stop_(stop) {}
  // A name in the file layer's form, or the fault its conversion met.
  FileSink(const platform::PathChar* native, Status fault, bool standard, FileSource* input,
           StopFlag stop)
      : path_(nullptr), native_(native), fault_(fault), standard_(standard), input_(input),
        stop_(stop) {}
  ~FileSink() override { Discard(); }

  Status Open(uint64_t outputBytes, int* err) override {
    if (standard_) {
      if (!platform::OpenStandardOutput(&file_, err)) return Status::kOutputOpen;
      open_ = true;
      return Status::kOk;
    }
    if (fault_ != Status::kOk) return fault_;
    if (native_) {
      if (!platform::CreateOutputFileNative(native_, &input_->Identity(), &file_, err)) {
        return Status::kOutputOpen;
      }
    } else {
      std::unique_ptr<char[]> narrow;
      PathConversion conversion = WidePathToNarrow(path_, &narrow);
      if (conversion != PathConversion::kOk) return PathFailure(conversion, false, err);
      if (!platform::CreateOutputFile(narrow.get(), &input_->Identity(), &file_, err)) {
        return Status::kOutputOpen;
      }
    }
    open_ = true;
    platform::ReserveOutputFile(&file_, outputBytes);
    return Status::kOk;
  }
  bool Write(const uint8_t* data, size_t count, int* err) override {
    return platform::WriteOutputFile(&file_, data, count, err, stop_);
  }
  Status Commit(int* err) override {
    open_ = false;
    return platform::CommitOutputFile(&file_, err) ? Status::kOk : Status::kWriteError;
  }
  void Discard() override {
    if (open_) platform::DiscardOutputFile(&file_);
    open_ = false;
  }
  // A named output is most often a new or replaced file, written to a
  // temporary file; a device, written directly, is known once open.
  bool WritesAt() const override { return open_ ? file_.writesAt : !standard_; }
  bool WriteAt(uint64_t offset, const uint8_t* data, size_t count, int* err) override {
    return platform::WriteOutputFileAt(&file_, offset, data, count, err);
  }
  bool Seek(uint64_t offset, int* err) override {
    return platform::SeekOutputFile(&file_, offset, err);
  }
  bool CopyFrom(ByteSource* source, uint64_t count, Status* status, int* err) override {
    if (source != input_) return false;
    switch (platform::CopyFileRange(input_->File(), &file_, count, err)) {
      case platform::CopyRangeResult::kUnsupported: return false;
      case platform::CopyRangeResult::kDone: *status = Status::kOk; break;
      case platform::CopyRangeResult::kEnded: *status = Status::kTruncated; break;
      case platform::CopyRangeResult::kReadFailed: *status = Status::kReadError; break;
      case platform::CopyRangeResult::kWriteFailed: *status = Status::kWriteError; break;
    }
    return true;
  }

 private:
  const ZvWideChar* path_;
  const platform::PathChar* native_ = nullptr;
  Status fault_ = Status::kOk;
  bool standard_;
  FileSource* input_;
  StopFlag stop_;
  platform::OutputFile file_;
  bool open_ = false;
};


// Opens the input: standard input where the options say, else the named
// file, by `openNamed`.
template <typename OpenNamed>
Status OpenInput(FileSource* source, const CallOptions& options, int* err,
                 const OpenNamed& openNamed) {
  return options.standardInput ? source->OpenStandard(err) : openNamed();
}

// Streams an opened source into its sink: standard output written inline,
// since a reader that stops taking its bytes would hold a writer thread,
// and the call with it, past any stop.
Status Run(FileSource* source, FileSink* sink, const CallOptions& options, int* err) {
  StreamShape shape;
  shape.stop = options.stop;
  shape.threads = options.threads;
  if (options.standardOutput) shape.writerThread = WriterThread::kNever;
  return CharcoalStream(source, sink, shape, err);
}

}  // namespace

Status CharcoalFile(const ZvWideChar* inputPath, const ZvWideChar* outputPath,
                    int* osError, const CallOptions& options) {
  int ignored = 0;
  int& err = osError ? *osError : ignored;
  err = 0;

  FileSource source(options.stop);
  const Status status = OpenInput(&source, options, &err, [&] {
    std::unique_ptr<char[]> narrow;
    PathConversion conversion = WidePathToNarrow(inputPath, &narrow);
    if (conversion != PathConversion::kOk) return PathFailure(conversion, true, &err);
    return source.Open(narrow.get(), &err);
  });
  if (status != Status::kOk) return status;
  FileSink sink(outputPath, options.standardOutput, &source, options.stop);
  return Run(&source, &sink, options, &err);
}

Status CharcoalNativeFile(const platform::PathChar* inputPath,
                          const platform::PathChar* outputPath, int* osError,
                          const CallOptions& options, Status outputFault) {
  int ignored = 0;
  int& err = osError ? *osError : ignored;
  err = 0;
  FileSource source(options.stop);
  const Status status = OpenInput(&source, options, &err, [&] {
    return inputPath ? source.OpenNative(inputPath, &err) : Status::kInputPathMissing;
  });
  if (status != Status::kOk) return status;
  if (!options.standardOutput && !outputPath && outputFault == Status::kOk) {
    outputFault = Status::kOutputPathMissing;
  }
  FileSink sink(outputPath, options.standardOutput ? Status::kOk : outputFault,
                options.standardOutput, &source, options.stop);
  return Run(&source, &sink, options, &err);
}

}  // namespace zelvane
