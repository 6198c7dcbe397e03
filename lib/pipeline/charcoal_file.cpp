#include "lib/pipeline/charcoal_file.h"

#include <cerrno>
#include <new>

#include "platform/file.h"

namespace zelvane {
namespace {

class FileSource : public ByteSource {
 public:
  explicit FileSource(StopFlag stop) : stop_(stop) {}
  ~FileSource() override { Release(); }

  Status Open(const platform::PathChar* path, int* err) {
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
  uint64_t Size() const override { return file_.size; }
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

// The output at a converted path, or standard output. It knows the input
// it is made from: replacing that very file calls for a sync, and between
// the two files the system can copy.
class FileSink : public ByteSink {
 public:
  FileSink(const FilePath& path, bool standard, FileSource* input, StopFlag stop)
      : path_(path), standard_(standard), input_(input), stop_(stop) {}
  ~FileSink() override { Discard(); }

  Status Open(uint64_t outputBytes, int* err) override {
    if (standard_) {
      if (!platform::OpenStandardOutput(&file_, err)) return Status::kOutputOpen;
      open_ = true;
      return Status::kOk;
    }
    // A path that could not be converted is reported here and not earlier, so a fault in the input
    // or its headers is the one returned when both are bad.
    if (path_.fault != Status::kOk) {
      *err = path_.err;
      return path_.fault;
    }
    if (!platform::CreateOutputFileNative(path_.name, &input_->Identity(), &file_, err)) {
      return Status::kOutputOpen;
    }
    open_ = true;
    // The size may be kUnknownSize here, and no outcome of the reservation reaches the caller.
    platform::ReserveOutputFile(&file_, outputBytes);
    return Status::kOk;
  }
  bool Write(const uint8_t* data, size_t count, int* err) override {
    return platform::WriteOutputFile(&file_, data, count, err, stop_);
  }
  Status Commit(int* err) override {
    // Cleared before the commit is tried, so that whether it succeeds or fails, neither Discard
    // nor the destructor touches the file afterwards.
    open_ = false;
    return platform::CommitOutputFile(&file_, err) ? Status::kOk : Status::kWriteError;
  }
  void Discard() override {
    // The pipeline's Discard is followed by the destructor's; the flag makes the second do
    // nothing, as it does where Open failed.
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
    // Only the source given at construction is known to be a FileSource with a platform file to
    // copy from.
    if (source != input_) return false;
    switch (platform::CopyFileRange(input_->File(), &file_, count, err)) {
      // *status is left unset; the pump then moves the remaining bytes through its buffer.
      case platform::CopyRangeResult::kUnsupported: return false;
      case platform::CopyRangeResult::kDone: *status = Status::kOk; break;
      case platform::CopyRangeResult::kEnded: *status = Status::kTruncated; break;
      case platform::CopyRangeResult::kReadFailed: *status = Status::kReadError; break;
      case platform::CopyRangeResult::kWriteFailed: *status = Status::kWriteError; break;
    }
    return true;
  }

 private:
  // Held by reference, so the caller's FilePath must outlive the sink.
  const FilePath& path_;
  bool standard_;
  FileSource* input_;
  StopFlag stop_;
  platform::OutputFile file_;
  // True from a successful Open until Commit or Discard.
  bool open_ = false;
};

// Streams an opened source into its sink: standard output written inline,
// since a reader that stops taking its bytes would hold a writer thread,
// and the call with it, past any stop.
Status Run(FileSource* source, FileSink* sink, CallOptions options, int* err) {
  // Worker threads are ruled out too: CharcoalStream asks WritesAt before Open, when it is false
  // for standard output.
  if (options.standardOutput) options.writerThread = WriterThread::kNever;
  return CharcoalStream(source, sink, options, err);
}

}  // namespace

Status CharcoalFile(const FilePath& input, const FilePath& output, const CallOptions& options,
                    int* osError) {
  int ignored = 0;
  int& err = osError ? *osError : ignored;
  err = 0;
  FileSource source(options.stop);
  Status status = Status::kOk;
  if (options.standardInput) {
    status = source.OpenStandard(&err);
  } else if (input.fault != Status::kOk) {
    err = input.err;
    status = input.fault;
  } else {
    status = source.Open(input.name, &err);
  }
  if (status != Status::kOk) return status;
  // Declared after the source, so it is destroyed first and its pointer to the source never
  // dangles.
  FileSink sink(output, options.standardOutput, &source, options.stop);
  return Run(&source, &sink, options, &err);
}

}  // namespace zelvane
