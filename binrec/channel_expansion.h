// One channel brought onto the base rate's time base: its samples decoded
// from the data block (big-endian, 1, 2 or 4 bytes), each repeated for the g
// rows it covers, and the rows after the last sample padded with it.
#ifndef BINREC_CHANNEL_EXPANSION_H
#define BINREC_CHANNEL_EXPANSION_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "recording_layout.h"

// Raw block bytes are read through this buffer, piece by piece; one per call.
// It lives at the end of the call's working buffer, so that one allocation
// serves the whole read.
inline constexpr std::size_t readChunkBytes = std::size_t{1} << 20;
struct ReadChunk {
    unsigned char* bytes = nullptr;
    std::size_t size = 0;  // a multiple of every sample width
};

// Writes positions first .. first + count - 1 of the channel's expanded
// sequence into destination[0 .. count - 1]; position p holds sample p / g
// while p < n * g, the last sample (0 without samples) after that. Reads only
// the samples those positions need. Prints "scanrate=%d\n" and
// "channeloff: %X\n" before, "\n" after. false when the block cannot be read.
bool expandChannel(std::FILE* stream, const ChannelDescriptor& channel, std::int32_t baseRate, std::int64_t first,
                   std::int64_t count, double* destination, const ReadChunk& chunk);

#endif
