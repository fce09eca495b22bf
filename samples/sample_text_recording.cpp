/*
 * Writes a text recording as two files: a short header that names the data file, then the data
 * with one line per channel. The header is complete and closed before the data file is opened.
 * Samples are computed as whole thousandths and turned into digits by formatThousandths, so the
 * locale's decimal sign plays no part. A single Random serves all channels in turn, so adding a
 * draw, or changing the number of points, changes the values of the channels that follow.
 */
#include "sample_text_recording.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

namespace {

struct FileCloser {
    // Serves the early returns, where the result of closing no longer matters. The normal paths
    // release the pointer and check fclose themselves.
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// xorshift64*: small, fast and the same everywhere.
struct Random {
    std::uint64_t state;
    std::uint64_t next() {
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        return state * 2685821657736338717ULL;
    }
    // Uniform in [-range, range].
    std::int64_t symmetric(std::int64_t range) {
        // A range of 2 takes the remainder by 5, 0 to 4, and shifts it to -2 to 2.
        return static_cast<std::int64_t>(next() % static_cast<std::uint64_t>(2 * range + 1)) - range;
    }
};

// Appends thousandths as a decimal with three fraction digits and a blank.
char* formatThousandths(char* out, std::int64_t thousandths) {
    // The sign is written on its own because the whole part can be zero: -250 must become
    // "-0.250", and 0 carries no sign.
    if (thousandths < 0) {
        *out++ = '-';
        thousandths = -thousandths;
    }
    out = std::to_chars(out, out + 24, thousandths / 1000).ptr;
    std::int64_t fraction = thousandths % 1000;
    out[0] = '.';
    // The digits are written one by one to keep leading zeros: 1045 gives "1.045".
    out[1] = static_cast<char>('0' + fraction / 100);
    out[2] = static_cast<char>('0' + fraction / 10 % 10);
    out[3] = static_cast<char>('0' + fraction % 10);
    out[4] = ' ';
    return out + 5;
}

bool writeText(std::FILE* file, const std::string& text) {
    return std::fwrite(text.data(), 1, text.size(), file) == text.size();
}

}  // namespace

std::string sampleChannelName(int index) {
    static const char* const electrodes[] = {"Fp1", "Fp2", "F3", "F4", "C3", "C4", "P3", "P4", "O1", "O2",
                                             "F7",  "F8",  "T3", "T4", "T5", "T6", "Fz", "Cz", "Pz"};
    constexpr int named = sizeof electrodes / sizeof electrodes[0];
    if (index >= 0 && index < named) return electrodes[index];
    return "Ch" + std::to_string(index + 1);
}

bool writeSampleTextRecording(const std::string& headerPath, int channels, std::int32_t points,
                              std::int32_t samplingIntervalMicros, unsigned seed) {
    if (channels < 1 || points < 1 || samplingIntervalMicros == 0) return false;
    std::filesystem::path header(headerPath);
    // Only the last extension is replaced: "out/run.hdr" gives "run.dat" in the folder "out". The
    // header stores the bare name, so the two files can be moved together.
    std::string dataName = header.stem().string() + ".dat";
    std::filesystem::path dataPath = header.parent_path() / dataName;

    File headerFile(std::fopen(headerPath.c_str(), "wb"));
    if (!headerFile) return false;
    std::string headerText = "[Common Infos]\nDataFormat=ASCII\nDataFile=" + dataName +
                             "\nNumberOfChannels=" + std::to_string(channels) +
                             "\nDataPoints=" + std::to_string(points) +
                             "\nSamplingInterval=" + std::to_string(samplingIntervalMicros) + "\n";
    // release() hands over the file before the close, so the deleter cannot close it a second
    // time. A failed flush shows up only in the result of fclose.
    if (!writeText(headerFile.get(), headerText) || std::fclose(headerFile.release()) != 0) return false;

    File dataFile(std::fopen(dataPath.string().c_str(), "wb"));
    if (!dataFile) return false;
    Random random{0x9E3779B97F4A7C15ULL ^ (std::uint64_t{seed} * 0xD1B54A32D192ED03ULL + 1)};
    constexpr std::size_t chunkSize = std::size_t{1} << 20;
    // The chunk is flushed only after a value has passed chunkSize, so the spare bytes must hold
    // one whole value, at most 9 characters as in "-999.999 ", and the room offered to to_chars.
    std::vector<char> chunk(chunkSize + 64);
    for (int c = 0; c < channels; ++c) {
        std::string name = sampleChannelName(c) + " ";
        if (!writeText(dataFile.get(), name)) return false;
        // A slow sine around an offset plus noise, in thousandths, below 1000 in magnitude.
        double offset = static_cast<double>(random.symmetric(300000));
        double amplitude = static_cast<double>(100000 + random.next() % 300000);
        // From 0.001 to 0.05095 radians per point, so a cycle takes about 6283 down to 123 points.
        double frequency = 0.001 + static_cast<double>(random.next() % 1000) * 0.00005;
        std::size_t used = 0;
        for (std::int32_t i = 0; i < points; ++i) {
            double signal = offset + amplitude * std::sin(frequency * i);
            std::int64_t value = std::llround(signal) + random.symmetric(150000);
            // The present ranges peak at 300000 + 399999 + 150000 = 849999, so this limit takes
            // effect only if they are raised. It keeps the whole part to three digits.
            if (value > 999999) value = 999999;
            if (value < -999999) value = -999999;
            used = static_cast<std::size_t>(formatThousandths(chunk.data() + used, value) - chunk.data());
            if (used >= chunkSize) {
                if (std::fwrite(chunk.data(), 1, used, dataFile.get()) != used) return false;
                used = 0;
            }
        }
        // The loop leaves used below chunkSize, so the line feed always fits.
        chunk[used++] = '\n';
        if (std::fwrite(chunk.data(), 1, used, dataFile.get()) != used) return false;
    }
    return std::fclose(dataFile.release()) == 0;
}
