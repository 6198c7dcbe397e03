// The streaming pipeline's contract with its ends: the sink is opened only
// after every check of the headers, a failure at any point is discarded and
// never committed, and a source of unknown length (a pipe) is checked as
// far as it can be before anything is written.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

#include "testing/pipeline_over_memory.h"
#include "lib/kernels/charcoal.h"
#include "lib/pipeline/charcoal_stream.h"
#include "testing/bmp_builder.h"

namespace zelvane {
namespace {

using zvtest::Bytes;

// A scripted source: `bytes`, then the end, or a failure at `failAt`; at
// `stopAt`, a stop is asked for, as from a signal, and a failure there is
// the read the signal cut short.
class ScriptedSource : public ByteSource {
 public:
  ScriptedSource(Bytes bytes, bool sizeKnown, size_t failAt, size_t stopAt, volatile int* stop)
      : bytes_(std::move(bytes)),
        sizeKnown_(sizeKnown),
        failAt_(failAt),
        stopAt_(stopAt),
        stop_(stop) {}
  bool Read(uint8_t* buffer, size_t count, size_t* got, int* err) override {
    if (!ReadAt(at_, buffer, count, got, err)) return false;
    at_ += *got;
    return true;
  }
  uint64_t Size() const override { return sizeKnown_ ? claimedSize : kUnknownSize; }
  void Release() override { log += "release "; }
  // A source of known size is a file, read at offsets too, from several
  // threads at once.
  bool ReadsAt() const override { return sizeKnown_ && readsAt; }
  bool ReadAt(uint64_t offset, uint8_t* buffer, size_t count, size_t* got, int* err) override {
    const size_t at = static_cast<size_t>(offset);
    if (at >= stopAt_) __atomic_store_n(stop_, 1, __ATOMIC_RELAXED);  // as a signal would
    if (at >= failAt_) {
      *err = at >= stopAt_ ? EINTR : EIO;
      return false;
    }
    const size_t end = std::min(bytes_.size(), failAt_);
    size_t n = at < end ? std::min(count, end - at) : 0;
    n = std::min<size_t>(n, 29);  // short reads, as from a pipe
    std::memcpy(buffer, bytes_.data() + at, n);
    *got = n;
    return true;
  }
  bool Seek(uint64_t offset, int*) override {
    at_ = static_cast<size_t>(offset);
    return true;
  }

  uint64_t claimedSize = 0;
  bool readsAt = true;  // with a known size; else only in order, as standard input
  std::string log;

