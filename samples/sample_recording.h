// Binary multichannel recordings made to order: a raw encoder that gives
// fixtures full control over every header and descriptor field, and a
// generator of realistic recordings for the demo and the benchmarks.
//
// File layout: 36-byte header (channel count at byte 7, rate divisor at
// bytes 20-21), 40 bytes per channel descriptor (width code at 11, dividers
// at 12 and 14, data offset at 24, data length at 28), 2 bytes, then the
// data area. Multi-byte fields are big-endian.
#ifndef SAMPLES_SAMPLE_RECORDING_H
#define SAMPLES_SAMPLE_RECORDING_H

#include <cstdint>
#include <string>
#include <vector>

// One channel descriptor exactly as it is stored.
struct SampleChannel {
    std::uint8_t widthCode = 1;  // sample of 2^widthCode bytes
    std::uint8_t dividerA = 1;
    std::uint8_t dividerB = 1;
    std::uint32_t dataOffset = 0;  // from the start of the data area
    std::uint32_t dataLength = 0;  // bytes
};

// A whole recording as stored: header fields, descriptors, data area bytes.
struct SampleLayout {
    std::uint16_t rateDivisor = 75;
    // Channel count written in the header; -1 writes channels.size().
    int declaredChannels = -1;
    std::vector<SampleChannel> channels;
    // The two bytes between the table and the data area.
    std::uint8_t gap[2] = {0xA5, 0x5A};
    std::vector<unsigned char> dataArea;
};

// Header, table, gap and data area, byte for byte.
std::vector<unsigned char> encodeRecording(const SampleLayout& layout);

// values as big-endian samples of 2^widthCode bytes (truncated to that width).
std::vector<unsigned char> encodeSamples(std::uint8_t widthCode, const std::vector<std::int64_t>& values);

// Appends values as a new block at the end of the data area and adds a
// channel describing it; returns that channel for further changes.
SampleChannel& addChannel(SampleLayout& layout, std::uint8_t widthCode, std::uint8_t dividerA, std::uint8_t dividerB,
                          const std::vector<std::int64_t>& values);

// Writes a realistic recording: channels channels (0 to 255) of mixed sample
// widths (1, 2 and 4 bytes) and scan dividers (1, 2, 3, 4, 8), each holding
// ceil(baseRows / g) samples of a signal (sines plus noise around an offset,
// slow drifts, a ramp), so that a full read has baseRows rows. false when the
// file cannot be written (errno the system's reason) or a block would not
// fit the format's 32-bit offsets and lengths (errno EOVERFLOW; nothing is
// written then).
bool writeSampleRecording(const std::string& path, int channels, std::int64_t baseRows, std::uint16_t rateDivisor,
                          unsigned seed);

// The most rows (up to INT32_MAX) a recording of writeSampleRecording with
// channels channels can have within those 32-bit fields: every block
// starting within the first 4 GiB of the data area and no longer than 4 GiB.
// -1 for a channel count out of 0 to 255.
std::int64_t largestSampleRecordingRows(int channels);

#endif
