/*
 * Produces binary recordings in two ways: in memory from a layout the caller fills in, or straight
 * to disk with generated signals. Both go through encodeHeader, encodeDescriptor and putBigEndian,
 * so the byte layout is defined once. The in-memory encoder stores what it is given without
 * checking it against the data. The disk writer first has planSampleRecording work out every
 * block's offset and length, then writes the head and the blocks in channel order; that order is
 * what makes the stored offsets true. largestSampleRecordingRows searches with the same plan, so
 * its answer agrees with what the writer accepts.
 */
#include "samples/sample_recording.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <numbers>

namespace {

constexpr std::size_t headerBytes = 36;
constexpr std::size_t descriptorBytes = 40;

// Fills from the last byte backwards and drops whatever lies above the given width. A negative
// number converted to unsigned keeps its two's complement form: -2 in two bytes becomes FF FE, and
// 75 becomes 00 4B.
void putBigEndian(unsigned char* at, std::uint64_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) {
        at[i] = static_cast<unsigned char>(value & 0xFF);
        value >>= 8;
    }
}

void encodeHeader(unsigned char* header, int channelCount, std::uint16_t rateDivisor) {
    std::memset(header, 0, headerBytes);
    std::memcpy(header, "RECGEN", 6);
    // Only the low byte survives, so a count of 256 would be stored as 0.
    header[7] = static_cast<unsigned char>(channelCount);
    putBigEndian(header + 20, rateDivisor, 2);
}

void encodeDescriptor(unsigned char* descriptor, const SampleChannel& channel, int index) {
    std::memset(descriptor, 0, descriptorBytes);
    // A label in the part the reader does not interpret.
    char label[12];
    // The modulus keeps the label at exactly five characters, which the copy below counts on:
    // index 0 gives "ch001", index 999 gives "ch000". The terminator is not copied.
    std::snprintf(label, sizeof label, "ch%03d", (index + 1) % 1000);
    std::memcpy(descriptor, label, 5);
    descriptor[11] = channel.widthCode;
    descriptor[12] = channel.dividerA;
    descriptor[14] = channel.dividerB;
    putBigEndian(descriptor + 24, channel.dataOffset, 4);
    putBigEndian(descriptor + 28, channel.dataLength, 4);
}

// What the generator puts in a channel, chosen by channel number.
struct ChannelKind {
    std::uint8_t widthCode;
    std::uint8_t dividerA;
    std::uint8_t dividerB;
    double offset;
    // In sample units. The oscillating channels swing up to 1.2 times this far, as their second
    // sine adds a fifth; the ramp ignores it.
    double amplitude;
    // Factor on Noise::next(). For the ramp it scales the random part of each step instead, and
    // drifting channels do not use it.
    double noise;
    bool drift;  // slowly varying level instead of an oscillation
    bool ramp;   // a counter that wraps
};

// Used in rotation, so channel 8 has the same kind as channel 0. Widths and dividers here also
// decide the block sizes, and with them the row limit.
constexpr ChannelKind kinds[] = {
    {1, 1, 1, 32768.0, 12000.0, 300.0, false, false},  // 16-bit unsigned, full rate
    {2, 1, 1, 0.0, 1.0e6, 2.0e4, false, false},        // 32-bit signed, full rate
    {0, 2, 1, 128.0, 90.0, 0.0, true, false},          // 8-bit slowly varying, g = 2
    {1, 2, 2, 20000.0, 8000.0, 150.0, false, false},   // 16-bit, g = 4
    {2, 4, 2, -5.0e5, 0.0, 10.0, false, true},         // 32-bit ramp, g = 8
    {0, 1, 1, 128.0, 100.0, 8.0, false, false},        // 8-bit, full rate
    {1, 3, 1, 1000.0, 700.0, 40.0, false, false},      // 16-bit, g = 3
    {2, 1, 2, -3.0e4, 2.5e5, 5.0e3, false, false},     // 32-bit signed, g = 2
};

