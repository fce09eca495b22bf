/*
 * Words the shortfalls of a recording as warnings for the callers to show. truncationWarning opens
 * the binary recording and reads its channel table itself, while the two text warnings only word a
 * TextRecordingLines that was scanned beforehand. That scan has to come from the same channel list
 * the caller passes, because its column numbers count from 1 into typedNames. Each of the three
 * gives nullopt when it has nothing to report, and otherwise builds its detail text and hands it
 * to warningAbout, which puts the path in front.
 */
#include "recording_warnings.h"

#include <cstdint>

#include "channel_names.h"
#include "core_handles.h"
#include <recread.h>
#include "tools/terminal_text.h"

namespace {

// Items past this many are counted, not listed.
constexpr std::size_t listedItems = 5;

// Seven items with what "short lines" give the first five separated by "; " and then "; and 2 more
// short lines". An empty list gives an empty text.
std::string joined(const std::vector<std::string>& items, const char* what) {
    std::string text;
    for (std::size_t i = 0; i < items.size() && i < listedItems; ++i) text += (i == 0 ? "" : "; ") + items[i];
    if (items.size() > listedItems)
        text += "; and " + std::to_string(items.size() - listedItems) + " more " + what;
    return text;
}

std::string quoted(const std::string& name) {
    // Parentheses, not braces: braces would make a text of two characters, the code 1 and the
    // quote.
    std::string text(1, '"');
    text += nameText(name, shownNameCharacters);
    text += '"';
    return text;
}

std::string values(std::int64_t count) { return std::to_string(count) + (count == 1 ? " value" : " values"); }

// The warning keeps the pointer id and not a copy, so id must outlive it; the callers here pass
// the constants of the header.
RecordingWarning warningAbout(const char* id, const std::string& path, std::string detail) {
    return RecordingWarning{id, pathText(path) + ": " + detail, detail};
}

// Collects up to three findings: too few lines, short lines, and zero cells at the end. With 4
// channels, 3 lines, DataPoints 100, 400 cells and 100 of them zero, the text is
// "(NumberOfChannels=4, DataPoints=100): 3 lines for 4 channels; the last 100 of the result's 400
// cells are zeros". An empty text means no finding, and shortDataWarning relies on that.
std::string sequentialShortage(const TextRecordingLines& recording) {
    const TextShortfall& shortfall = recording.shortfall;
    const std::int64_t channels = recording.channels;
    std::vector<std::string> shortLines;
    for (const TextShortLine& line : shortfall.shortLines)
        shortLines.push_back("line " + std::to_string(line.line) + " (" + nameText(line.name, shownNameCharacters) + ") holds " +
                             values(line.values));
    std::vector<std::string> parts;
    if (shortfall.lines < channels)
        parts.push_back(std::to_string(shortfall.lines) + (shortfall.lines == 1 ? " line" : " lines") + " for " +
                        std::to_string(channels) + " channels");
    if (!shortLines.empty()) parts.push_back(joined(shortLines, "short lines"));
    const std::string cells = std::to_string(shortfall.cells);
    if (shortfall.zeroCells == 1) parts.push_back("the last of the result's " + cells + " cells is zero");
    if (shortfall.zeroCells > 1)
        parts.push_back("the last " + std::to_string(shortfall.zeroCells) + " of the result's " + cells +
                        " cells are zeros");
    if (parts.empty()) return "";
    std::string text = "(NumberOfChannels=" + std::to_string(channels) +
                       ", DataPoints=" + std::to_string(recording.dataPoints) + "): ";
    for (std::size_t i = 0; i < parts.size(); ++i) text += (i == 0 ? "" : "; ") + parts[i];
    return text;
}

std::string selectionShortage(const TextRecordingLines& recording, const std::vector<std::string>& typed) {
    std::vector<std::string> shortChannels;
    for (const TextShortLine& line : recording.shortfall.shortLines)
        shortChannels.push_back("channel " + quoted(typed[static_cast<std::size_t>(line.column - 1)]) + " (line " +
                                std::to_string(line.line) + ") holds " + values(line.values));
    if (shortChannels.empty()) return "";
    return "(DataPoints=" + std::to_string(recording.dataPoints) + "): " + joined(shortChannels, "short channels");
}

}  // namespace

std::optional<RecordingWarning> truncationWarning(const std::string& path) {
    BinaryHandle binary;
    recread_binary_info info{};
    // The order of the tests matters: the handle is used only after the open succeeded, and info
    // is judged only after it was filled.
    if (recread_binary_open(path.c_str(), &binary.handle) != RECREAD_OK ||
        recread_binary_info_get(binary.handle, &info) != RECREAD_OK || info.truncated <= 0)
        return std::nullopt;
    std::vector<std::string> channels;
    for (std::int32_t i = 0; i < info.channels; ++i) {
        recread_channel_info channel{};
        // One channel that cannot be read drops the whole warning, so a partial list is never
        // shown.
        if (recread_binary_channel(binary.handle, i, &channel) != RECREAD_OK) return std::nullopt;
        if (channel.truncated)
            channels.push_back("channel " + std::to_string(i + 1) + " declares " +
                               std::to_string(channel.declared_samples) + " samples and holds " +
                               std::to_string(channel.samples));
    }
    // Two truncated channels of 32 give "2 of 32 channels are truncated: ", followed by the list.
    // The number comes from info, the list from each channel's own flag.
    std::string count = std::to_string(info.truncated) + " of " + std::to_string(info.channels) +
                        (info.truncated == 1 ? " channels is truncated: " : " channels are truncated: ");
    return warningAbout(truncatedId, path, count + joined(channels, "channels"));
}

std::optional<RecordingWarning> unknownChannelsWarning(const std::string& headerPath, const std::string* channelList,
                                                       const TextRecordingLines& recording) {
    if (channelList == nullptr || recording.shortfall.unknownColumns.empty()) return std::nullopt;
    const std::vector<std::string>& typed = recording.typedNames;
    std::string names;
    for (std::int64_t column : recording.shortfall.unknownColumns)
        names += (names.empty() ? "" : ", ") + quoted(typed[static_cast<std::size_t>(column - 1)]);
    // Chooses singular or plural for both ends of the sentence, so that they agree.
    bool one = recording.shortfall.unknownColumns.size() == 1;
    return warningAbout(unknownChannelId, headerPath,
                        "no line of the data file " + pathText(recording.dataPath) +
                            (one ? " has the channel " : " has the channels ") + names +
                            (one ? "; its column is zeros" : "; their columns are zeros"));
}

std::optional<RecordingWarning> shortDataWarning(const std::string& headerPath, const std::string* channelList,
                                                 const TextRecordingLines& recording) {
    // Without a positive channel count and DataPoints the header declares no values that could be
    // missing.
    if (recording.dataPoints <= 0 || recording.channels <= 0) return std::nullopt;
    const std::vector<std::string> names = channelList != nullptr ? recording.typedNames : std::vector<std::string>{};
    // Goes by the names and not by the pointer: a list that was given but holds no names is worded
    // like a read without a list, by line and cell.
    std::string shortage = names.empty() ? sequentialShortage(recording) : selectionShortage(recording, names);
    if (shortage.empty()) return std::nullopt;
    return warningAbout(shortDataId, headerPath,
                        "the data file " + pathText(recording.dataPath) +
                            " holds fewer values than the header declares " + shortage);
}
