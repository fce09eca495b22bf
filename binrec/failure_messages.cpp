/*
 * Maps the status of a reading failure to one message format and fills it from the failure's
 * channel and value, whose meaning depends on the status: a descriptor count for the table
 * messages, the width code for an unsupported width.
 */
#include "failure_messages.h"

#include <cstdio>

#include "host_boundary/binary_messages.h"

bool formatFailureMessage(const ReadFailure& failure, bool headerRead, char* text, std::size_t size) noexcept {
    const int channel = failure.channel;
    switch (failure.status) {
        case RECREAD_E_HEADER_TRUNCATED:
            std::snprintf(text, size, "%s", binrec_messages::headerTruncated);
            return true;
        case RECREAD_E_TABLE_TRUNCATED:
            std::snprintf(text, size, binrec_messages::tableTruncated, static_cast<int>(failure.value));
            return true;
        case RECREAD_E_READ:
            // The status does not tell which read failed, so headerRead decides; failure.value
            // serves as the descriptor count only once the header has been read.
            if (!headerRead) {
                std::snprintf(text, size, "%s", binrec_messages::headerTruncated);
            } else {
                std::snprintf(text, size, binrec_messages::tableTruncated, static_cast<int>(failure.value));
            }
            return true;
        case RECREAD_E_WIDTH_CODE:
            std::snprintf(text, size, binrec_messages::unsupportedWidthCode, channel, static_cast<int>(failure.value));
            return true;
        case RECREAD_E_SCAN_DIVIDER:
            std::snprintf(text, size, binrec_messages::scanDividerZero, channel);
            return true;
        case RECREAD_E_BLOCK_UNREADABLE:
            std::snprintf(text, size, binrec_messages::blockUnreadable, channel);
            return true;
        default: return false;
    }
}
