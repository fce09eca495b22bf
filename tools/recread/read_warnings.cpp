/*
 * Gathers what a finished read left untold as a list of warnings, prints that list or joins its
 * details into one reason. The text warnings rest on one set of scanned lines, which a caller
 * hands in when it has them and which is scanned here when it does not. The channel list is
 * prepared before the read, from a scan of its own.
 */
#include "read_warnings.h"

#include "tools/channel_names.h"
#include "checked_output.h"
#include "tools/terminal_text.h"
#include "tools/text_recording_lines.h"

std::vector<RecordingWarning> binaryReadWarnings(const std::string& path) {
    std::vector<RecordingWarning> found;
    if (std::optional<RecordingWarning> truncated = truncationWarning(path)) found.push_back(std::move(*truncated));
    return found;
}

std::vector<RecordingWarning> textReadWarnings(const std::string& headerPath, const std::string* typedList) {
    return textReadWarnings(headerPath, typedList, scanTextRecording(headerPath, typedList));
}

std::vector<RecordingWarning> textReadWarnings(const std::string& headerPath, const std::string* typedList,
                                               const std::optional<TextRecordingLines>& lines) {
    std::vector<RecordingWarning> found;
    if (!lines) return found;
    // Unknown names are told before short data. Elements of a braced list are const, so the loop
    // takes a copy, which can then be moved from.
    for (auto warning : {unknownChannelsWarning(headerPath, typedList, *lines),
                         shortDataWarning(headerPath, typedList, *lines)}) {
        if (warning) found.push_back(std::move(*warning));
    }
    return found;
}

std::string channelListToRead(const std::string& headerPath, const std::string& typedList) {
    if (!hasNonAsciiName(typedList)) return typedList;
    std::optional<TextRecordingLines> lines = scanTextRecording(headerPath);
    return lines ? channelListForData(typedList, *lines) : typedList;
}

void printWarnings(const std::vector<RecordingWarning>& warnings) {
    for (const RecordingWarning& warning : warnings) {
        writeStandardError(forTerminal("recread: warning: " + warning.message) + "\n");
    }
}

std::string warningReason(const std::vector<RecordingWarning>& warnings) {
    std::string reason;
    // Details "a" and "b" give "a; b"; no warnings give an empty reason.
    for (const RecordingWarning& warning : warnings) reason += (reason.empty() ? "" : "; ") + warning.detail;
    return reason;
}
