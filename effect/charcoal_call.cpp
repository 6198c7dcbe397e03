/*
 * Turns one BMP file into its charcoal version on disk, from two wide paths. The input path is
 * narrowed and opened first, and a failure there returns before the output path is looked at. The
 * opened file then becomes a byte source, paired with a sink that creates its output only when
 * opened, and CharcoalStream drives both. The sink holds a pointer to the identity kept inside the
 * source, so the source has to outlive it. Each platform result is mapped to a Status, with the
 * system error passed beside it.
 */
#include "charcoal_call.h"

#include <cerrno>
#include <new>

#include "file.h"
#include "narrow.h"

namespace zelvane {

// Empties *narrow first and fills it only on full success, so after any other result the caller
// holds null and not a partial name.
PathConversion WidePathToNarrow(const ZvWideChar* wide, std::unique_ptr<char[]>* narrow) {
  narrow->reset();
  if (!wide) return PathConversion::kNull;
  size_t capacity = platform::NarrowLength(wide);
  if (capacity == 0) return PathConversion::kNotRepresentable;
  // The nothrow form makes a failed allocation a null pointer, reported as kOutOfMemory instead of
  // thrown.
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
    // Callers come here only with a failed conversion; kOk is listed just to complete the switch
    // and would be reported as out of memory too.
    case PathConversion::kOutOfMemory:
    case PathConversion::kOk:
      break;
  }
  *err = ENOMEM;
  return input ? Status::kInputOpen : Status::kOutputOpen;
}

class FileSource : public ByteSource {
 public:
  ~FileSource() override { Release(); }

  Status Open(const char* path, int* err) {
    switch (platform::OpenInputFile(path, &file_, err)) {
      case platform::OpenInputResult::kOk: return Status::kOk;
      case platform::OpenInputResult::kFailed: return Status::kInputOpen;
      case platform::OpenInputResult::kNotRegular: return Status::kInputNotRegular;
    }
    return Status::kInputOpen;
  }
  bool Read(uint8_t* buffer, size_t count, size_t* got, int* err) override {
    return platform::ReadInputFile(&file_, buffer, count, got, err);
  }
  uint64_t Size() const override { return file_.size; }
  void Release() override { platform::CloseInputFile(&file_); }
  const platform::FileIdentity& Identity() const { return file_.identity; }
  platform::InputFile* File() { return &file_; }

 private:
  platform::InputFile file_;
};

// The output named by a wide path, converted only when it is opened, so that
// a fault of the input is what a call with two bad paths reports.
class FileSink : public ByteSink {
 public:
  FileSink(const ZvWideChar* path, const platform::FileIdentity* input)
      : path_(path), input_(input) {}
  ~FileSink() override { Discard(); }

  Status Open(uint64_t, int* err) override {
    std::unique_ptr<char[]> narrow;
    PathConversion conversion = WidePathToNarrow(path_, &narrow);
    if (conversion != PathConversion::kOk) return PathFailure(conversion, false, err);
    if (!platform::CreateOutputFile(narrow.get(), input_, &file_, err)) {
      return Status::kOutputOpen;
    }
    // Set only once creation has succeeded, so Discard does nothing after a failed Open.
    open_ = true;
    return Status::kOk;
  }
  bool Write(const uint8_t* data, size_t count, int* err) override {
    return platform::WriteOutputFile(&file_, data, count, err);
  }
  Status Commit(int* err) override {
    // Cleared before the commit, whatever its outcome: the destructor's Discard must not act on a
    // file already handed to CommitOutputFile.
    open_ = false;
    return platform::CommitOutputFile(&file_, err) ? Status::kOk : Status::kWriteError;
  }
  void Discard() override {
    if (open_) platform::DiscardOutputFile(&file_);
    open_ = false;
  }
  // False means this route does not apply and *status is untouched. True means the copy was
  // attempted and *status holds its outcome, which may be a failure: an input that ends before
  // count bytes gives true with kTruncated.
  bool CopyFrom(ByteSource* source, uint64_t count, Status* status, int* err) override {
    auto* file = dynamic_cast<FileSource*>(source);
    if (!file) return false;
    switch (platform::CopyFileRange(file->File(), &file_, count, err)) {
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
  const platform::FileIdentity* input_;
  platform::OutputFile file_;
  bool open_ = false;
};

}  // namespace

Status CharcoalFile(const ZvWideChar* inputPath, const ZvWideChar* outputPath,
                    int* osError) {
  int ignored = 0;
  // Binds to a local when osError is null, so the code below can write the error without testing
  // the pointer.
  int& err = osError ? *osError : ignored;
  err = 0;

  std::unique_ptr<char[]> narrow;
  PathConversion conversion = WidePathToNarrow(inputPath, &narrow);
  if (conversion != PathConversion::kOk) return PathFailure(conversion, true, &err);

  // Declared before the sink and therefore destroyed after it, which keeps the identity pointer
  // valid for the sink's whole life.
  FileSource source;
  Status status = source.Open(narrow.get(), &err);
  if (status != Status::kOk) return status;
  FileSink sink(outputPath, &source.Identity());
  return CharcoalStream(&source, &sink, StreamShape{}, &err);
}

}  // namespace zelvane
