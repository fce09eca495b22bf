// One channel brought onto the base rate's time base, in two steps. The
// samples that the wanted positions need are read into compact memory as
// stored (big-endian, 1, 2 or 4 bytes each), with the last sample kept for
// padding; the channel's column is then written from them: each sample
// repeated for the g rows it covers, the rows after the last sample padded
// with it.
#ifndef CORE_BINARY_CHANNEL_EXPANSION_H
#define CORE_BINARY_CHANNEL_EXPANSION_H

#include <cstddef>
#include <cstdint>

#include "recording_layout.h"

// Positions first .. sampledEnd - 1 of a channel come from its samples
// firstSample .. firstSample + samples - 1 (0 <= first).
struct SampleRange {
    std::int64_t sampledEnd;
    std::int64_t firstSample;
    std::int64_t samples;
};

// The samples of one channel that a result needs, as stored.
struct CompactChannel {
    const unsigned char* raw = nullptr;  // samples firstSample .. firstSample + storedSamples - 1
    std::int64_t firstSample = 0;
    std::int64_t storedSamples = 0;
    std::int64_t sampledEnd = 0;  // positions before this come from samples, those from it on are padding
    std::int32_t divider = 1;     // g
    std::int32_t width = 1;       // bytes per sample
    double padValue = 0.0;        // the channel's last sample, 0 without samples
};

// The samples that positions first .. first + count - 1 need.
SampleRange neededSamples(const ChannelDescriptor& channel, std::int64_t first, std::int64_t count) noexcept;
// Their bytes.
std::size_t compactBytes(const ChannelDescriptor& channel, std::int64_t first, std::int64_t count) noexcept;
// Whether those positions reach the padding of a channel that has samples
// (its last sample is then needed).
bool needsPadding(const ChannelDescriptor& channel, const SampleRange& range, std::int64_t first,
                  std::int64_t count) noexcept;
// The compact form of the samples of range held at raw.
CompactChannel describeCompact(const ChannelDescriptor& channel, const SampleRange& range, std::int64_t first,
                               const unsigned char* raw, double padValue) noexcept;

// The value of one stored sample of width bytes (1 and 2 unsigned, 4 signed).
double decodeSample(const unsigned char* bytes, int width) noexcept;

// Writes positions begin .. end - 1 of the channel's expanded sequence to
// out[0 .. end - begin - 1]: position p holds sample p / g while p comes
// from samples, the padding value after that. The positions must lie within
// those read.
void expandCompact(const CompactChannel& compact, std::int64_t begin, std::int64_t end, double* out) noexcept;

#endif