// Small, fast, reproducible generator (xorshift64*).
struct Noise {
    std::uint64_t state;
    // The multiplier is odd, so different seeds always give different starting states, even after
    // the product wraps at 64 bits.
    explicit Noise(std::uint64_t seed) : state(seed * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull) {
        // Zero is a fixed point of the shifts and xors below; the generator would return the same
        // value forever.
        if (state == 0) state = 1;
    }
    // Roughly normal, mean 0, spread about 1.
    double next() {
        double sum = 0.0;
        for (int i = 0; i < 3; ++i) {
            state ^= state >> 12;
            state ^= state << 25;
            state ^= state >> 27;
            std::uint64_t bits = state * 0x2545F4914F6CDD1Dull;
            // The top 53 bits, exactly what a double can hold, become a uniform number from -0.5
            // up to but not including 0.5. Three of them have variance 3/12, a spread of 0.5,
            // which the doubling on return brings to 1. Results therefore stay within -3 to 3.
            sum += static_cast<double>(bits >> 11) * 0x1p-53 - 0.5;
        }
        return sum * 2.0;
    }
};

// Limits instead of wrapping, so an overshoot shows as a flat peak and not as a jump. The 8-bit
// full-rate kind needs it: 128 + 120 + 24 of noise can reach 272, which is stored as 255. Codes
// other than 1 and 2 count as 8-bit.
std::int64_t clampToWidth(double value, std::uint8_t widthCode) {
    double low = 0.0;
    double high = 255.0;
    if (widthCode == 1) high = 65535.0;
    if (widthCode == 2) {
        low = -2147483648.0;
        high = 2147483647.0;
    }
    value = std::nearbyint(value);
    if (value < low) value = low;
    if (value > high) value = high;
    return static_cast<std::int64_t>(value);
}

// Writes one channel's n samples to out; the signal depends on the channel number and the seed.
bool writeChannelBlock(std::FILE* out, const ChannelKind& kind, int index, std::int64_t samples, unsigned seed) {
    const int width = 1 << kind.widthCode;
    const int divider = kind.dividerA * kind.dividerB;
    // Samples are produced 262144 at a time in a buffer of 1 MiB, enough for the widest sample, so
    // memory use does not grow with the recording.
    constexpr std::size_t chunkSamples = 1 << 18;
    auto chunk = std::make_unique<unsigned char[]>(chunkSamples * 4);
    // With channel numbers up to 255, the factor 257 keeps every pair of seed and channel apart,
    // so no two channels share a noise sequence.
    Noise noise(static_cast<std::uint64_t>(seed) * 257u + static_cast<std::uint64_t>(index));

    // Cycles per base row, different for every channel; the phase step covers g rows per sample.
    const double frequency = (0.8 + 0.37 * index + 0.05 * (seed % 7)) / 1024.0;
    // Multiplying by the divider keeps channels of different rates on the same time axis: at g =
    // 4, one sample advances the phase as far as four base rows.
    const double step = 2.0 * std::numbers::pi * frequency * divider;
    const double driftStep = 2.0 * std::numbers::pi * divider / (40.0 * 1024.0 + 97.0 * index);
    // A second, faster component gives the oscillating channels some texture.
    const double step2 = step * 6.3;
    std::int64_t rampValue = static_cast<std::int64_t>(kind.offset);

    std::int64_t k = 0;
    while (k < samples) {
        std::size_t take = static_cast<std::size_t>(std::min<std::int64_t>(samples - k, chunkSamples));
        for (std::size_t j = 0; j < take; ++j) {
            // Counted from the start of the block, not of the chunk, so the sines run on smoothly
            // across chunk borders.
            double position = static_cast<double>(k + static_cast<std::int64_t>(j));
            double value;
            if (kind.ramp) {
                // Each step is between 3 and 33, so the ramp strictly rises until it wraps. Its
                // value carries over from sample to sample and cannot be computed from the
                // position.
                rampValue += 3 + static_cast<std::int64_t>(std::fabs(noise.next()) * kind.noise);
                // Wraps back to -500000 well below the 32-bit maximum, so clamping never flattens
                // the ramp.
                if (rampValue > 2000000000) rampValue = static_cast<std::int64_t>(kind.offset);
                value = static_cast<double>(rampValue);
            } else if (kind.drift) {
                value = kind.offset + kind.amplitude * std::sin(driftStep * position) * std::cos(driftStep * 0.21 * position);
            } else {
                value = kind.offset + kind.amplitude * (std::sin(step * position) + 0.2 * std::sin(step2 * position)) +
                        kind.noise * noise.next();
            }
            putBigEndian(chunk.get() + j * static_cast<std::size_t>(width),
                         static_cast<std::uint64_t>(clampToWidth(value, kind.widthCode)), width);
        }
        // A short write ends the block at once; the caller then deletes the partial file.
        if (std::fwrite(chunk.get(), static_cast<std::size_t>(width), take, out) != take) return false;
        k += static_cast<std::int64_t>(take);
    }
    return true;
}

}  // namespace

