/*
 * Splits a colon-separated channel list and returns the names only if the recording counts as many
 * columns.
 */
#include "listed_channels.h"

#include "recording_handles.h"

std::vector<std::string> listedChannels(const TextRecording& recording, const std::string& list) {
    std::vector<std::string> names;
    std::size_t start = 0;
    while (start < list.size()) {
        std::size_t stop = list.find(':', start);
        if (stop == std::string::npos) stop = list.size();
        // Drops empty pieces: ":a::b" gives a and b.
        if (stop > start) names.push_back(list.substr(start, stop - start));
        start = stop + 1;
    }
    if (names.empty() || recording.columns(list.c_str()) != static_cast<std::int64_t>(names.size())) return {};
    return names;
}
