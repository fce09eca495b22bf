/*
 * Turns a recread_error into the one-line text shown to the user. The status picks the wording,
 * and the path, key, channel, value and system error fill it in; statuses without a wording of
 * their own fall back on the library's description. The two predicates at the end classify the
 * same statuses for callers, so a status added to the switch may need a place in them too.
 */
#include "failure_text.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include "host_boundary/binary_messages.h"
#include "legacy_text.h"
#include "tools/terminal_text.h"

namespace {

// The file concerned as a message shows it.
std::string pathOf(const recread_error& error) { return error.path != nullptr ? pathText(error.path) : ""; }

// A system error of 0 means there is no reason to give, and the text stays without a colon.
std::string withReason(std::string text, int systemError) {
    if (systemError != 0) text += std::string(": ") + std::strerror(systemError);
    return text;
}

// Asks twice: the first call, without a buffer, only yields the length, and the second fills a
// buffer one larger for the closing NUL.
std::string described(const recread_error& error) {
    std::vector<char> text(recread_describe_error(&error, nullptr, 0) + 1);
    recread_describe_error(&error, text.data(), text.size());
    return text.data();
}

}  // namespace

std::string failureText(const recread_error& error) {
    const int channel = error.channel;
    switch (error.status) {
        case RECREAD_E_OPEN:
            return withReason("cannot open " + pathOf(error), error.system_error);
        case RECREAD_E_NOT_REGULAR:
            // The system has no reason of its own for a FIFO, device or socket.
            return "cannot open " + pathOf(error) + ": " +
                   (error.system_error == EISDIR ? std::strerror(EISDIR) : "not a regular file");
        case RECREAD_E_READ:
            return withReason("cannot read " + pathOf(error), error.system_error);
        case RECREAD_E_HEADER_TRUNCATED:
            return messageLine(binrec_messages::headerTruncated);
        case RECREAD_E_TABLE_TRUNCATED:
            // What value holds depends on the status: here it goes into the truncated-table
            // message, below it is the width code.
            return messageLine(binrec_messages::tableTruncated, static_cast<int>(error.value));
        case RECREAD_E_WIDTH_CODE:
            return messageLine(binrec_messages::unsupportedWidthCode, channel, static_cast<int>(error.value));
        case RECREAD_E_SCAN_DIVIDER:
            return messageLine(binrec_messages::scanDividerZero, channel);
        case RECREAD_E_BLOCK_UNREADABLE:
            // With a system error the message that has room for a reason is chosen; without one,
            // strerror(0) would add a misleading text.
            return error.system_error != 0
                         ? messageLine(binrec_messages::blockUnreadableBecause, channel, std::strerror(error.system_error))
                         : messageLine(binrec_messages::blockUnreadable, channel);
        // These four differ only in the key they name. For rec.hdr without a key set, the text
        // reads "rec.hdr: the header has no valid key".
        case RECREAD_E_NO_DATA_FILE:
        case RECREAD_E_SAMPLING_INTERVAL:
        case RECREAD_E_DATA_POINTS:
        case RECREAD_E_NUMBER_OF_CHANNELS:
            return pathOf(error) + ": the header has no valid " + (error.key != nullptr ? error.key : "key");
        default:
            return described(error);
    }
}

// The statuses listed are those for which failureText puts the path into its text; keep the two in
// step, or a file is named twice or not at all. Without a path there is no name to show, whatever
// the status.
bool failureNamesItsFile(const recread_error& error) {
    if (error.path == nullptr) return false;
    switch (error.status) {
        case RECREAD_E_OPEN:
        case RECREAD_E_NOT_REGULAR:
        case RECREAD_E_READ:
        case RECREAD_E_NO_DATA_FILE:
        case RECREAD_E_SAMPLING_INTERVAL:
        case RECREAD_E_DATA_POINTS:
        case RECREAD_E_NUMBER_OF_CHANNELS:
            return true;
        default:
            return false;
    }
}

// A truncated header and an unreadable block are not among these.
bool isBinaryTableFailure(int status) {
    return status == RECREAD_E_TABLE_TRUNCATED || status == RECREAD_E_WIDTH_CODE || status == RECREAD_E_SCAN_DIVIDER;
}
