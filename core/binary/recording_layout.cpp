/*
 * Turns the header and channel table at the start of a recording into the figures a read works
 * with. Raw bytes are decoded and checked one descriptor at a time, and only when the whole table
 * has passed are positions, sample counts and rows derived. That last step reads nothing from the
 * file, so it can be run again for another file size. Failures carry a channel number counted from
 * 1, or 0 when no single channel is at fault.
 */
#include "recording_layout.h"

#include <algorithm>

namespace {

// Each byte is widened before its shift, because a plain byte becomes a signed int, and 0x80 or
// more shifted by 24 would not fit it. Bytes 0, 0, 1, 2 give 258.
std::uint32_t bigEndian32(const unsigned char* bytes) noexcept {
    return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) | (std::uint32_t{bytes[2]} << 8) |
           std::uint32_t{bytes[3]};
}

ChannelDescriptor decodeDescriptor(const unsigned char* bytes) noexcept {
    ChannelDescriptor channel;
    channel.widthCode = bytes[11];
    channel.dividerA = bytes[12];
    channel.dividerB = bytes[14];
    channel.dataOffset = bigEndian32(bytes + 24);
    channel.dataLength = bigEndian32(bytes + 28);
    return channel;
}

ReadFailure layoutFailure(int status, int channel, long long value) noexcept {
    ReadFailure failure;
    failure.status = status;
    failure.file = RECREAD_FILE_RECORDING;
    failure.channel = channel;
    failure.value = value;
    return failure;
}

// A short read is a truncated part; a failed one is a read error with its errno.
ReadFailure readFailure(int truncatedStatus, int error, long long value) noexcept {
    if (error == 0) return layoutFailure(truncatedStatus, 0, value);
    ReadFailure failure = layoutFailure(RECREAD_E_READ, 0, value);
    failure.systemError = error;
    return failure;
}

// A descriptor the reader cannot expand: unknown sample width or no scan divider.
ReadFailure checkDescriptor(const ChannelDescriptor& channel, int number) noexcept {
    if (channel.widthCode >= 3) return layoutFailure(RECREAD_E_WIDTH_CODE, number, channel.widthCode);
    if (channel.dividerA == 0 || channel.dividerB == 0) return layoutFailure(RECREAD_E_SCAN_DIVIDER, number, 0);
    return ReadFailure{};
}

// Sample count from the block's declared length and what the file really holds.
void deriveCounts(ChannelDescriptor& channel, std::int32_t channelCount, std::int64_t fileSize) noexcept {
    channel.scanDivider = std::int32_t{channel.dividerA} * std::int32_t{channel.dividerB};
    channel.sampleWidth = 1 << channel.widthCode;
    // 64-bit, so that a huge offset lies beyond the end of the file instead of wrapping onto the header.
    channel.dataPosition = recordingHeaderBytes + std::int64_t{descriptorBytes} * channelCount + tableGapBytes +
                           std::int64_t{channel.dataOffset};
    channel.declaredSamples = std::int64_t{channel.dataLength} / channel.sampleWidth;
    // Both divisions drop a partial sample. With 2-byte samples, a dataLength of 1001 declares
    // 500; if the file has 301 bytes from dataPosition on, sampleCount is 150. A block that starts
    // at or past the end has 0.
    std::int64_t available = fileSize > channel.dataPosition ? fileSize - channel.dataPosition : 0;
    channel.sampleCount = std::min(channel.declaredSamples, available / channel.sampleWidth);
}

}  // namespace

std::int32_t computeBaseRate(std::uint16_t rateDivisor) noexcept {
    double rate = 76800.0;
    // Each step multiplies the rate by (g - 1) / g, so the result is close to 76800 / D: 38400 for
    // 2, 25600 for 3. A plain division could round differently and change the truncated value.
    // Divisors 0 and 1 skip the loop and give 76800.
    for (int g = 2; g <= rateDivisor; ++g) rate = rate - rate / g;
    return static_cast<std::int32_t>(rate);
}

ReadFailure readRecordingLayout(const RecordingInput& input, RecordingLayout& layout) noexcept {
    layout.baseRate = 0;
    layout.rateDivisor = 0;
    layout.channelCount = 0;
    layout.truncatedChannels = 0;
    layout.rows = 0;
    layout.fileSize = input.size();
    unsigned char header[recordingHeaderBytes];
    int error = 0;
    if (!input.readAt(header, sizeof header, 0, &error)) return readFailure(RECREAD_E_HEADER_TRUNCATED, error, 0);
    // One byte holds the count, so it is at most 255, which is maxChannels, and the table buffer
    // below fits without a further check.
    layout.channelCount = header[7];
    layout.rateDivisor = static_cast<std::uint16_t>((header[20] << 8) | header[21]);
    layout.baseRate = computeBaseRate(layout.rateDivisor);

    unsigned char table[descriptorBytes * maxChannels];
    const std::size_t tableBytes =
          static_cast<std::size_t>(descriptorBytes) * static_cast<std::size_t>(layout.channelCount);
    // With no channels this asks for zero bytes and succeeds at once, leaving rows at 0.
    if (!input.readAt(table, tableBytes, recordingHeaderBytes, &error)) {
        return readFailure(RECREAD_E_TABLE_TRUNCATED, error, layout.channelCount);
    }
    // The two bytes after the table are not needed: every block is reached by its own position.
    for (int i = 0; i < layout.channelCount; ++i) {
        ChannelDescriptor& channel = layout.channels[i];
        channel = decodeDescriptor(table + descriptorBytes * i);
        if (ReadFailure failure = checkDescriptor(channel, i + 1); failure.failed()) return failure;
    }
    resizeRecordingLayout(layout, layout.fileSize);
    return ReadFailure{};
}

void resizeRecordingLayout(RecordingLayout& layout, std::int64_t fileSize) noexcept {
    layout.fileSize = fileSize;
    layout.rows = 0;
    layout.truncatedChannels = 0;
    for (int i = 0; i < layout.channelCount; ++i) {
        ChannelDescriptor& channel = layout.channels[i];
        deriveCounts(channel, layout.channelCount, fileSize);
        layout.rows = std::max(layout.rows, channel.sampleCount);
        if (channel.sampleCount < channel.declaredSamples) ++layout.truncatedChannels;
    }
}
