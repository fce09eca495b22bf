// The export's fatal message for a failure of the text reading code: the
// texts the reader has always raised, byte for byte.
#ifndef TXTREC_FAILURE_MESSAGES_H
#define TXTREC_FAILURE_MESSAGES_H

#include "core/read_failure.h"
#include "host_boundary/fatal_error.h"

void recordFailureMessage(const ReadFailure& failure, FatalError& fatal) noexcept;

#endif
