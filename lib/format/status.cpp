#include "lib/format/status.h"

namespace zelvane {
namespace {

// Needs a declared enumerator, since the index is not range-checked.
const StatusRow& RowOf(Status status) { return kStatusRows[static_cast<size_t>(status)]; }

}  // namespace

const char* StatusText(Status status) { return RowOf(status).reason; }

const char* StatusMessage(Status status) { return RowOf(status).message; }

int32_t StatusCode(Status status) { return RowOf(status).code; }

const StatusRow* StatusRowOfCode(int32_t code) {
  // Codes are distinct, so the first match is the only one.
  for (const StatusRow& row : kStatusRows) {
    if (row.code == code) return &row;
  }
  return nullptr;
}

}  // namespace zelvane
