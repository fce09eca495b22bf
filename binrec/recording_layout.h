// What every call derives from a recording's header and channel table: the
// base rate, each channel's descriptor with its checks, the position of its
// data block and the number of samples the file really holds, and the
// longest channel length.
#ifndef BINREC_RECORDING_LAYOUT_H
#define BINREC_RECORDING_LAYOUT_H

#include <cstdint>
#include <cstdio>

#include "host_boundary/fatal_error.h"

inline constexpr int recordingHeaderBytes = 36;
inline constexpr int descriptorBytes = 40;
// The two bytes between the channel table and the data area.
inline constexpr int tableGapBytes = 2;
inline constexpr int maxChannels = 255;

struct ChannelDescriptor {
    // As stored.
    std::uint8_t widthCode = 0;
    std::uint8_t dividerA = 0;
    std::uint8_t dividerB = 0;
    std::uint32_t dataOffset = 0;  // from the start of the data area
    std::uint32_t dataLength = 0;  // bytes
    // Derived once the table has passed its checks.
    std::int32_t scanDivider = 0;      // g: rows covered by each sample
    std::int32_t sampleWidth = 0;      // bytes per sample
    std::int64_t dataPosition = 0;     // of the block, from the start of the file
    std::int64_t declaredSamples = 0;  // dataLength / sampleWidth
    std::int64_t sampleCount = 0;      // whole samples the file holds, at most declaredSamples
};

struct RecordingLayout {
    std::int32_t baseRate = 0;
    std::int32_t channelCount = 0;
    ChannelDescriptor channels[maxChannels];
};

// Rows per second of the result for rate divisor D: r = 76800, then
// r -= r / g for g = 2 .. D in double precision, truncated at the end.
std::int32_t computeBaseRate(std::uint16_t rateDivisor) noexcept;

// Reads the header and the channel table from the start of stream, checks
// every descriptor and fills layout. Prints "rate = %d\n" between the header
// and the table when printRate is set. false with fatal recorded when the
// header or table is short or a descriptor cannot be read.
bool readRecordingLayout(std::FILE* stream, std::int64_t fileSize, bool printRate, RecordingLayout& layout,
                         FatalError& fatal);

// Longest channel length M (0 for no channels). Prints "size: %d\n" with each
// channel's sample count, in table order, each followed by a warning line
// when the file holds fewer samples than the channel declares.
std::int64_t findLongestChannel(const ChannelDescriptor* descriptors, std::int32_t channelCount);

#endif
