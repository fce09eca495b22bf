/*
 * Expands one channel's big-endian samples into doubles on the base rate's time base, for any
 * window of rows. Each sample fills scanDivider consecutive rows, and rows past the channel's last
 * sample repeat it. expandChannel places the stream and splits the window into a sampled part and
 * padding; expandSampledPositions reads the sampled part in order, decoding large pieces through
 * loops chosen by sample width and divider. The stream position is shared state: each step reads
 * on from where the one before it stopped.
 */
#include "channel_expansion.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "recording_file.h"

namespace {

// One and two bytes are unsigned, four bytes signed: 01 02 gives 258 and FF FF FF FE gives -2.
// memcpy is used because a sample may start at an unaligned address.
template <int Width>
inline double sampleValue(const unsigned char* bytes) {
    if constexpr (Width == 1) {
        return bytes[0];
    } else if constexpr (Width == 2) {
        std::uint16_t raw;
        std::memcpy(&raw, bytes, 2);
        if constexpr (std::endian::native == std::endian::little) raw = __builtin_bswap16(raw);
        return raw;
    } else {
        std::uint32_t raw;
        std::memcpy(&raw, bytes, 4);
        if constexpr (std::endian::native == std::endian::little) raw = __builtin_bswap32(raw);
        return static_cast<std::int32_t>(raw);
    }
}

// Any width other than 1 or 2 is read as four bytes, so that many must be there.
double decodeOne(const unsigned char* bytes, int width) {
    switch (width) {
        case 1: return sampleValue<1>(bytes);
        case 2: return sampleValue<2>(bytes);
        default: return sampleValue<4>(bytes);
    }
}

// samples whole samples, each written divider times (Divider 0: the run-time divider).
template <int Width, int Divider>
double* expandRun(const unsigned char* bytes, std::size_t samples, std::int32_t divider, double* out) {
    if constexpr (Divider == 1) {
        for (std::size_t j = 0; j < samples; ++j) out[j] = sampleValue<Width>(bytes + j * Width);
        return out + samples;
    } else {
        // A divider fixed at compile time lets the compiler unroll the copy loop. With g = 4,
        // sample j = 2 fills out[8] to out[11].
        const std::size_t g = Divider != 0 ? static_cast<std::size_t>(Divider) : static_cast<std::size_t>(divider);
        for (std::size_t j = 0; j < samples; ++j) {
            double value = sampleValue<Width>(bytes + j * Width);
            double* copies = out + j * g;
            for (std::size_t c = 0; c < g; ++c) copies[c] = value;
        }
        return out + samples * g;
    }
}

// Dividers 1, 2, 4 and 8 get loops of their own; any other, such as 10, takes the general loop
// with the same result.
template <int Width>
double* expandRunForDivider(const unsigned char* bytes, std::size_t samples, std::int32_t divider, double* out) {
    switch (divider) {
        case 1: return expandRun<Width, 1>(bytes, samples, divider, out);
        case 2: return expandRun<Width, 2>(bytes, samples, divider, out);
        case 4: return expandRun<Width, 4>(bytes, samples, divider, out);
        case 8: return expandRun<Width, 8>(bytes, samples, divider, out);
        default: return expandRun<Width, 0>(bytes, samples, divider, out);
    }
}

// Width and divider are chosen once per run instead of once per sample. Returns the position after
// the last value written, where the next run continues.
double* expandRunOfWidth(const unsigned char* bytes, std::size_t samples, int width, std::int32_t divider, double* out) {
    switch (width) {
        case 1: return expandRunForDivider<1>(bytes, samples, divider, out);
        case 2: return expandRunForDivider<2>(bytes, samples, divider, out);
        default: return expandRunForDivider<4>(bytes, samples, divider, out);
    }
}

// width must not exceed the 4-byte buffer. On failure value keeps what it held.
bool readSample(std::FILE* stream, int width, double& value) {
    unsigned char bytes[4];
    if (!readExactly(stream, bytes, static_cast<std::size_t>(width))) return false;
    value = decodeOne(bytes, width);
    return true;
}

// Positions [first, stop) all come from samples (stop <= n * g); writes them to out.
// The stream stands at sample first / g. last receives the last sample decoded.
bool expandSampledPositions(std::FILE* stream, const ChannelDescriptor& channel, std::int64_t first, std::int64_t stop,
                            double* out, const ReadChunk& chunk, double& last) {
    // With g = 4, first = 6 and stop = 17, sample 1 gives positions 6 and 7, samples 2 and 3 give
    // 8 to 15, and sample 4 gives 16.
    const std::int64_t g = channel.scanDivider;
    const int width = channel.sampleWidth;
    std::int64_t sample = first / g;
    // A sample whose first copies lie before the window.
    if (std::int64_t skipped = first - sample * g; skipped > 0) {
        if (!readSample(stream, width, last)) return false;
        // The minimum matters when the window ends inside this same sample: g = 4, first = 5, stop
        // = 7 writes 2 copies, not 3, and the two steps below then find nothing to do.
        std::int64_t copies = std::min(g - skipped, stop - first);
        std::fill_n(out, copies, last);
        out += copies;
        ++sample;
    }
    // Samples whose g copies all lie inside the window, read in large pieces.
    const std::int64_t wholeEnd = stop / g;
    // Rounded down so that no sample straddles two reads. The chunk must hold at least one sample,
    // or the loop would not advance.
    const std::int64_t piece = static_cast<std::int64_t>(chunk.size) / width;
    while (sample < wholeEnd) {
        std::int64_t take = std::min(wholeEnd - sample, piece);
        std::size_t bytes = static_cast<std::size_t>(take) * static_cast<std::size_t>(width);
        if (!readExactly(stream, chunk.bytes, bytes)) return false;
        out = expandRunOfWidth(chunk.bytes, static_cast<std::size_t>(take), width, channel.scanDivider, out);
        // The caller pads with last, so it has to follow the bulk reads too.
        last = decodeOne(chunk.bytes + bytes - static_cast<std::size_t>(width), width);
        sample += take;
    }
    // A sample whose last copies lie after the window.
    if (std::int64_t kept = stop - sample * g; kept > 0) {
        if (!readSample(stream, width, last)) return false;
        std::fill_n(out, kept, last);
    }
    return true;
}

}  // namespace

