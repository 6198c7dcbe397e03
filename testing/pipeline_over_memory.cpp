/*
 * Runs CharcoalStream between a source that reads the caller's bytes and a sink that fills the
 * caller's vector. Sequential calls advance a position kept in each object, while calls at an
 * offset leave it alone. The sink's Open must come before writes, since it gives the vector its
 * full length. A nonzero shortReads makes the source return less than was asked.
 */
#include "testing/pipeline_over_memory.h"

#include <cerrno>
#include <cstring>
#include <exception>
#include <vector>

#include "lib/pipeline/charcoal_stream.h"

namespace zelvane {
namespace {

// A source over bytes in memory.
class MemorySource : public ByteSource {
 public:
  MemorySource(const uint8_t* data, size_t size, uint32_t shortReads)
      : data_(data), size_(size), state_(shortReads) {}

  bool Read(uint8_t* buffer, size_t count, size_t* got, int*) override {
    size_t n = size_ - at_ < count ? size_ - at_ : count;
    // Zero turns short reads off, and xorshift never reaches zero from a nonzero seed, so they
    // stay on once started.
    if (state_ != 0 && n > 1) {
      // xorshift32: lengths from 1 to n, short ones most often.
      state_ ^= state_ << 13;
      state_ ^= state_ >> 17;
      state_ ^= state_ << 5;
      // The limit runs from 1 to 2048. With n = 100 and a limit of 8, the read gives 1 to 8 bytes,
      // never 0 while bytes remain.
      const size_t limit = size_t{1} << (state_ % 12);
      n = 1 + (state_ >> 4) % (n < limit ? n : limit);
    }
    if (n > 0) std::memcpy(buffer, data_ + at_, n);
    at_ += n;
    *got = n;
    return true;
  }
  uint64_t Size() const override { return size_; }
  bool ReadsAt() const override { return true; }
  bool ReadAt(uint64_t offset, uint8_t* buffer, size_t count, size_t* got, int*) override {
    // Comparing before subtracting keeps an offset past the end from wrapping; such a read
    // succeeds with 0 bytes.
    size_t n = offset >= size_ ? 0 : size_ - static_cast<size_t>(offset);
    if (count < n) n = count;
    if (state_ != 0 && n > 1) {
      // Cut short too, by a length drawn from the offset alone, since
      // reads at offsets come from several threads at once.
      uint32_t x = static_cast<uint32_t>(offset) * 2654435761u ^ state_;
      x ^= x >> 15;
      x *= 2246822519u;
      x ^= x >> 13;
      // state_ is read but not advanced here, so concurrent reads do not disturb one another.
      n = 1 + x % n;
    }
    if (n > 0) std::memcpy(buffer, data_ + offset, n);
    *got = n;
    return true;
  }
  bool Seek(uint64_t offset, int*) override {
    // Clamped so that size_ - at_ in Read cannot wrap.
    at_ = offset < size_ ? static_cast<size_t>(offset) : size_;
    return true;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
  uint32_t state_;
};

class MemorySink : public ByteSink {
 public:
  explicit MemorySink(std::vector<uint8_t>* bytes) : bytes_(bytes) {}

  Status Open(uint64_t outputBytes, int* err) override {
    // The output is a prefix of the input, which is in memory already.
    try {
      bytes_->assign(static_cast<size_t>(outputBytes), 0);
    } catch (const std::exception&) {
      bytes_->clear();
      *err = ENOMEM;
      return Status::kOutOfMemory;
    }
    at_ = 0;
    return Status::kOk;
  }
  bool Write(const uint8_t* data, size_t count, int* err) override {
    if (!WriteAt(at_, data, count, err)) return false;
    at_ += count;
    return true;
  }
  bool WritesAt() const override { return true; }
  bool WriteAt(uint64_t offset, const uint8_t* data, size_t count, int* err) override {
    // Subtracting instead of adding avoids overflow: in 10 bytes, offset 8 leaves 2, so a count of
    // 3 is refused.
    if (offset > bytes_->size() || count > bytes_->size() - offset) {
      *err = EFBIG;  // never: the pipeline writes the length it opened with
      return false;
    }
    if (count > 0) std::memcpy(bytes_->data() + offset, data, count);
    return true;
  }
  bool Seek(uint64_t offset, int*) override {
    // Not clamped, as WriteAt checks the range on the next write.
    at_ = static_cast<size_t>(offset);
    return true;
  }
  Status Commit(int*) override { return Status::kOk; }
  void Discard() override { bytes_->clear(); }

 private:
  std::vector<uint8_t>* bytes_;
  size_t at_ = 0;
};

}  // namespace

Status PipelineOverMemory(const uint8_t* data, size_t size, std::vector<uint8_t>* output,
                          BMPLayout* layout, CallOptions options) {
  MemorySource source(data, size, options.shortReads);
  MemorySink sink(output);
  Status status = CharcoalStream(&source, &sink, options, nullptr, layout);
  // Whatever the sink still holds after a failure is dropped, so callers never see partial output.
  if (status != Status::kOk) output->clear();
  return status;
}

}  // namespace zelvane
