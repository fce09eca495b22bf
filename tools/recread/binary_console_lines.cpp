/*
 * Turns the base rate and the channel table into console text through the shared binrec_console
 * formats; each function returns its lines as one string and keeps no state, so printing them, and
 * in the right order, is left to the caller.
 */
#include "binary_console_lines.h"

#include "host_boundary/binary_messages.h"
#include "legacy_text.h"

std::string rateLine(std::int32_t baseRate) { return formatted(binrec_console::rate, static_cast<int>(baseRate)); }

std::string sizeLines(const std::vector<recread_channel_info>& channels) {
    std::string lines;
    for (std::size_t i = 0; i < channels.size(); ++i) {
        const recread_channel_info& channel = channels[i];
        lines += formatted(binrec_console::largeSize, static_cast<long long>(channel.samples));
        if (channel.samples < channel.declared_samples) {
            lines += formatted(binrec_console::truncatedChannel, static_cast<int>(i + 1),
                               static_cast<long long>(channel.declared_samples), static_cast<long long>(channel.samples));
        }
    }
    return lines;
}

std::string channelReadLines(std::int32_t baseRate, const std::vector<recread_channel_info>& channels,
                             std::size_t complete, bool oneMoreBegun) {
    std::string lines;
    const std::size_t begun = complete + (oneMoreBegun ? 1 : 0);
    // With complete 2 and oneMoreBegun set, begun is 3: two channels get all their lines, the
    // third no empty line. The second bound keeps a begun count past the table from indexing
    // beyond it.
    for (std::size_t i = 0; i < begun && i < channels.size(); ++i) {
        const recread_channel_info& channel = channels[i];
        // The scan rate as the exports print it: whole samples per second, truncated.
        lines += formatted(binrec_console::scanRate, static_cast<int>(baseRate / channel.scan_divider));
        lines += formatted(binrec_console::channelOffset, static_cast<unsigned>(channel.data_offset));
        if (i < complete) lines += binrec_console::channelEnd;
    }
    return lines;
}
