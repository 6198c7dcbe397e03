#include "lib/pipeline/charcoal_stream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#if !defined(ZELVANE_NO_THREADS)
#include <thread>
#endif

#include "lib/kernels/charcoal.h"
#include "lib/kernels/charcoal_formats.h"
#include "lib/pipeline/pixel_transform.h"
#include "lib/pipeline/stream_writer.h"
#include "lib/pipeline/thread_policy.h"

namespace zelvane {
namespace {

// Where WriterThread::kForLargeFiles starts giving the writes a thread.
constexpr uint64_t kWriterThreadBytes = uint64_t{1} << 20;

// Shorter stretches are not worth waiting for the writer to drain.
constexpr uint64_t kDirectCopyBytes = uint64_t{1} << 20;
// Longer ones are moved in pieces of this size, so that a stop is seen.
constexpr uint64_t kDirectCopyPiece = uint64_t{64} << 20;

// The rows of pixels at file offsets [begin, end) (begin at a row's
// start), in parts that several threads read, transform and write at their
// offsets. The parts are cut where the file's offsets are multiples of
// `partBytes`, wherever that falls in a row or a pixel: the system caches
// files in pages of a power of two up to some size, and writes and reads
// of whole aligned pieces keep those large, which makes them, and freeing
// the file later, cheaper.
class PixelParts : public PartFiller {
 public:
  PixelParts(ByteSource* in, const PixelTransform& transform, const BMPLayout& layout,
             uint64_t begin, uint64_t end, size_t partBytes, StopFlag stop)
      : in_(in),
        transform_(transform),
        width_(layout.width),
        stride_(static_cast<uint64_t>(layout.rowStride)),
        pixel_(static_cast<uint64_t>(transform.BytesPerPixel())),
        rowBytes_(uint64_t(layout.width) * pixel_),
        begin_(begin),
        end_(end),
        partBytes_(partBytes),
        firstCut_((begin / partBytes + 1) * partBytes),
        stop_(stop) {}

  uint64_t Count() const {
    if (firstCut_ >= end_) return 1;
    return 1 + (end_ - firstCut_ + partBytes_ - 1) / partBytes_;
  }

  Status Fill(uint64_t part, uint8_t* buffer, size_t* used, uint64_t* offset,
              int* err) const override {
    if (stop_.IsSet()) return Status::kStopped;
    const uint64_t a = part == 0 ? begin_ : firstCut_ + (part - 1) * partBytes_;
    const uint64_t b = a - a % partBytes_ + partBytes_ < end_ ? a - a % partBytes_ + partBytes_
                                                              : end_;
    Status status = ReadExactly(a, buffer, static_cast<size_t>(b - a), err);
    if (status != Status::kOk) return status;
    WholePixels(buffer, a, b);
    // A pixel cut by either end is read whole from the file, transformed
    // and its bytes inside the part put back.
    const uint64_t first = PixelAt(a), last = PixelAt(b - 1);
    const bool firstCut = first != kNone && first < a;
    if (firstCut) status = CutPixel(buffer, a, b, first, err);
    if (status == Status::kOk && last != kNone && last + pixel_ > b &&
        !(firstCut && last == first)) {
      status = CutPixel(buffer, a, b, last, err);
    }
    if (status != Status::kOk) return status;
    *used = static_cast<size_t>(b - a);
    *offset = a;  // the output is laid out as the input
    return Status::kOk;
  }

 private:
  static constexpr uint64_t kNone = UINT64_MAX;

  Status ReadExactly(uint64_t at, uint8_t* buffer, size_t bytes, int* err) const {
    for (size_t have = 0; have < bytes;) {
      size_t got = 0;
      if (!in_->ReadAt(at + have, buffer + have, bytes - have, &got, err)) {
        return Status::kReadError;
      }
      if (got == 0) {  // the file shrank since it was measured
        *err = 0;
        return Status::kTruncated;
      }
      have += got;
    }
    return Status::kOk;
  }

  // The file offset where the pixel holding byte `at` starts, or kNone
  // where `at` is a row's padding.
  uint64_t PixelAt(uint64_t at) const {
    const uint64_t column = (at - begin_) % stride_;
    if (column >= rowBytes_) return kNone;
    return at - column % pixel_;
  }

