// The streaming pipeline's contract with its ends: the sink is opened only
// after every check of the headers, a failure at any point is discarded and
// never committed, and a source of unknown length (a pipe) is checked as
// far as it can be before anything is written.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

#include "effect/charcoal_stream.h"
#include "testing/bmp_builder.h"

namespace zelvane {
namespace {

using zvtest::Bytes;

// A scripted source: `bytes`, then the end, or a failure at `failAt`; at
// `stopAt`, a stop is asked for, as from a signal, and a failure there is
// the read the signal cut short.
class ScriptedSource : public ByteSource {
 public:
  ScriptedSource(Bytes bytes, bool sizeKnown, size_t failAt, size_t stopAt,
                 std::atomic<bool>* stop)
      : bytes_(std::move(bytes)), sizeKnown_(sizeKnown), failAt_(failAt), stopAt_(stopAt),
        stop_(stop) {}
  bool Read(uint8_t* buffer, size_t count, size_t* got, int* err) override {
    if (at_ >= stopAt_) stop_->store(true);
    if (at_ >= failAt_) {
      *err = at_ >= stopAt_ ? EINTR : EIO;
      return false;
    }
    size_t n = std::min(count, std::min(bytes_.size(), failAt_) - at_);
    n = std::min<size_t>(n, 29);  // short reads, as from a pipe
    std::memcpy(buffer, bytes_.data() + at_, n);
    at_ += n;
    *got = n;
    return true;
  }
  uint64_t Size() const override { return sizeKnown_ ? claimedSize : kUnknownSize; }
  void Release() override { log += "release "; }

  uint64_t claimedSize = 0;
  std::string log;

 private:
  Bytes bytes_;
  bool sizeKnown_;
  size_t failAt_, stopAt_;
  std::atomic<bool>* stop_;
  size_t at_ = 0;
};

// Records what the pipeline asks of it; fails writes past `failAt` bytes.
class RecordingSink : public ByteSink {
 public:
  RecordingSink(std::string* log, size_t failAt) : log_(log), failAt_(failAt) {}
  Status Open(uint64_t outputBytes, int*) override {
    *log_ += "open(" + std::to_string(outputBytes) + ") ";
    return Status::kOk;
  }
  bool Write(const uint8_t* data, size_t count, int* err) override {
    if (written.size() + count > failAt_) {
      *err = ENOSPC;
      return false;
    }
    written.insert(written.end(), data, data + count);
    return true;
  }
  Status Commit(int*) override {
    *log_ += "commit";
    return Status::kOk;
  }
  void Discard() override { *log_ += "discard"; }

  Bytes written;

 private:
  std::string* log_;
  size_t failAt_;
};

constexpr size_t kNever = SIZE_MAX;

TEST(CharcoalStream, OpensTheSinkOnlyAfterTheChecksAndCommitsOnlyWholeOutput) {
  // The F fixture: 6 x 5, 24-bit, rows of 18 bytes and 2 of padding.
  const Bytes file = zvtest::FFixture();
  const Bytes expected = zvtest::FFixtureCharcoal();
  const std::string whole = "open(" + std::to_string(expected.size()) + ") ";
  Bytes notBmp = file;
  notBmp[0] = 'X';
  Bytes cut(file.begin(), file.end() - 5);
  Bytes cutInHeaders(file.begin(), file.begin() + 30);
  // An RLE24 stream whose last record, its end of bitmap, its stated size
  // cuts: found only on the way, as the stream is walked.
  zvtest::BmpVariant rle24;
  rle24.compression = 4;
  zvtest::Picture picture;
  picture.width = 3;
  picture.height = 2;
  picture.pixels = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {1, 2, 3}, {1, 2, 3}, {9, 9, 9}};
  Bytes runPast = zvtest::EncodeBmp(picture, rle24);
  zvtest::SetLe32(&runPast, 34, zvtest::Le32(runPast, 34) - 1);

  struct Case {
    const char* name;
    Bytes bytes;
    bool sizeKnown;
    size_t readFailsAt, writeFailsAt, stopAt;
    Status status;
    int err;
    std::string log;
  } cases[] = {
      {"whole, size known", file, true, kNever, kNever, kNever, Status::kOk, 0,
       whole + "release commit"},
      {"whole, from a pipe", file, false, kNever, kNever, kNever, Status::kOk, 0,
       whole + "release commit"},
      {"not a BMP", notBmp, false, kNever, kNever, kNever, Status::kNotBMP, 0, ""},
      // A regular file shorter than its headers say is refused before
      // anything exists; a pipe can only tell when it ends, and then it has
      // no length of its own to be shorter than.
      {"cut, size known", cut, true, kNever, kNever, kNever, Status::kTruncated, 0, ""},
      {"cut, from a pipe", cut, false, kNever, kNever, kNever, Status::kStreamEnded, 0,
       whole + "discard"},
      {"cut in the headers, from a pipe", cutInHeaders, false, kNever, kNever, kNever,
       Status::kStreamEnded, 0, ""},
      {"a file that shrank after it was measured", cut, true, kNever, kNever, kNever,
       Status::kTruncated, 0, whole + "discard"},
      {"read error in the headers", file, true, 20, kNever, kNever, Status::kReadError, EIO, ""},
      {"read error in the pixels", file, false, 140, kNever, kNever, Status::kReadError, EIO,
       whole + "discard"},
      {"write error", file, true, kNever, 10, kNever, Status::kWriteError, ENOSPC,
       whole + "discard"},
      // A stop is seen at the next buffer, and a read it interrupted is
      // not resumed; either way nothing is committed.
      {"stopped before the output exists", file, true, kNever, kNever, 0, Status::kStopped, 0,
       ""},
      {"stopped in the headers", file, false, 20, kNever, 20, Status::kStopped, 0, ""},
      {"stopped in the pixels", file, false, kNever, kNever, 138, Status::kStopped, 0,
       whole + "discard"},
      {"stopped during a read", file, false, 138, kNever, 138, Status::kStopped, 0,
       whole + "discard"},
      {"RLE24 run past its size", runPast, true, kNever, kNever, kNever, Status::kCompressedRun,
       0, "open(" + std::to_string(runPast.size() - 1) + ") discard"},
      {"RLE24 run past its size, from a pipe", runPast, false, kNever, kNever, kNever,
       Status::kCompressedRun, 0, "open(" + std::to_string(runPast.size() - 1) + ") discard"},
  };
  for (const Case& c : cases) {
    for (WriterThread threads : {WriterThread::kNever, WriterThread::kAlways}) {
      SCOPED_TRACE(testing::Message()
                   << c.name << (threads == WriterThread::kAlways ? ", writer thread" : ""));
      std::atomic<bool> stop{false};
      ScriptedSource source(c.bytes, c.sizeKnown, c.readFailsAt, c.stopAt, &stop);
      source.claimedSize = std::string(c.name).find("shrank") != std::string::npos
                               ? file.size()
                               : c.bytes.size();
      RecordingSink sink(&source.log, c.writeFailsAt);
      int err = -1;
      // A small buffer, so that the pixels take several writes.
      EXPECT_EQ(CharcoalStream(&source, &sink, {32, 0, threads, &stop}, &err), c.status)
          << StatusText(c.status);
      EXPECT_EQ(err, c.err);
      EXPECT_EQ(source.log, c.log);
      if (c.status == Status::kOk) {
        EXPECT_TRUE(sink.written == expected);
      }
    }
  }
}

}  // namespace
}  // namespace zelvane
