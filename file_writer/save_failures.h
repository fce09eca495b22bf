// The failures of saves kept for their callers (standalone::saveFailures in
// save_failure.h), on the thread that saves, beside their console lines.
#ifndef FILE_WRITER_SAVE_FAILURES_H
#define FILE_WRITER_SAVE_FAILURES_H

#include "file_writer/save_failure.h"

namespace standalone::internal {

// Keeps failure for saveFailures (nothing when memory runs out: the console
// line and the save's status still tell it).
void keepSaveFailure(SaveFailure failure) noexcept;

}  // namespace standalone::internal

#endif