// Sized once for all parts: with two channels the gap is at byte 36 + 80 = 116 and the data area
// starts at 118.
std::vector<unsigned char> encodeRecording(const SampleLayout& layout) {
    std::size_t channelCount = layout.channels.size();
    std::vector<unsigned char> bytes(headerBytes + descriptorBytes * channelCount + 2 + layout.dataArea.size());
    // Any negative value means the real count. A declared count that differs changes only the
    // header byte; all descriptors are still written.
    int declared = layout.declaredChannels >= 0 ? layout.declaredChannels : static_cast<int>(channelCount);
    encodeHeader(bytes.data(), declared, layout.rateDivisor);
    for (std::size_t i = 0; i < channelCount; ++i) {
        encodeDescriptor(bytes.data() + headerBytes + descriptorBytes * i, layout.channels[i], static_cast<int>(i));
    }
    std::size_t gapAt = headerBytes + descriptorBytes * channelCount;
    bytes[gapAt] = layout.gap[0];
    bytes[gapAt + 1] = layout.gap[1];
    // An empty vector may hand out a null pointer, which memcpy must not get even for zero bytes.
    if (!layout.dataArea.empty()) std::memcpy(bytes.data() + gapAt + 2, layout.dataArea.data(), layout.dataArea.size());
    return bytes;
}

// Keeps the low bytes without clamping, unlike the generator: 300 with width code 0 becomes 44.
std::vector<unsigned char> encodeSamples(std::uint8_t widthCode, const std::vector<std::int64_t>& values) {
    int width = 1 << widthCode;
    std::vector<unsigned char> bytes(values.size() * static_cast<std::size_t>(width));
    for (std::size_t i = 0; i < values.size(); ++i) {
        putBigEndian(bytes.data() + i * static_cast<std::size_t>(width), static_cast<std::uint64_t>(values[i]), width);
    }
    return bytes;
}

SampleChannel& addChannel(SampleLayout& layout, std::uint8_t widthCode, std::uint8_t dividerA, std::uint8_t dividerB,
                          const std::vector<std::int64_t>& values) {
    std::vector<unsigned char> block = encodeSamples(widthCode, values);
    SampleChannel channel;
    channel.widthCode = widthCode;
    channel.dividerA = dividerA;
    channel.dividerB = dividerB;
    // Has to be read before the block is appended, while the size of the data area is still the
    // new block's start.
    channel.dataOffset = static_cast<std::uint32_t>(layout.dataArea.size());
    channel.dataLength = static_cast<std::uint32_t>(block.size());
    layout.dataArea.insert(layout.dataArea.end(), block.begin(), block.end());
    layout.channels.push_back(channel);
    // The reference points into the vector, so a later addChannel may invalidate it; make changes
    // before adding the next channel.
    return layout.channels.back();
}

