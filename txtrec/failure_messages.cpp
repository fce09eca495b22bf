/*
 * Maps the status of a failed read to a fixed text or, for memory failures, a formatted one, and
 * stores it in the caller's FatalError, one message on every path.
 */
#include "failure_messages.h"

#include "host_boundary/text_messages.h"

void recordFailureMessage(const ReadFailure& failure, FatalError& fatal) noexcept {
    switch (failure.status) {
        case RECREAD_E_NO_DATA_FILE: setFatal(fatal, txtrec_messages::dataFileMissing); return;
        case RECREAD_E_SAMPLING_INTERVAL: setFatal(fatal, txtrec_messages::samplingIntervalMissing); return;
        case RECREAD_E_DATA_POINTS: setFatal(fatal, txtrec_messages::dataPointsMissing); return;
        case RECREAD_E_NUMBER_OF_CHANNELS: setFatal(fatal, txtrec_messages::channelCountMissing); return;
        case RECREAD_E_NO_MEMORY:
        case RECREAD_E_REFUSED:
            formatFatal(fatal, txtrec_messages::outOfMemory, failure.what != nullptr ? failure.what : "the read");
            return;
        // Only here does failure.file matter; any value but RECREAD_FILE_DATA gives the header
        // text.
        default:
            // A file that cannot be opened or read, whatever the reason.
            setFatal(fatal, failure.file == RECREAD_FILE_DATA ? txtrec_messages::dataFileUnreadable
                                                               : txtrec_messages::headerUnreadable);
            return;
    }
}
