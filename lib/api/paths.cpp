/*
 * Turns the caller's path strings into names the file layer can open, or into a fault that travels
 * in their place. A path is borrowed where its encoding already fits the platform; otherwise it is
 * measured, allocated and converted into a buffer the result owns. No converter returns a status
 * to the file calls: a null path, a failed conversion or a failed allocation becomes a fault
 * inside the result, which CharcoalFile receives with the paths.
 */
#include "lib/api/paths.h"

#include <cerrno>
#include <cstring>
#include <new>

#include "platform/narrow.h"
#include "platform/utf.h"

namespace zelvane {
namespace {

ConvertedPath Fault(Status status, int err = 0) {
  ConvertedPath converted;
  converted.path.fault = status;
  converted.path.err = err;
  return converted;
}

ConvertedPath Missing(bool input) {
  return Fault(input ? Status::kInputPathMissing : Status::kOutputPathMissing);
}
ConvertedPath NotRepresentable(bool input) {
  return Fault(input ? Status::kInputPathEncoding : Status::kOutputPathEncoding);
}
// Out of memory is the open failure it causes.
ConvertedPath NoMemory(bool input) {
  return Fault(input ? Status::kInputOpen : Status::kOutputOpen, ENOMEM);
}

// The name is read from `owned` after the move, since the parameter is null by then. Moving the
// result later leaves the array where it is, so `path.name` stays valid as long as `owned` lives.
ConvertedPath Owning(std::unique_ptr<platform::PathChar[]> name) {
  ConvertedPath converted;
  converted.owned = std::move(name);
  converted.path.name = converted.owned.get();
  return converted;
}

#if defined(_WIN32)
// The casts between the two character types below rely on this.
static_assert(sizeof(platform::PathChar) == sizeof(ZvWideChar), "the file layer takes UTF-16");

// Nothing is copied: the caller's string must outlast every use of the result.
ConvertedPath Borrowing(const ZvWideChar* path) {
  ConvertedPath converted;
  converted.path.name = reinterpret_cast<const platform::PathChar*>(path);
  return converted;
}

// A NUL-terminated UTF-16 name made by `convert` into `units` units.
template <typename Convert>
ConvertedPath Wide(size_t units, bool input, const Convert& convert) {
  // Even an empty name needs one unit for its NUL, so a length of 0 can only mean failure.
  if (units == 0) return NotRepresentable(input);
  std::unique_ptr<platform::PathChar[]> name(new (std::nothrow) platform::PathChar[units]);
  if (!name) return NoMemory(input);
  if (!convert(reinterpret_cast<ZvWideChar*>(name.get()), units)) return NotRepresentable(input);
  return Owning(std::move(name));
}
#else
ConvertedPath Borrowing(const char* path) {
  ConvertedPath converted;
  converted.path.name = path;
  return converted;
}
#endif

}  // namespace

PathConversion WidePathToNarrow(const ZvWideChar* wide, std::unique_ptr<char[]>* narrow) {
  // Cleared first, so that every failure leaves the caller with null rather than an earlier name.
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

ConvertedPath PathThroughNarrow(const ZvWideChar* path, bool input) {
  std::unique_ptr<char[]> narrow;
  switch (WidePathToNarrow(path, &narrow)) {
    case PathConversion::kNull: return Missing(input);
    case PathConversion::kNotRepresentable: return NotRepresentable(input);
    case PathConversion::kOutOfMemory: return NoMemory(input);
    case PathConversion::kOk: break;
  }
#if defined(_WIN32)
  // The name the narrow one stands for, as the system's A functions would
  // take it: with an exact conversion, the caller's own.
  const char* name = narrow.get();
  // `name` points into `narrow`, which lives until this function returns; the result holds a
  // separate wide copy.
  return Wide(platform::WideLength(name), input, [name](ZvWideChar* out, size_t units) {
    return platform::NarrowToWide(name, out, units);
  });
#else
  return Owning(std::move(narrow));
#endif
}

ConvertedPath PathFromChars(const char* path, bool input) {
  if (!path) return Missing(input);
#if defined(_WIN32)
  return Wide(platform::Utf16Length(path), input, [path](ZvWideChar* out, size_t units) {
    return platform::Utf8ToUtf16(path, out, units);
  });
#else
  return Borrowing(path);
#endif
}

ConvertedPath PathFromWide(const ZvWideChar* path, bool input) {
  if (!path) return Missing(input);
#if defined(_WIN32)
  return Borrowing(path);
#else
  // UTF-8 is the narrow encoding here: BMPCharcoal's own conversion.
  return PathThroughNarrow(path, input);
#endif
}

Status CharcoalWideFile(const ZvWideChar* inputPath, const ZvWideChar* outputPath, int* osError,
                        const CallOptions& options) {
  // Both paths are converted before either fault is looked at, and both locals must live until
  // CharcoalFile returns, because they own the names it is given.
  const ConvertedPath input = PathThroughNarrow(inputPath, true);
  const ConvertedPath output = PathThroughNarrow(outputPath, false);
  return CharcoalFile(input.path, output.path, options, osError);
}

}  // namespace zelvane