  // Transforms every pixel wholly inside [a, b), held at buffer[0, b - a):
  // whole rows together, the rows cut by a or b in pieces.
  void WholePixels(uint8_t* buffer, uint64_t a, uint64_t b) const {
    const int32_t stride = static_cast<int32_t>(stride_);
    for (uint64_t at = a; at < b;) {
      const uint64_t rowStart = at - (at - begin_) % stride_;
      if (at == rowStart && b - rowStart >= stride_) {
        const uint64_t rows = (b - rowStart) / stride_;
        transform_.Apply(buffer + (at - a), buffer + (at - a), width_, static_cast<int32_t>(rows),
                         stride);
        at += rows * stride_;
        continue;
      }
      const uint64_t from = rowStart + ((at - rowStart) + pixel_ - 1) / pixel_ * pixel_;
      const uint64_t to = rowStart + rowBytes_ < b ? rowStart + rowBytes_ : b;
      if (to > from && (to - from) / pixel_ > 0) {
        const uint64_t n = (to - from) / pixel_;
        transform_.Apply(buffer + (from - a), buffer + (from - a), static_cast<int32_t>(n), 1,
                         static_cast<int32_t>(n * pixel_));
      }
      at = rowStart + stride_;
    }
  }

  Status CutPixel(uint8_t* buffer, uint64_t a, uint64_t b, uint64_t pixel, int* err) const {
    uint8_t whole[4];
    const Status status = ReadExactly(pixel, whole, static_cast<size_t>(pixel_), err);
    if (status != Status::kOk) return status;
    transform_.Apply(whole, whole, 1, 1, static_cast<int32_t>(pixel_));
    for (uint64_t i = 0; i < pixel_; ++i) {
      if (pixel + i >= a && pixel + i < b) buffer[pixel + i - a] = whole[i];
    }
    return Status::kOk;
  }

  ByteSource* in_;
  const PixelTransform& transform_;
  int32_t width_;
  uint64_t stride_, pixel_, rowBytes_;
  uint64_t begin_, end_;
  uint64_t partBytes_;
  uint64_t firstCut_;  // the first multiple of partBytes_ after begin_
  StopFlag stop_;
};

// Moves the input's first outputBytes bytes to the sink in file order,
// through the writer's buffers, each handed over once full. Each part of
// the file is read into the buffer where it will be written from and
// transformed there, so every byte is copied once on the way in and once
// on the way out, as a file copy does.
class Pump {
 public:
  Pump(ByteSource* in, StreamWriter* out, const uint8_t* head, size_t headSize, StopFlag stop,
       int* err)
      : in_(in),
        out_(out),
        head_(head),
        headSize_(headSize),
        buffer_(out->Buffer()),
        capacity_(out->Capacity()),
        stop_(stop),
        err_(err) {}

  Status Run(const BMPLayout& layout) {
    const uint64_t offBits = layout.pixelOffset;
    Status status = Status::kOk;
    auto step = [&status](Status s) { return (status = s) == Status::kOk; };
    if (BMPOutputLengthKnown(layout) && BMPRewritesFileSize(layout, layout.outputBytes) &&
        !(step(CopyTo(kBfSizeOffset)) &&
          step(Patch32(static_cast<uint32_t>(layout.outputBytes))))) {
      return status;
    }
    if (BMPRewritesSizeImage(layout) &&
        !(step(CopyTo(kSizeImageOffset)) && step(Patch32(layout.pixelBytes)))) {
      return status;
    }
    if (layout.format == BMPPixelFormat::kIndexed &&
        !(step(CopyTo(layout.colourTableOffset)) &&
          step(Table(layout.colourCount, layout.colourEntryBytes)))) {
      return status;
    }
    if (!step(CopyTo(offBits))) return status;
    const uint64_t pixelEnd = offBits + layout.pixelBytes;
    bool ended = false;   // a stream that runs to the input's end has met it
    bool closed = false;  // a stream that ends itself has, and the output with it
    if ((layout.format == BMPPixelFormat::kRLE24 || layout.walkToEnd) &&
        !step(WalkStream(layout, pixelEnd, &ended, &closed))) {
      return status;
    }
    if (closed) return Flush();
    const PixelTransform transform(layout);
    if (HasPixelRows(layout) && !step(Pixels(layout, transform))) {
      return status;
    }
    if (layout.streamToEnd && !ended && !step(CopyThroughBuffer(pixelEnd, &ended))) return status;
    if (ended) {
      // Not a byte of the stream came: what a file of this length is
      // refused for before it is read.
      if (position_ == offBits) return Status::kCompressedSize;
      // What was to follow the stream (a profile) never came.
      if (layout.outputBytes > pixelEnd) return Status::kStreamEnded;
      return Flush();
    }
    if (!step(CopyTo(pixelEnd)) || !step(CopyTo(layout.outputBytes))) {
      return status;
    }
    return Flush();
  }