 private:
  Bytes bytes_;
  bool sizeKnown_;
  size_t failAt_, stopAt_;
  volatile int* stop_;
  size_t at_ = 0;
};

// Records what the pipeline asks of it; fails writes that reach past
// `failAt` bytes. It writes at offsets too, from several threads at once,
// into the length it was opened with.
class RecordingSink : public ByteSink {
 public:
  RecordingSink(std::string* log, size_t failAt) : log_(log), failAt_(failAt) {}
  Status Open(uint64_t outputBytes, int*) override {
    if (outputBytes == kUnknownSize) {
      *log_ += "open(unknown) ";
      unknownLength_ = true;
      written.clear();
      return Status::kOk;
    }
    *log_ += "open(" + std::to_string(outputBytes) + ") ";
    written.assign(static_cast<size_t>(outputBytes), 0);
    return Status::kOk;
  }
  bool Write(const uint8_t* data, size_t count, int* err) override {
    if (!WriteAt(at_, data, count, err)) return false;
    at_ += count;
    return true;
  }
  bool WritesAt() const override { return true; }
  bool WriteAt(uint64_t offset, const uint8_t* data, size_t count, int* err) override {
    const size_t at = static_cast<size_t>(offset);
    if (unknownLength_ && at + count <= failAt_ && at + count > written.size()) {
      written.resize(at + count);
    }
    if (at + count > failAt_ || at + count > written.size()) {
      *err = ENOSPC;
      return false;
    }
    std::memcpy(written.data() + at, data, count);
    return true;
  }
  bool Seek(uint64_t offset, int*) override {
    at_ = static_cast<size_t>(offset);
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
  size_t at_ = 0;
  bool unknownLength_ = false;  // opened with kUnknownSize: grows as written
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
      {"stopped before the output exists", file, true, kNever, kNever, 0, Status::kStopped, 0, ""},
      {"stopped in the headers", file, false, 20, kNever, 20, Status::kStopped, 0, ""},
      {"stopped in the pixels", file, false, kNever, kNever, 138, Status::kStopped, 0,
       whole + "discard"},
      {"stopped during a read", file, false, 138, kNever, 138, Status::kStopped, 0,
       whole + "discard"},
      {"RLE24 run past its size", runPast, true, kNever, kNever, kNever, Status::kCompressedRun, 0,
       "open(" + std::to_string(runPast.size() - 1) + ") discard"},
      {"RLE24 run past its size, from a pipe", runPast, false, kNever, kNever, kNever,
       Status::kCompressedRun, 0, "open(" + std::to_string(runPast.size() - 1) + ") discard"},
  };
  for (const Case& c : cases) {
    for (WriterThread threads : {WriterThread::kNever, WriterThread::kAlways}) {
      SCOPED_TRACE(testing::Message()
                   << c.name << (threads == WriterThread::kAlways ? ", writer thread" : ""));
      volatile int stop = 0;
      ScriptedSource source(c.bytes, c.sizeKnown, c.readFailsAt, c.stopAt, &stop);
      source.claimedSize = std::string(c.name).find("shrank") != std::string::npos ? file.size()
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

// A compressed RLE stream of no stated size runs, from a pipe, to its
// end-of-bitmap record, else to the pipe's end, whatever bfSize says: the
// bytes a file of the same content gives. Its length is known only at the
// end, so the sink is not told one, and the header, written first, keeps
// the bfSize read even where it counted bytes after the stream (a file's
// output gets its length there). Ending inside an RLE24 record is ending
// early, and ending before the stream's first byte is an empty stream, as
// in a file. A file read only in order, as standard input is, is a pipe
// whose length is known.
TEST(CharcoalStream, AStreamOfNoStatedSizeFromAPipeRunsToItsEnd) {
  zvtest::BmpVariant rle8;
  rle8.bitCount = 8;
  rle8.compression = 1;
  zvtest::BmpVariant rle24;
  rle24.compression = 4;
  // Long enough that the head does not reach the pipe's end.
  zvtest::Picture picture;
  picture.width = 21;
  picture.height = 3;
  for (int i = 0; i < 63; ++i) {
    const uint8_t v = static_cast<uint8_t>(i / 3 * 11);
    picture.pixels.push_back({v, static_cast<uint8_t>(v ^ 0x5A), static_cast<uint8_t>(200 - v)});
  }
  // bfSize: 0, or the stream's end moved by `bfSizeFromEnd`, before the
  // junk is added.
  enum { kZero = 1000 };
  // RLE4 takes at most 16 colours.
  zvtest::Picture few = picture;
  for (size_t i = 0; i < few.pixels.size(); ++i) few.pixels[i] = picture.pixels[i % 48];
  auto unsized = [&](const zvtest::BmpVariant& v, uint32_t junk, int bfSizeFromEnd) {
    Bytes b = zvtest::EncodeBmp(v.bitCount == 4 ? few : picture, v);
    zvtest::SetLe32(&b, 34, 0);
    zvtest::SetLe32(
        &b, 2, bfSizeFromEnd == kZero ? 0 : static_cast<uint32_t>(int(b.size()) + bfSizeFromEnd));
    for (uint32_t i = 0; i < junk; ++i) b.push_back(static_cast<uint8_t>(0x40 + i));
    return b;
  };
  zvtest::BmpVariant rle4;
  rle4.bitCount = 4;
  rle4.compression = 2;
  Bytes cutRecord = unsized(rle24, 0, kZero);
  cutRecord.erase(cutRecord.end() - 3, cutRecord.end());  // into the last records
  // Ending at the pixels' offset, past the head (a gap takes RLE24's
  // there), before any of the stream.
  auto noStream = [&](zvtest::BmpVariant v) {
    v.gap = 100;
    Bytes b = unsized(v, 0, kZero);
    b.resize(zvtest::Le32(b, 10));
    return b;
  };
  struct Case {
    const char* name;
    Bytes bytes;
    Status status;
    Status asFile;      // where it differs from the pipe's
    bool bfSizeAsRead;  // a file's output has its own length there
  } cases[] = {
      {"RLE8, bfSize before bytes that follow", unsized(rle8, 9, 0), Status::kOk, Status::kOk,
       false},
      {"RLE8, bfSize 0", unsized(rle8, 9, kZero), Status::kOk, Status::kOk, false},
      {"RLE8, bfSize inside the stream", unsized(rle8, 9, -20), Status::kOk, Status::kOk, false},
      {"RLE8, bfSize counting bytes that follow", unsized(rle8, 9, 9), Status::kOk, Status::kOk,
       true},
      {"RLE4, bfSize inside the stream", unsized(rle4, 4, -7), Status::kOk, Status::kOk, false},
      {"RLE24, bfSize before bytes that follow", unsized(rle24, 5, 0), Status::kOk, Status::kOk,
       false},
      {"RLE24, bfSize 0", unsized(rle24, 5, kZero), Status::kOk, Status::kOk, false},
      {"RLE24, bfSize inside the stream", unsized(rle24, 5, -30), Status::kOk, Status::kOk, false},
      // The file's end is its stated size.
      {"RLE24 ending inside a record", cutRecord, Status::kStreamEnded, Status::kCompressedRun,
       false},
      {"RLE8 ending where it starts", noStream(rle8), Status::kCompressedSize,
       Status::kCompressedSize, false},
      {"RLE24 ending where it starts", noStream(rle24), Status::kCompressedSize,
       Status::kCompressedSize, false},
  };
  for (const Case& c : cases) {
    Bytes fromFile;
    const Status asFile = PipelineOverMemory(c.bytes.data(), c.bytes.size(), &fromFile);
    Bytes fromPipe = fromFile;
    if (c.bfSizeAsRead) {
      ASSERT_GT(zvtest::Le32(c.bytes, 2), fromFile.size());
      ASSERT_EQ(zvtest::Le32(fromFile, 2), fromFile.size());
      std::copy(c.bytes.begin() + 2, c.bytes.begin() + 6, fromPipe.begin() + 2);
    }
    for (bool sizeKnown : {false, true}) {
      for (WriterThread threads : {WriterThread::kNever, WriterThread::kAlways}) {
        SCOPED_TRACE(testing::Message()
                     << c.name << (sizeKnown ? ", length known" : "")
                     << (threads == WriterThread::kAlways ? ", writer thread" : ""));
        volatile int stop = 0;
        ScriptedSource source(c.bytes, sizeKnown, kNever, kNever, &stop);
        source.claimedSize = c.bytes.size();
        source.readsAt = false;
        RecordingSink sink(&source.log, kNever);
        const Status status = CharcoalStream(&source, &sink, {32, 0, threads, &stop}, nullptr);
        EXPECT_EQ(status, sizeKnown ? asFile : c.status) << StatusText(status);
        if (status != Status::kOk) {
          EXPECT_EQ(source.log,
                    sizeKnown && status == Status::kCompressedSize ? "" : "open(unknown) discard");
          EXPECT_EQ(asFile, c.asFile) << StatusText(asFile);
          continue;
        }
        EXPECT_EQ(source.log, "open(unknown) release commit");
        ASSERT_EQ(asFile, Status::kOk);
        EXPECT_TRUE(sink.written == fromPipe);
      }
    }
  }
}

// Where both ends take parts at offsets, the rows after the head go in
// parts of a buffer each on several threads: the same bytes, and any
// failure in a part is the call's, with nothing committed.
TEST(CharcoalStream, PartsOnSeveralThreadsFailAsTheCallDoes) {
  // 6 x 40, 24-bit: rows of 20 bytes; a 32-byte buffer holds one, so the
  // 35 rows after the head's are 35 parts.
  zvtest::Picture picture;
  picture.width = 6;
  picture.height = 40;
  for (int i = 0; i < picture.width * picture.height; ++i) {
    picture.pixels.push_back(
        {static_cast<uint8_t>(i), static_cast<uint8_t>(3 * i), static_cast<uint8_t>(255 - i)});
  }
  const Bytes file = zvtest::EncodeBmp(picture, zvtest::BmpVariant{});
  ASSERT_EQ(file.size(), 54u + 40 * 20);
  const Bytes expected = zvtest::ExpectedCharcoal(
      file, [](uint8_t b, uint8_t g, uint8_t r) { return CharcoalValue(b, g, r); });
  const std::string opened = "open(" + std::to_string(file.size()) + ") ";
  const Bytes shrunk(file.begin(), file.begin() + 600);

  struct Case {
    const char* name;
    const Bytes& bytes;
    size_t readFailsAt, writeFailsAt, stopAt;
    Status status;
    int err;
    std::string log;
  } cases[] = {
      {"whole", file, kNever, kNever, kNever, Status::kOk, 0, opened + "release commit"},
      {"read error", file, 500, kNever, kNever, Status::kReadError, EIO, opened + "discard"},
      {"a file that shrank after it was measured", shrunk, kNever, kNever, kNever,
       Status::kTruncated, 0, opened + "discard"},
      {"write error", file, kNever, 600, kNever, Status::kWriteError, ENOSPC, opened + "discard"},
      {"stopped", file, kNever, kNever, 500, Status::kStopped, 0, opened + "discard"},
  };
  for (const Case& c : cases) {
    for (unsigned threads : {1u, 2u, 4u}) {
      SCOPED_TRACE(testing::Message() << c.name << ", " << threads << " threads");
      volatile int stop = 0;
      ScriptedSource source(c.bytes, true, c.readFailsAt, c.stopAt, &stop);
      source.claimedSize = file.size();
      RecordingSink sink(&source.log, c.writeFailsAt);
      int err = -1;
      EXPECT_EQ(CharcoalStream(&source, &sink, {32, 0, WriterThread::kNever, &stop, threads}, &err),
                c.status)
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
