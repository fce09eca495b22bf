#include "recording_warnings.h"

#include <algorithm>
#include <cstdint>

#include "channel_names.h"
#include <recread.h>
#include "runtime/ascii_case.h"
#include "tools/terminal_text.h"

namespace {

// Items past this many are counted, not listed.
constexpr std::size_t listedItems = 5;
// Characters of a name shown; a longer one is cut, with "...".
constexpr std::size_t shownNameCharacters = 40;

std::string joined(const std::vector<std::string>& items, const char* what) {
    std::string text;
    for (std::size_t i = 0; i < items.size() && i < listedItems; ++i) text += (i == 0 ? "" : "; ") + items[i];
    if (items.size() > listedItems)
        text += "; and " + std::to_string(items.size() - listedItems) + " more " + what;
    return text;
}

std::string quoted(const std::string& name) {
    std::string text(1, '"');
    text += nameText(name, shownNameCharacters);
    text += '"';
    return text;
}

std::string values(std::int64_t count) { return std::to_string(count) + (count == 1 ? " value" : " values"); }

// A named line with the nameless lines after it, whose values continue it.
struct LineGroup {
    const TextLine* first;
    std::int64_t values = 0;
};

std::vector<LineGroup> lineGroups(const TextRecordingLines& recording) {
    std::vector<LineGroup> groups;
    for (const TextLine& line : recording.lines) {
        if (line.named || groups.empty()) groups.push_back({&line, 0});
        groups.back().values += line.values;
    }
    return groups;
}

RecordingWarning warningAbout(const char* id, const std::string& path, std::string detail) {
    return RecordingWarning{id, pathText(path) + ": " + detail, detail};
}

struct BinaryHandle {
    recread_binary* handle = nullptr;
    ~BinaryHandle() { recread_binary_close(handle); }
};

std::string sequentialShortage(const TextRecordingLines& recording) {
    std::int64_t channels = recording.channels;
    std::int64_t points = recording.dataPoints;
    std::vector<LineGroup> groups = lineGroups(recording);
    std::int64_t named = 0;
    std::int64_t total = 0;
    std::vector<std::string> shortLines;
    for (const LineGroup& group : groups) {
        total += group.values;
        if (!group.first->named) continue;
        if (++named <= channels && group.values < points)
            shortLines.push_back("line " + std::to_string(group.first->number) + " (" +
                                 nameText(group.first->name, shownNameCharacters) + ") holds " + values(group.values));
    }
    std::int64_t cells = points * channels;
    std::int64_t zeros = cells - std::min(total, cells);
    if (named >= channels && shortLines.empty() && zeros == 0) return "";
    std::vector<std::string> parts;
    if (named < channels)
        parts.push_back(std::to_string(named) + (named == 1 ? " line" : " lines") + " for " + std::to_string(channels) +
                        " channels");
    if (!shortLines.empty()) parts.push_back(joined(shortLines, "short lines"));
    if (zeros == 1) parts.push_back("the last of the result's " + std::to_string(cells) + " cells is zero");
    if (zeros > 1)
        parts.push_back("the last " + std::to_string(zeros) + " of the result's " + std::to_string(cells) +
                        " cells are zeros");
    std::string text = "(NumberOfChannels=" + std::to_string(channels) + ", DataPoints=" + std::to_string(points) + "): ";
    for (std::size_t i = 0; i < parts.size(); ++i) text += (i == 0 ? "" : "; ") + parts[i];
    return text;
}

std::string selectionShortage(const TextRecordingLines& recording, const std::vector<std::string>& typed) {
    std::int64_t points = recording.dataPoints;
    std::vector<std::optional<std::string>> inFile;
    for (const std::string& name : typed) inFile.push_back(nameInDataFile(recording, name));
    // Per listed name, the most values a line of it holds and that line; a
    // line writes into the column of the first name that matches it.
    std::vector<std::int64_t> held(typed.size(), -1);
    std::vector<std::int64_t> lineOf(typed.size(), 0);
    for (const LineGroup& group : lineGroups(recording)) {
        if (!group.first->named) continue;
        const std::string& name = group.first->name;
        for (std::size_t k = 0; k < typed.size(); ++k) {
            if (!inFile[k] || !equalsAsciiFolded(inFile[k]->data(), inFile[k]->size(), name.data(), name.size()))
                continue;
            if (group.values > held[k]) {
                held[k] = group.values;
                lineOf[k] = group.first->number;
            }
            break;
        }
    }
    std::vector<std::string> shortChannels;
    for (std::size_t k = 0; k < typed.size(); ++k)
        if (held[k] >= 0 && held[k] < points)
            shortChannels.push_back("channel " + quoted(typed[k]) + " (line " + std::to_string(lineOf[k]) + ") holds " +
                                    values(held[k]));
    if (shortChannels.empty()) return "";
    return "(DataPoints=" + std::to_string(points) + "): " + joined(shortChannels, "short channels");
}

}  // namespace

std::optional<RecordingWarning> truncationWarning(const std::string& path) {
    BinaryHandle binary;
    recread_binary_info info{};
    if (recread_binary_open(path.c_str(), &binary.handle) != RECREAD_OK ||
        recread_binary_info_get(binary.handle, &info) != RECREAD_OK || info.truncated <= 0)
        return std::nullopt;
    std::vector<std::string> channels;
    for (std::int32_t i = 0; i < info.channels; ++i) {
        recread_channel_info channel{};
        if (recread_binary_channel(binary.handle, i, &channel) != RECREAD_OK) return std::nullopt;
        if (channel.truncated)
            channels.push_back("channel " + std::to_string(i + 1) + " declares " +
                               std::to_string(channel.declared_samples) + " samples and holds " +
                               std::to_string(channel.samples));
    }
    std::string count = std::to_string(info.truncated) + " of " + std::to_string(info.channels) +
                        (info.truncated == 1 ? " channels is truncated: " : " channels are truncated: ");
    return warningAbout(truncatedId, path, count + joined(channels, "channels"));
}

std::optional<RecordingWarning> unknownChannelsWarning(const std::string& headerPath, const std::string* channelList,
                                                       const TextRecordingLines& recording) {
    if (channelList == nullptr) return std::nullopt;
    std::vector<std::string> unknown;
    for (const std::string& name : channelListNames(*channelList))
        if (!nameInDataFile(recording, name) && std::find(unknown.begin(), unknown.end(), name) == unknown.end())
            unknown.push_back(name);
    if (unknown.empty()) return std::nullopt;
    std::string names;
    for (const std::string& name : unknown) names += (names.empty() ? "" : ", ") + quoted(name);
    bool one = unknown.size() == 1;
    return warningAbout(unknownChannelId, headerPath,
                        "no line of the data file " + pathText(recording.dataPath) +
                            (one ? " has the channel " : " has the channels ") + names +
                            (one ? "; its column is zeros" : "; their columns are zeros"));
}

std::optional<RecordingWarning> shortDataWarning(const std::string& headerPath, const std::string* channelList,
                                                 const TextRecordingLines& recording) {
    if (recording.dataPoints <= 0 || recording.channels <= 0) return std::nullopt;
    std::vector<std::string> names = channelList != nullptr ? channelListNames(*channelList) : std::vector<std::string>{};
    std::string shortage = names.empty() ? sequentialShortage(recording) : selectionShortage(recording, names);
    if (shortage.empty()) return std::nullopt;
    return warningAbout(shortDataId, headerPath,
                        "the data file " + pathText(recording.dataPath) +
                            " holds fewer values than the header declares " + shortage);
}
