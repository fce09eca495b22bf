// What every read derives from a recording's header and channel table: the
// base rate, each channel's descriptor with its checks, the position of its
// data block and the number of samples the file really holds, and the
// longest channel length (the rows of a full read).
#ifndef CORE_BINARY_RECORDING_LAYOUT_H
#define CORE_BINARY_RECORDING_LAYOUT_H

#include <cstdint>

#include "core/read_failure.h"
#include "recording_input.h"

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

// Plain data (no destructor), so that it may be copied into any frame.
struct RecordingLayout {
    std::int32_t baseRate = 0;      // set (at least 1) once the header has been read
    std::uint16_t rateDivisor = 0;  // as stored
    std::int32_t channelCount = 0;
    std::int32_t truncatedChannels = 0;  // whose file holds fewer samples than they declare
    std::int64_t rows = 0;               // the longest channel length M, 0 without channels
    std::int64_t fileSize = 0;
    ChannelDescriptor channels[maxChannels];
};

// Rows per second of the result for rate divisor D: r = 76800, then
// r -= r / g for g = 2 .. D in double precision, truncated at the end.
std::int32_t computeBaseRate(std::uint16_t rateDivisor) noexcept;

// Reads the header and the channel table of input, checks every descriptor
// in table order and fills layout. Failures: RECREAD_E_HEADER_TRUNCATED,
// RECREAD_E_TABLE_TRUNCATED (value: the descriptors announced),
// RECREAD_E_WIDTH_CODE (channel, value: the code), RECREAD_E_SCAN_DIVIDER
// (channel), RECREAD_E_READ (errno) when a read fails. After a failure past
// the header, baseRate and channelCount are those of the header.
ReadFailure readRecordingLayout(const RecordingInput& input, RecordingLayout& layout) noexcept;

// The figures layout (read without failure) has for a file of fileSize bytes
// with the same header and channel table: samples held, rows, truncated channels.
void resizeRecordingLayout(RecordingLayout& layout, std::int64_t fileSize) noexcept;

#endif
