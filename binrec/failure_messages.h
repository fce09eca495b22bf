// The fatal message that libbinrec's exports raise for a failure of the
// reading core (the texts of messages.h), and that recread shows for it.
#ifndef BINREC_FAILURE_MESSAGES_H
#define BINREC_FAILURE_MESSAGES_H

#include <cstddef>

#include "core/read_failure.h"

// Writes the message for failure to text (NUL-terminated, cut to size).
// headerRead: whether the recording's header had been read when it failed
// (a failed read of the header or of the table is named as its truncation).
// Returns false, writing nothing, for a failure that has no message of its
// own (a file that cannot be opened, memory, the caller's arguments).
bool formatFailureMessage(const ReadFailure& failure, bool headerRead, char* text, std::size_t size) noexcept;

#endif
