// One channel brought onto the base rate's time base, in two steps. While
// the recording is open, the samples that the wanted positions need are read
// into compact working memory as stored (big-endian, 1, 2 or 4 bytes each),
// with the last sample kept for padding. Once the host matrix exists, the
// channel's column is written from them: each sample repeated for the g rows
// it covers, the rows after the last sample padded with it.
#ifndef BINREC_CHANNEL_EXPANSION_H
#define BINREC_CHANNEL_EXPANSION_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "host_boundary/fatal_error.h"
#include "recording_layout.h"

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

// Bytes of the samples that positions first .. first + count - 1 need.
std::size_t compactBytes(const ChannelDescriptor& channel, std::int64_t first, std::int64_t count) noexcept;

// Reads the samples that positions first .. first + count - 1 need into raw
// (compactBytes of room) and describes them in compact; reads the last
// sample too when the positions reach the padding. Prints "scanrate=%d\n"
// and "channeloff: %X\n" before, "\n" after. false with fatal recorded
// (naming the channel by its number, from 1) when the block cannot be read.
bool readCompactChannel(std::FILE* stream, const ChannelDescriptor& channel, int number, std::int32_t baseRate,
                        std::int64_t first, std::int64_t count, unsigned char* raw, CompactChannel& compact,
                        FatalError& fatal);

// Writes positions begin .. end - 1 of the channel's expanded sequence to
// out[0 .. end - begin - 1]: position p holds sample p / g while p comes
// from samples, the padding value after that. The positions must lie within
// those read.
void expandCompact(const CompactChannel& compact, std::int64_t begin, std::int64_t end, double* out) noexcept;

#endif