// destination[0] is row first, and scanDivider must not be 0. False means a seek or read failed;
// destination may then be partly filled.
bool expandChannel(std::FILE* stream, const ChannelDescriptor& channel, std::int32_t baseRate, std::int64_t first,
                   std::int64_t count, double* destination, const ReadChunk& chunk) {
    mexPrintf("scanrate=%d\n", baseRate / channel.scanDivider);
    mexPrintf("channeloff: %X\n", channel.dataOffset);

    const std::int64_t g = channel.scanDivider;
    const std::int64_t samples = channel.sampleCount;
    const std::int64_t end = first + count;
    // With 10 samples and g = 4 the samples cover rows 0 to 39, so a window of 20 rows from row 30
    // takes 30 to 39 from samples and 40 to 49 from padding.
    const std::int64_t sampledEnd = std::min(end, samples * g);
    double last = 0.0;
    std::int64_t lastIndex = -1;  // sample held in last
    if (sampledEnd > first) {
        // Dividing before multiplying lands on the start of a sample: row 30 with g = 4 and width
        // 2 is sample 7, 14 bytes into the channel's data.
        if (!seekTo(stream, channel.dataPosition + first / g * channel.sampleWidth)) return false;
        if (!expandSampledPositions(stream, channel, first, sampledEnd, destination, chunk, last)) return false;
        lastIndex = (sampledEnd - 1) / g;
    }
    if (end > sampledEnd) {
        // Padding: the channel's last sample, or 0 when it has none.
        std::int64_t padStart = std::max(first, sampledEnd);
        // True only for a window that lies wholly past the samples; one that crosses their end
        // already holds the last sample.
        if (samples > 0 && lastIndex != samples - 1) {
            if (!seekTo(stream, channel.dataPosition + (samples - 1) * channel.sampleWidth)) return false;
            if (!readSample(stream, channel.sampleWidth, last)) return false;
        }
        std::fill(destination + (padStart - first), destination + count, samples > 0 ? last : 0.0);
    }
    mexPrintf("\n");
    return true;
}