 private:
  // Reads exactly `count` bytes: first what is left of the head, which was
  // read before anything else, then from the source. With `got`, the input
  // may end first: *got is then how many there were.
  Status Fill(uint8_t* at, size_t count, size_t* got = nullptr) {
    const size_t wanted = count;
    if (headUsed_ < headSize_) {
      const size_t n = count < headSize_ - headUsed_ ? count : headSize_ - headUsed_;
      std::memcpy(at, head_ + headUsed_, n);
      headUsed_ += n;
      at += n;
      count -= n;
    }
    while (count > 0) {
      size_t n = 0;
      if (!in_->Read(at, count, &n, err_)) return Status::kReadError;
      if (n == 0 && got) break;
      if (n == 0) {  // the stream ended early (or a file shrank since it was measured)
        *err_ = 0;
        return in_->Size() == kUnknownSize ? Status::kStreamEnded : Status::kTruncated;
      }
      at += n;
      count -= n;
    }
    if (got) *got = wanted - count;
    return Status::kOk;
  }

  // Hands the buffer over but for its last `keep` bytes (a few), which
  // start the next one.
  Status Flush(size_t keep = 0) {
    if (stop_.IsSet()) return Status::kStopped;
    uint8_t tail[kMinStreamChunk / 2];
    std::memcpy(tail, buffer_ + used_ - keep, keep);
    const Status status = out_->Submit(used_ - keep);
    buffer_ = out_->Buffer();
    std::memcpy(buffer_, tail, keep);
    used_ = keep;
    return status;
  }

  // Room for `count` more bytes in the buffer (count <= capacity_).
  Status Reserve(size_t count) { return capacity_ - used_ < count ? Flush() : Status::kOk; }

  // Reads `count` bytes into the buffer, where they are kept for output;
  // with `got`, as many as there are up to the input's end.
  Status Take(size_t count, uint8_t** at, size_t* got = nullptr) {
    Status status = Reserve(count);
    if (status != Status::kOk) return status;
    *at = buffer_ + used_;
    size_t taken = count;
    status = Fill(*at, count, got ? &taken : nullptr);
    if (status != Status::kOk) return status;
    used_ += taken;
    position_ += taken;
    if (got) *got = taken;
    return Status::kOk;
  }

  // Copies the input unchanged up to file offset `end`: a long stretch
  // (the indices of a large indexed picture) straight from file to file
  // where the system can, else through the buffer.
  Status CopyTo(uint64_t end) {
    if (directCopy_ && position_ < end && end - position_ >= kDirectCopyBytes &&
        headUsed_ == headSize_) {
      Status status = Flush();
      if (status != Status::kOk) return status;
      while (position_ < end) {
        const uint64_t left = end - position_;
        const uint64_t piece = left < kDirectCopyPiece ? left : kDirectCopyPiece;
        if (!out_->CopyFrom(in_, piece, &status, err_)) break;
        if (status == Status::kOk && stop_.IsSet()) status = Status::kStopped;
        if (status != Status::kOk) return status;
        position_ += piece;
      }
      if (position_ == end) return Status::kOk;
      directCopy_ = false;  // not between these two: never again
    }
    return CopyThroughBuffer(end);
  }

  // Takes as much of the input up to file offset `end` as the buffer has
  // room for: *wanted bytes, or with `mayEnd` fewer where the input ends
  // first (*got).
  Status TakeTowards(uint64_t end, bool mayEnd, uint8_t** at, size_t* wanted, size_t* got) {
    const uint64_t left = end - position_;
    const size_t room = capacity_ - used_;
    *wanted = left < room ? static_cast<size_t>(left) : room;
    *got = *wanted;
    return Take(*wanted, at, mayEnd ? got : nullptr);
  }

  // Copies the input unchanged up to file offset `end` through the buffer;
  // with `ended`, the input may end first, which sets *ended.
  Status CopyThroughBuffer(uint64_t end, bool* ended = nullptr) {
    while (position_ < end) {
      if (used_ == capacity_) {
        Status status = Flush();
        if (status != Status::kOk) return status;
      }
      uint8_t* at = nullptr;
      size_t n = 0, got = 0;
      Status status = TakeTowards(end, ended != nullptr, &at, &n, &got);
      if (status != Status::kOk) return status;
      if (got < n) {
        *ended = true;
        return Status::kOk;
      }
    }
    return Status::kOk;
  }

