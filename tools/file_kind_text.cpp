/*
 * Turns a reader's failure into a hint when the file proves to be of another kind. The status is
 * checked first, and only a failure caused by the content leads to the file being identified.
 */
#include "file_kind_text.h"

#include <recread.h>

#include "tools/terminal_text.h"

bool isContentFailure(TriedReader tried, int status) {
    // Both tests rely on the core numbering these status codes in unbroken ranges.
    if (tried == TriedReader::binary) return status >= RECREAD_E_HEADER_TRUNCATED && status <= RECREAD_E_SCAN_DIVIDER;
    return status >= RECREAD_E_NO_DATA_FILE && status <= RECREAD_E_NUMBER_OF_CHANNELS;
}

std::optional<std::string> otherKindText(const std::string& path, TriedReader tried, int status,
                                         const KindReaders& readers) {
    if (!isContentFailure(tried, status)) return std::nullopt;
    const std::string shown = pathText(path);
    switch (recread_identify(path.c_str())) {
        case RECREAD_KIND_TEXT_HEADER:
            // The hint would name the reader that has just failed, so the caller's own error
            // stands.
            if (tried == TriedReader::text) return std::nullopt;
            return shown + " is a text recording's header: use " + readers.text;
        case RECREAD_KIND_BINARY:
            if (tried == TriedReader::binary) return std::nullopt;
            return shown + " is a binary recording: use " + readers.binary;
        case RECREAD_KIND_TEXT_DATA:
            return shown + " is the data file of a text recording: open its header";
        default:
            return std::nullopt;
    }
}