namespace {

// The channel table of a sample recording and each channel's samples; false
// when a block's offset or length does not fit its 32-bit field.
bool planSampleRecording(int channels, std::int64_t baseRows, std::vector<SampleChannel>& table,
                         std::vector<std::int64_t>& counts) {
    if (channels < 0 || channels > 255 || baseRows < 0) return false;
    table.assign(static_cast<std::size_t>(channels), SampleChannel{});
    counts.assign(table.size(), 0);
    // Kept in 64 bits so that the running sum cannot wrap before it is compared with the 32-bit
    // limit.
    std::uint64_t offset = 0;
    for (int i = 0; i < channels; ++i) {
        const ChannelKind& kind = kinds[i % std::size(kinds)];
        std::int64_t divider = kind.dividerA * kind.dividerB;
        // Rounds up so that the last, partly covered group of rows still gets a sample: 10240 rows
        // at g = 3 give 3414 samples.
        std::int64_t samples = (baseRows + divider - 1) / divider;
        std::uint64_t length = static_cast<std::uint64_t>(samples) << kind.widthCode;
        // Tests where the block starts and how long it is, not where it ends, so the last block
        // may run past 4 GiB.
        if (length > UINT32_MAX || offset > UINT32_MAX) return false;
        SampleChannel& channel = table[static_cast<std::size_t>(i)];
        channel.widthCode = kind.widthCode;
        channel.dividerA = kind.dividerA;
        channel.dividerB = kind.dividerB;
        channel.dataOffset = static_cast<std::uint32_t>(offset);
        channel.dataLength = static_cast<std::uint32_t>(length);
        counts[static_cast<std::size_t>(i)] = samples;
        offset += length;
    }
    return true;
}

}  // namespace

// For two channels the second block sets the limit: 4 bytes per row up to 4294967295 bytes gives
// 1073741823 rows. A single channel needs 2 bytes per row and reaches INT32_MAX.
std::int64_t largestSampleRecordingRows(int channels) {
    std::vector<SampleChannel> table;
    std::vector<std::int64_t> counts;
    if (!planSampleRecording(channels, 0, table, counts)) return -1;
    // Blocks grow with the rows: the largest that fits, by halving.
    std::int64_t fits = 0, fails = std::int64_t{INT32_MAX} + 1;
    if (planSampleRecording(channels, INT32_MAX, table, counts)) return INT32_MAX;
    // fits always holds a row count that passed the plan and fails one that did not. Zero rows
    // pass for any valid channel count, and 31 halvings close the gap.
    while (fails - fits > 1) {
        const std::int64_t middle = fits + (fails - fits) / 2;
        (planSampleRecording(channels, middle, table, counts) ? fits : fails) = middle;
    }
    return fits;
}

bool writeSampleRecording(const std::string& path, int channels, std::int64_t baseRows, std::uint16_t rateDivisor,
                          unsigned seed) {
    std::vector<SampleChannel> table;
    std::vector<std::int64_t> counts;
    if (!planSampleRecording(channels, baseRows, table, counts)) {
        errno = EOVERFLOW;
        return false;
    }

    // Opening empties an existing file, which is why the plan is checked first.
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) return false;
    std::vector<unsigned char> head(headerBytes + descriptorBytes * table.size() + 2, 0);
    encodeHeader(head.data(), channels, rateDivisor);
    for (std::size_t i = 0; i < table.size(); ++i) {
        encodeDescriptor(head.data() + headerBytes + descriptorBytes * i, table[i], static_cast<int>(i));
    }
    bool written = std::fwrite(head.data(), 1, head.size(), out) == head.size();
    for (int i = 0; written && i < channels; ++i) {
        written = writeChannelBlock(out, kinds[i % std::size(kinds)], i, counts[static_cast<std::size_t>(i)], seed);
    }
    // Closing flushes buffered data, so a full disk may show up only here. It runs after a failed
    // write too, to release the file.
    if (std::fclose(out) != 0) written = false;
    if (!written) {
        // remove may change errno, so the value is kept and put back for the caller's message.
        const int error = errno;
        std::remove(path.c_str());
        errno = error;
    }
    return written;
}