  // Takes the next 4 bytes, a header field, as `value`.
  Status Patch32(uint32_t value) {
    uint8_t* field = nullptr;
    Status status = Take(4, &field);
    if (status == Status::kOk) BMPPut32(field, value);
    return status;
  }

  // The colour table, a few entries at a time where the buffer is small.
  Status Table(uint32_t count, uint32_t entryBytes) {
    while (count > 0) {
      if (capacity_ - used_ < entryBytes) {
        Status status = Flush();
        if (status != Status::kOk) return status;
      }
      const size_t room = (capacity_ - used_) / entryBytes;
      const uint32_t n = count < room ? count : static_cast<uint32_t>(room);
      uint8_t* at = nullptr;
      Status status = Take(size_t{n} * entryBytes, &at);
      if (status != Status::kOk) return status;
      CharcoalColourTable(at, n, entryBytes);
      count -= n;
    }
    return Status::kOk;
  }

  // An RLE stream ending at file offset `end` (or before, at the input's
  // end, for a stream that runs to it: *ended then), walked in pieces as
  // large as the buffer allows: RLE24 always, for its colours, RLE8 and
  // RLE4 where the stream ends itself (walkToEnd), to find where. A triplet
  // cut by the buffer's end moves to the next buffer whole. A stream that
  // ends inside a record is refused: its last run or escape would reach
  // past the stated size (or the input ended inside the picture). One that
  // ends itself, with nothing kept after it, takes the output's end with
  // it (*closed). One that opens as a JPEG or PNG, where the header may be
  // Windows's, is refused before a byte of it is walked.
  Status WalkStream(const BMPLayout& layout, uint64_t end, bool* ended, bool* closed) {
    RleWalker walker(layout.stream);
    const bool closes = layout.walkToEnd && layout.outputBytes == end;
    size_t pending = 0;  // bytes at the buffer's end that start a triplet
    bool first = true;
    while (position_ < end && !walker.Done()) {
      // The signature is looked at in one piece.
      if (used_ == capacity_ || (first && capacity_ - used_ < kEmbeddedSignatureBytes)) {
        Status status = Flush(pending);
        if (status != Status::kOk) return status;
      }
      uint8_t* at = nullptr;
      size_t n = 0, got = 0;
      Status status = TakeTowards(end, layout.streamToEnd, &at, &n, &got);
      if (status != Status::kOk) return status;
      if (first && layout.mayBeEmbeddedImage &&
          BMPStreamIsEmbeddedImage(at, std::min(got, kEmbeddedSignatureBytes))) {
        return Status::kCompression;
      }
      first = false;
      pending = walker.Walk(at - pending, at + got);
      if (walker.Done() && closes) {
        // What was read past the record is not the picture's.
        used_ -= walker.PastEnd();
        position_ -= walker.PastEnd();
        *closed = true;
        return Status::kOk;
      }
      if (got < n) {
        *ended = true;
        return walker.MayStop() ? Status::kOk : Status::kStreamEnded;
      }
    }
    if (!walker.MayStop()) return Status::kCompressedRun;
    return layout.streamToEnd ? CopyThroughBuffer(end, ended) : CopyTo(end);
  }

