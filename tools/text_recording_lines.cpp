/*
 * Collects what the reading core tells of a text recording into plain structs that own copies of
 * the names and the path. The path overload opens a handle and passes it to the handle overload,
 * which takes the header's numbers, then the lines, then the shortfall of the channel list. A scan
 * runs just when the handle does not hold the lines of the file as it is now. A failed check of
 * that state leads to a scan; a failure of the other core calls made here gives nothing rather
 * than a half-filled result.
 */
#include "text_recording_lines.h"

#include <recread.h>
#include "tools/channel_names.h"
#include "tools/core_handles.h"

std::optional<TextRecordingLines> scanTextRecording(const std::string& headerPath, const std::string* typedList) {
    TextHandle text;
    if (recread_text_open(headerPath.c_str(), &text.handle) != RECREAD_OK) return std::nullopt;
    return scanTextRecording(text.handle, typedList);
}

namespace {

// Whether the handle holds the lines of its data file as the file is now, so
// that a scan would find them again.
bool holdsCurrentLines(recread_text* handle) {
    recread_file_state seen{};
    int changed = 1;
    if (recread_text_file_state(handle, &seen, nullptr, &changed) != RECREAD_OK || changed != 0) return false;
    // A state of all zeros stands for no file seen, so one field must differ from zero even when
    // changed is 0.
    const recread_file_state none{};
    return seen.size != none.size || seen.modified_ns != none.modified_ns || seen.device != none.device ||
           seen.inode != none.inode;
}

// The shortfall of a read of list (null: every channel) after the scan of found.
bool readShortfall(recread_text* handle, const char* list, TextShortfall& shortfall) {
    recread_text_shortfall facts{};
    // A false return can leave shortfall partly filled; the caller then drops the whole result.
    if (recread_text_shortfall_get(handle, list, &facts) != RECREAD_OK) return false;
    shortfall.lines = facts.lines;
    shortfall.cells = facts.cells;
    shortfall.zeroCells = facts.zero_cells;
    for (std::int64_t i = 0; i < facts.short_lines; ++i) {
        recread_text_short_line line{};
        if (recread_text_short_line_get(handle, i, &line) != RECREAD_OK) return false;
        shortfall.shortLines.push_back({line.line, std::string(line.name, line.name_length), line.values, line.column});
    }
    for (std::int64_t i = 0; i < facts.unknown_names; ++i) {
        std::int64_t column = 0;
        if (recread_text_unknown_name_get(handle, i, &column) != RECREAD_OK) return false;
        shortfall.unknownColumns.push_back(column);
    }
    return true;
}

}  // namespace

std::optional<TextRecordingLines> scanTextRecording(recread_text* handle, const std::string* typedList) {
    recread_text_info info{};
    if (recread_text_info_get(handle, &info) != RECREAD_OK) return std::nullopt;
    if (!holdsCurrentLines(handle) && recread_text_scan(handle, nullptr, nullptr) != RECREAD_OK) return std::nullopt;
    TextRecordingLines found;
    found.channels = info.channels;
    found.dataPoints = info.data_points;
    found.dataPath = info.data_path != nullptr ? info.data_path : "";
    std::int64_t count = recread_text_line_count(handle);
    found.lines.reserve(static_cast<std::size_t>(count));
    for (std::int64_t i = 0; i < count; ++i) {
        recread_text_line line{};
        if (recread_text_line_get(handle, i, &line) != RECREAD_OK) return std::nullopt;
        TextLine kept;
        kept.number = line.number;
        // A null name marks a line without one and must not reach assign.
        kept.named = line.name != nullptr;
        if (kept.named) kept.name.assign(line.name, line.name_length);
        kept.values = line.values;
        found.lines.push_back(std::move(kept));
    }
    if (typedList != nullptr) found.typedNames = channelListNames(handle, *typedList);
    // channelListForData is given found, so the lines and typedNames must be filled before this.
    const std::string list = typedList != nullptr ? channelListForData(*typedList, found) : "";
    // Null asks for every channel, so it is passed only when no list was typed; an empty list
    // still goes as a string.
    if (!readShortfall(handle, typedList != nullptr ? list.c_str() : nullptr, found.shortfall)) return std::nullopt;
    return found;
}
