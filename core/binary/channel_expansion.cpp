/*
 * Turns a channel's stored big-endian samples into doubles on the base rate's rows, where one
 * sample covers scanDivider rows. neededSamples maps a window of rows to a range of samples, from
 * which compactBytes sizes the memory and needsPadding tells whether the last sample is wanted as
 * well. describeCompact joins the bytes read to that range, and expandCompact then writes any
 * stretch of the window from them. No function keeps state between calls, so stretches can be
 * written in any order.
 */
#include "channel_expansion.h"

#include <algorithm>
#include <bit>
#include <cstring>


namespace {

template <int Width>
inline double sampleValue(const unsigned char* bytes) noexcept {
    if constexpr (Width == 1) {
        return bytes[0];
    } else if constexpr (Width == 2) {
        std::uint16_t raw;
        // memcpy because a sample can start at any address; a direct 16-bit load could be
        // misaligned.
        std::memcpy(&raw, bytes, 2);
        if constexpr (std::endian::native == std::endian::little) raw = __builtin_bswap16(raw);
        return raw;
    } else {
        std::uint32_t raw;
        std::memcpy(&raw, bytes, 4);
        if constexpr (std::endian::native == std::endian::little) raw = __builtin_bswap32(raw);
        // The swap needs the unsigned type; the cast then gives the sign back, so bytes FF FF FF
        // FE become -2. A double holds each 32-bit integer exactly.
        return static_cast<std::int32_t>(raw);
    }
}

double decodeOne(const unsigned char* bytes, int width) noexcept {
    switch (width) {
        case 1: return sampleValue<1>(bytes);
        case 2: return sampleValue<2>(bytes);
        // Any width other than 1 or 2 reads four bytes, so the width must be valid before it gets
        // here.
        default: return sampleValue<4>(bytes);
    }
}

// samples whole samples, each written divider times (Divider 0: the run-time divider).
template <int Width, int Divider>
double* expandRun(const unsigned char* bytes, std::size_t samples, std::int32_t divider, double* out) noexcept {
    if constexpr (Divider == 1) {
        for (std::size_t j = 0; j < samples; ++j) out[j] = sampleValue<Width>(bytes + j * Width);
        return out + samples;
    } else {
        // With a non-zero Divider the copy count is a compile-time constant, which lets the
        // compiler unroll the inner loop.
        const std::size_t g = Divider != 0 ? static_cast<std::size_t>(Divider) : static_cast<std::size_t>(divider);
        for (std::size_t j = 0; j < samples; ++j) {
            double value = sampleValue<Width>(bytes + j * Width);
            double* copies = out + j * g;
            for (std::size_t c = 0; c < g; ++c) copies[c] = value;
        }
        return out + samples * g;
    }
}

template <int Width>
double* expandRunForDivider(const unsigned char* bytes, std::size_t samples, std::int32_t divider,
                            double* out) noexcept {
    switch (divider) {
        case 1: return expandRun<Width, 1>(bytes, samples, divider, out);
        case 2: return expandRun<Width, 2>(bytes, samples, divider, out);
        case 4: return expandRun<Width, 4>(bytes, samples, divider, out);
        case 8: return expandRun<Width, 8>(bytes, samples, divider, out);
        default: return expandRun<Width, 0>(bytes, samples, divider, out);
    }
}

double* expandRunOfWidth(const unsigned char* bytes, std::size_t samples, int width, std::int32_t divider,
                         double* out) noexcept {
    switch (width) {
        case 1: return expandRunForDivider<1>(bytes, samples, divider, out);
        case 2: return expandRunForDivider<2>(bytes, samples, divider, out);
        default: return expandRunForDivider<4>(bytes, samples, divider, out);
    }
}

}  // namespace

double decodeSample(const unsigned char* bytes, int width) noexcept { return decodeOne(bytes, width); }

SampleRange neededSamples(const ChannelDescriptor& channel, std::int64_t first, std::int64_t count) noexcept {
    const std::int64_t g = channel.scanDivider;
    // The divider must be at least 1 and the product must fit 64 bits. With g = 4, 3 samples,
    // first = 6 and count = 7, sampledEnd is min(13, 12) = 12, firstSample is 1 and samples is 11
    // / 4 + 1 - 1 = 2.
    const std::int64_t sampledEnd = std::min(first + count, channel.sampleCount * g);
    // An empty window, or one wholly past the samples; sampledEnd may then lie before first, which
    // the two callers of std::max below allow for.
    if (sampledEnd <= first) return SampleRange{sampledEnd, 0, 0};
    const std::int64_t firstSample = first / g;
    return SampleRange{sampledEnd, firstSample, (sampledEnd - 1) / g + 1 - firstSample};
}

std::size_t compactBytes(const ChannelDescriptor& channel, std::int64_t first, std::int64_t count) noexcept {
    return static_cast<std::size_t>(neededSamples(channel, first, count).samples) *
           static_cast<std::size_t>(channel.sampleWidth);
}

bool needsPadding(const ChannelDescriptor& channel, const SampleRange& range, std::int64_t first,
                  std::int64_t count) noexcept {
    // Without the max, an empty window past the last sample would seem to need padding.
    return first + count > std::max(range.sampledEnd, first) && channel.sampleCount > 0;
}

CompactChannel describeCompact(const ChannelDescriptor& channel, const SampleRange& range, std::int64_t first,
                               const unsigned char* raw, double padValue) noexcept {
    return CompactChannel{raw,           range.firstSample,   range.samples, std::max(range.sampledEnd, first),
                          channel.scanDivider, channel.sampleWidth, padValue};
}

void expandCompact(const CompactChannel& compact, std::int64_t begin, std::int64_t end, double* out) noexcept {
    const std::int64_t g = compact.divider;
    const std::size_t width = static_cast<std::size_t>(compact.width);
    const std::int64_t stop = std::min(end, compact.sampledEnd);
    std::int64_t p = begin;
    if (p < stop) {
        std::int64_t sample = p / g;
        // raw starts at firstSample, not at sample 0, so begin must not lie before the window's
        // first row.
        const unsigned char* bytes = compact.raw + static_cast<std::size_t>(sample - compact.firstSample) * width;
        // A sample whose first copies lie before begin.
        if (std::int64_t skipped = p - sample * g; skipped > 0) {
            // The stretch may end inside this same sample: g = 8, begin = 10, stop = 13 gives
            // min(6, 3) = 3 copies.
            std::int64_t copies = std::min(g - skipped, stop - p);
            std::fill_n(out, copies, decodeOne(bytes, compact.width));
            out += copies;
            p += copies;
            ++sample;
            bytes += width;
        }
        // Samples whose g copies all lie before stop.
        if (const std::int64_t wholeEnd = stop / g; sample < wholeEnd) {
            std::size_t run = static_cast<std::size_t>(wholeEnd - sample);
            out = expandRunOfWidth(bytes, run, compact.width, compact.divider, out);
            bytes += run * width;
            p = wholeEnd * g;
        }
        // A sample whose last copies lie at or after stop.
        if (p < stop) {
            std::fill_n(out, stop - p, decodeOne(bytes, compact.width));
            out += stop - p;
            p = stop;
        }
    }
    // out has moved along with p, so padding follows the last sampled row, or fills everything
    // when begin is already past sampledEnd.
    if (p < end) std::fill_n(out, end - p, compact.padValue);
}