  // Whole rows where they fit the buffer; else each row in pieces of whole
  // pixels, then its padding.
  Status Pixels(const BMPLayout& layout, const PixelTransform& transform) {
    const size_t stride = static_cast<size_t>(layout.rowStride);
    const size_t pixel = static_cast<size_t>(transform.BytesPerPixel());
    const size_t rowPixelBytes = static_cast<size_t>(layout.width) * pixel;
    Status status = Status::kOk;
    if (stride <= capacity_) {
      const bool parallel = out_->Parallel();  // made so only where the source ReadsAt
      for (int32_t row = 0; row < layout.height;) {
        // Once the head is used up, the rest of the rows can be read,
        // transformed and written at their offsets, by several threads;
        // until then, as few rows as use it up.
        const bool inParts = parallel &&
                             uint64_t(layout.height - row) * stride >= 2 * uint64_t{capacity_};
        if (inParts && headUsed_ == headSize_) {
          return ParallelRows(layout, transform, layout.height - row);
        }
        if (capacity_ - used_ < stride && (status = Flush()) != Status::kOk) return status;
        size_t room = (capacity_ - used_) / stride;
        if (inParts) room = std::min(room, (headSize_ - headUsed_ + stride - 1) / stride);
        const int32_t left = layout.height - row;
        const int32_t n = room < static_cast<size_t>(left) ? static_cast<int32_t>(room) : left;
        uint8_t* at = nullptr;
        if ((status = Take(static_cast<size_t>(n) * stride, &at)) != Status::kOk) return status;
        transform.Apply(at, at, layout.width, n, layout.rowStride);
        row += n;
      }
      return Status::kOk;
    }
    for (int32_t row = 0; row < layout.height; ++row) {
      for (size_t done = 0; done < rowPixelBytes;) {
        if (capacity_ - used_ < pixel && (status = Flush()) != Status::kOk) return status;
        const size_t room = (capacity_ - used_) / pixel * pixel;
        const size_t left = rowPixelBytes - done;
        const size_t n = room < left ? room : left;
        uint8_t* at = nullptr;
        if ((status = Take(n, &at)) != Status::kOk) return status;
        transform.Apply(at, at, static_cast<int32_t>(n / pixel), 1, static_cast<int32_t>(n));
        done += n;
      }
      if ((status = CopyTo(position_ + (stride - rowPixelBytes))) != Status::kOk) return status;
    }
    return Status::kOk;
  }

  // The last `rows` rows, in parts of at most a buffer each, read,
  // transformed and written at their offsets on whichever thread takes
  // them; then Read and Write go on after them.
  Status ParallelRows(const BMPLayout& layout, const PixelTransform& transform, int32_t rows) {
    Status status = Flush();
    if (status != Status::kOk) return status;
    const uint64_t end = position_ + uint64_t(rows) * static_cast<uint64_t>(layout.rowStride);
    const PixelParts parts(in_, transform, layout, position_, end, capacity_, stop_);
    if ((status = out_->WriteInParallel(parts.Count(), parts, end, err_)) != Status::kOk) {
      return status;
    }
    position_ = end;
    if (!in_->Seek(position_, err_)) return Status::kReadError;
    return Status::kOk;
  }

  ByteSource* in_;
  StreamWriter* out_;
  const uint8_t* head_;
  size_t headSize_;
  size_t headUsed_ = 0;
  uint8_t* buffer_;  // the writer's buffer being filled
  size_t capacity_;
  size_t used_ = 0;        // bytes in the buffer waiting to be written
  uint64_t position_ = 0;  // the input offset of the next byte to read
  bool directCopy_ = true;
  StopFlag stop_;
  int* err_;
};

// Reads the head: the first kMaxHeadBytes bytes, or the whole stream when
// it is shorter. *size becomes the stream's length where the head reaches
// its end.
Status ReadHead(ByteSource* in, uint8_t* head, size_t* headSize, uint64_t* size, int* err) {
  const size_t want = *size < kMaxHeadBytes ? static_cast<size_t>(*size) : kMaxHeadBytes;
  size_t have = 0;
  while (have < want) {
    size_t got = 0;
    if (!in->Read(head + have, want - have, &got, err)) return Status::kReadError;
    if (got == 0) break;
    have += got;
  }
  *headSize = have;
  if (have < want) {
    if (*size != kUnknownSize) return Status::kTruncated;  // it shrank since it was measured
    *size = have;
  }
  return Status::kOk;
}

// Finds where a stream that ends itself ends, walking it before anything
// is written, so that the header can tell the output's length: in the head
// where it lies wholly there, else at offsets, after which Read goes on
// after the head. Refuses what the walk in the pump would, in the order it
// would.
Status FindStreamEnd(ByteSource* in, size_t chunkBytes, const uint8_t* head, size_t headSize,
                     StopFlag stop, BMPLayout* layout, int* err) {
  const uint64_t begin = layout->pixelOffset;
  const uint64_t end = begin + layout->pixelBytes;
  if (end <= headSize) return WalkWholeStream(head + begin, layout);
  size_t capacity = chunkBytes < kMinStreamChunk ? kMinStreamChunk : chunkBytes;
  if (end - begin < capacity) capacity = static_cast<size_t>(end - begin);
  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[capacity]);
  if (!buffer) {
    *err = ENOMEM;
    return Status::kOutOfMemory;
  }
  RleWalker walker(layout->stream);
  for (uint64_t at = begin; at < end;) {
    if (stop.IsSet()) return Status::kStopped;
    const size_t n = end - at < capacity ? static_cast<size_t>(end - at) : capacity;
    for (size_t have = 0; have < n;) {
      size_t got = 0;
      if (!in->ReadAt(at + have, buffer.get() + have, n - have, &got, err)) {
        return Status::kReadError;
      }
      if (got == 0) {  // the file shrank since it was measured
        *err = 0;
        return Status::kTruncated;
      }
      have += got;
    }
    if (at == begin && layout->mayBeEmbeddedImage &&
        BMPStreamIsEmbeddedImage(buffer.get(), std::min(n, kEmbeddedSignatureBytes))) {
      return Status::kCompression;
    }
    const size_t pending = walker.Scan(buffer.get(), buffer.get() + n);
    if (walker.Done()) {
      BMPEndStreamAt(layout, static_cast<uint32_t>(at + n - walker.PastEnd() - begin));
      break;
    }
    // A triplet cut by the piece's end is read again with the next piece.
    at = at + n == end ? end : at + n - pending;
  }
  if (!walker.MayStop()) return Status::kCompressedRun;
  if (layout->walkToEnd) BMPEndStreamAt(layout, layout->pixelBytes);  // no end record: the whole
  return in->Seek(headSize, err) ? Status::kOk : Status::kReadError;
}

}  // namespace

