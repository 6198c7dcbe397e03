/*
 * Serves a status's reason, message and subject from its row in kStatusRows.
 */
#include "effect/status.h"

namespace zelvane {
namespace {

// Needs a declared enumerator, since its value is the index: kOk reads row 0.
const StatusRow& RowOf(Status status) { return kStatusRows[static_cast<size_t>(status)]; }

}  // namespace

const char* StatusText(Status status) { return RowOf(status).reason; }

const char* StatusMessage(Status status) { return RowOf(status).message; }

StatusSubject StatusSubjectOf(Status status) { return RowOf(status).subject; }

}  // namespace zelvane
