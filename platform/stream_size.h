// The length of a stream that has none to measure ahead, such as a pipe:
// one value for the file layer, the header parser and the pipeline alike.
#ifndef ZELVANE_PLATFORM_STREAM_SIZE_H
#define ZELVANE_PLATFORM_STREAM_SIZE_H

#include <cstdint>

namespace zelvane {

constexpr uint64_t kUnknownSize = UINT64_MAX;

}  // namespace zelvane

#endif