Status CharcoalStream(ByteSource* in, ByteSink* out, const CallOptions& options, int* osError,
                      BMPLayout* layoutOut) {
  int ignored = 0;
  int& err = osError ? *osError : ignored;
  err = 0;

  uint8_t head[kMaxHeadBytes];
  size_t headSize = 0;
  uint64_t size = in->Size();
  Status status = ReadHead(in, head, &headSize, &size, &err);
  if (status != Status::kOk && options.stop.IsSet()) {
    err = 0;
    return Status::kStopped;
  }
  if (status != Status::kOk) return status;
  BMPLayout layout;
  status = BMPParseHeaders(head, headSize, size, &layout);
  // A stream whose headers promise more than it held ended early: said
  // as such, since it has no length of its own to be shorter than.
  if (status == Status::kTruncated && in->Size() == kUnknownSize) status = Status::kStreamEnded;
  if (status == Status::kOk && layout.walkToEnd && !layout.streamToEnd &&
      (in->ReadsAt() || uint64_t{layout.pixelOffset} + layout.pixelBytes <= headSize)) {
    status = FindStreamEnd(in, options.chunkBytes, head, headSize, options.stop, &layout, &err);
  }
  if (status != Status::kOk) return status;
  if (layoutOut) *layoutOut = layout;

  // Never larger than the file needs, so that small files stay cheap.
  size_t capacity = options.chunkBytes < kMinStreamChunk ? kMinStreamChunk : options.chunkBytes;
  if (layout.outputBytes < capacity) capacity = static_cast<size_t>(layout.outputBytes);
  // Several threads pay for a large picture where both ends take parts at
  // offsets; otherwise a writer thread pays where the writes take long
  // enough to hide behind.
  unsigned threads = ThreadsFor(ThreadWork::kFileParts, layout.outputBytes, options.threads);
  if (!HasPixelRows(layout) || !in->ReadsAt() || !out->WritesAt()) threads = 1;
  const bool threaded = threads == 1 && (options.writerThread == WriterThread::kAlways ||
                                         (options.writerThread == WriterThread::kForLargeFiles &&
                                          layout.outputBytes >= kWriterThreadBytes));
  StreamWriter writer(out, capacity, threaded, threads);
  status = writer.Start();
  if (status != Status::kOk) {
    err = ENOMEM;
    return status;
  }

  if (options.stop.IsSet()) return Status::kStopped;
  status = out->Open(BMPOutputLengthKnown(layout) ? layout.outputBytes : kUnknownSize, &err);
  if (status != Status::kOk) return status;
  status = Pump(in, &writer, head, headSize, options.stop, &err).Run(layout);
  int writeErr = 0;
  const Status written = writer.Finish(status != Status::kOk, &writeErr);
  if (written != Status::kOk && (status == Status::kOk || status == Status::kWriteError)) {
    status = written;
    err = writeErr;
  }
  // Whatever failed once a stop was asked for (a read or write cut short
  // by the signal) is the stop; so is a stop that comes before the commit,
  // after which the output is whole.
  if (options.stop.IsSet()) {
    status = Status::kStopped;
    err = 0;
  }
  if (status != Status::kOk) {
    out->Discard();
    return status;
  }
  in->Release();
  return out->Commit(&err);
}

}  // namespace zelvane
