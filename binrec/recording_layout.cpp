/*
 * Decodes a recording's fixed-size header and channel table from a stream into a RecordingLayout.
 * Each table entry is decoded, checked and then given its derived counts, in that order, because
 * the derivation shifts by a width code that the check has bounded. The resulting sample counts,
 * capped by the file size, are what the longest channel length is taken from.
 */
#include "recording_layout.h"

#include <algorithm>

#include "messages.h"
#include "recording_file.h"

namespace {

// Widening each byte first matters for the top one: 0x80 or more shifted by 24 would not fit an
// int. Bytes 00 00 01 02 give 258.
std::uint32_t bigEndian32(const unsigned char* bytes) {
    return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) | (std::uint32_t{bytes[2]} << 8) |
           std::uint32_t{bytes[3]};
}

ChannelDescriptor decodeDescriptor(const unsigned char* bytes) {
    ChannelDescriptor channel;
    channel.widthCode = bytes[11];
    channel.dividerA = bytes[12];
    channel.dividerB = bytes[14];
    channel.dataOffset = bigEndian32(bytes + 24);
    channel.dataLength = bigEndian32(bytes + 28);
    return channel;
}

// A descriptor the reader cannot expand: unknown sample width or no scan divider.
bool checkDescriptor(const ChannelDescriptor& channel, int number, FatalError& fatal) {
    // Codes 0, 1 and 2 pass; deriveCounts turns them into widths of 1, 2 and 4 bytes.
    if (channel.widthCode >= 3) {
        formatFatal(fatal, binrec_messages::unsupportedWidthCode, number, channel.widthCode);
        return false;
    }
    if (channel.dividerA == 0 || channel.dividerB == 0) {
        formatFatal(fatal, binrec_messages::scanDividerZero, number);
        return false;
    }
    return true;
}

// Sample count from the block's declared length and what the file really holds.
void deriveCounts(ChannelDescriptor& channel, std::int32_t channelCount, std::int64_t fileSize) {
    channel.scanDivider = std::int32_t{channel.dividerA} * std::int32_t{channel.dividerB};
    channel.sampleWidth = 1 << channel.widthCode;
    // 64-bit, so that a huge offset lies beyond the end of the file instead of wrapping onto the header.
    channel.dataPosition = recordingHeaderBytes + std::int64_t{descriptorBytes} * channelCount + tableGapBytes +
                           std::int64_t{channel.dataOffset};
    channel.declaredSamples = std::int64_t{channel.dataLength} / channel.sampleWidth;
    // A block that starts at or past the end of the file has 0 bytes available. Both divisions
    // drop a partial sample: 10 declared bytes of width 4, with 7 in the file, give 2 declared
    // samples and a count of 1.
    std::int64_t available = fileSize > channel.dataPosition ? fileSize - channel.dataPosition : 0;
    channel.sampleCount = std::min(channel.declaredSamples, available / channel.sampleWidth);
}

}  // namespace

std::int32_t computeBaseRate(std::uint16_t rateDivisor) noexcept {
    double rate = 76800.0;
    // The steps telescope to about 76800 / D: D = 3 gives 38400, then 25600. D of 0 or 1 skips the
    // loop, and the largest D, 65535, still leaves a rate of 1.
    for (int g = 2; g <= rateDivisor; ++g) rate = rate - rate / g;
    return static_cast<std::int32_t>(rate);
}

bool readRecordingLayout(std::FILE* stream, std::int64_t fileSize, bool printRate, RecordingLayout& layout,
                         FatalError& fatal) {
    unsigned char header[recordingHeaderBytes];
    if (!readExactly(stream, header, sizeof header)) {
        setFatal(fatal, binrec_messages::headerTruncated);
        return false;
    }
    // One byte, so at most 255 channels, which the table buffer below can hold. Count and rate are
    // stored before the table is read and stay set if a later step fails.
    layout.channelCount = header[7];
    layout.baseRate = computeBaseRate(static_cast<std::uint16_t>((header[20] << 8) | header[21]));
    if (printRate) mexPrintf("rate = %d\n", layout.baseRate);

    unsigned char table[descriptorBytes * maxChannels];
    std::size_t tableBytes = static_cast<std::size_t>(descriptorBytes) * static_cast<std::size_t>(layout.channelCount);
    if (!readExactly(stream, table, tableBytes)) {
        formatFatal(fatal, binrec_messages::tableTruncated, layout.channelCount);
        return false;
    }
    // The two bytes after the table are not needed: every block is reached by its own position.
    for (int i = 0; i < layout.channelCount; ++i) {
        ChannelDescriptor& channel = layout.channels[i];
        channel = decodeDescriptor(table + descriptorBytes * i);
        if (!checkDescriptor(channel, i + 1, fatal)) return false;
        deriveCounts(channel, layout.channelCount, fileSize);
    }
    return true;
}

std::int64_t findLongestChannel(const ChannelDescriptor* descriptors, std::int32_t channelCount) {
    std::int64_t longest = 0;
    for (int i = 0; i < channelCount; ++i) {
        const ChannelDescriptor& channel = descriptors[i];
        // %d takes an int, so larger counts need the long long form.
        if (channel.sampleCount <= INT32_MAX) {
            mexPrintf("size: %d\n", static_cast<int>(channel.sampleCount));
        } else {
            mexPrintf("size: %lld\n", static_cast<long long>(channel.sampleCount));
        }
        if (channel.sampleCount < channel.declaredSamples) {
            mexPrintf("Warning: channel %d is truncated: %lld samples declared, %lld in the file.\n", i + 1,
                      static_cast<long long>(channel.declaredSamples), static_cast<long long>(channel.sampleCount));
        }
        longest = std::max(longest, channel.sampleCount);
    }
    return longest;
}
