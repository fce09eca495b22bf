// Why a call of one of our readers failed, or gave no result, as the reading
// core tells it when asked after the call: the file concerned, the system's
// reason and an identifier of the failure's kind, so that a loop over many
// files says which one and why. The facts come from the core's status and
// detail record, never from the library's message.
#ifndef OCTAVE_READ_FAILURE_H
#define OCTAVE_READ_FAILURE_H

#include <optional>
#include <string>

#include "reader_identity.h"

struct ReadFailureAccount {
    std::string id;    // recread:fileNotFound, recread:notARegularFile, recread:wrongKind, recread:damaged, ...
    std::string text;  // UTF-8, naming the file
};

// The account of path (the reader's first argument) opened as reader opens
// it; for a text recording, its data file as well. Nothing when the core
// opens both: the call failed for another reason (memory, a save, an
// argument), which the library's message tells.
std::optional<ReadFailureAccount> readFailureAccount(ReaderKind reader, const std::string& path);

#endif
