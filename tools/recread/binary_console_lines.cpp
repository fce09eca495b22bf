/*
 * Builds the lines that the binary reader prints, as strings, leaving it to the caller when and
 * where they appear. The rate comes first, then the sizes from the channel table, then a pair of
 * lines for each channel read.
 */
#include "binary_console_lines.h"

#include <cinttypes>
#include <cstdio>

namespace {

template <class... Values>
std::string formatted(const char* format, Values... values) {
    char text[160];
    int length = std::snprintf(text, sizeof text, format, values...);
    return length > 0 ? std::string(text, static_cast<std::size_t>(length)) : std::string();
}

}  // namespace

std::string rateLine(std::int32_t baseRate) { return formatted("rate = %d\n", static_cast<int>(baseRate)); }

std::string sizeLines(const std::vector<recread_channel_info>& channels) {
    std::string lines;
    for (std::size_t i = 0; i < channels.size(); ++i) {
        const recread_channel_info& channel = channels[i];
        lines += formatted("size: %" PRId64 "\n", channel.samples);
        // Channels are numbered from 1 in the warning, which follows directly after the size line
        // of its channel.
        if (channel.samples < channel.declared_samples) {
            lines += formatted("Warning: channel %zu is truncated: %" PRId64 " samples declared, %" PRId64 " in the file.\n",
                               i + 1, channel.declared_samples, channel.samples);
        }
    }
    return lines;
}

std::string channelReadLines(std::int32_t baseRate, const std::vector<recread_channel_info>& channels,
                             std::size_t complete, bool oneMoreBegun) {
    std::string lines;
    // With complete 2 and oneMoreBegun, three channels get their two lines, but the blank line
    // that closes a channel follows just the first two.
    const std::size_t begun = complete + (oneMoreBegun ? 1 : 0);
    for (std::size_t i = 0; i < begun && i < channels.size(); ++i) {
        const recread_channel_info& channel = channels[i];
        // The scan rate as the exports print it: whole samples per second, truncated.
        lines += formatted("scanrate=%d\n", static_cast<int>(baseRate / channel.scan_divider));
        lines += formatted("channeloff: %X\n", static_cast<unsigned>(channel.data_offset));
        if (i < complete) lines += "\n";
    }
    return lines;
}
