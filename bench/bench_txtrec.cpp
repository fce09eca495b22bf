// Speed and memory of the text reader on a generated recording of about
// 200 MB (64 channels, values like -123.456), against, in the same run:
//  - the bare number conversion over the same value tokens, already split, so
//    that the reader's own overhead shows: std::from_chars alone, and the
//    reader's own conversion (an exact quick case before std::from_chars);
//  - the faster of numpy.loadtxt and pandas.read_csv (C engine) reading the
//    same numbers laid out one sample per line.
// Goals: readFile at least 80 % of the bare conversion rate, at least 4 times
// the faster Python reader, and a peak memory growth within twice the matrix
// plus one read block.
//
// usage: bench_txtrec [--points N] [--keep FOLDER] [--no-python]
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "standalone/standalone_host.h"
#include "tools/sample_text_recording.h"
#include "txtrec/number_conversion.h"
#include "txtrec/txtrec.h"

namespace {

constexpr int channels = 64;
constexpr std::int32_t defaultPoints = 360'000;  // about 200 MB of text
constexpr int runs = 5;
constexpr double readBlockBytes = 256.0 * 1024;  // the reader's block size

using Clock = std::chrono::steady_clock;
using ReadFile = TxtrecReadFile;

double secondsOf(const std::function<void()>& work) {
    auto start = Clock::now();
    work();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

[[noreturn]] void fail(const std::string& why) {
    std::fprintf(stderr, "bench_txtrec: %s\n", why.c_str());
    std::exit(1);
}

std::string readWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) fail("cannot read " + path);
    std::string content;
    in.seekg(0, std::ios::end);
    content.resize(static_cast<std::size_t>(in.tellg()));
    in.seekg(0);
    in.read(content.data(), static_cast<std::streamsize>(content.size()));
    return content;
}

// VmRSS or VmHWM of this process in bytes.
long long statusBytes(const char* key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    std::size_t keyLength = std::strlen(key);
    while (std::getline(status, line)) {
        if (line.compare(0, keyLength, key) == 0 && line[keyLength] == ':') {
            return std::atoll(line.c_str() + keyLength + 1) * 1024;
        }
    }
    return -1;
}

// Resets VmHWM to the current resident size.
bool resetPeak() {
    std::FILE* file = std::fopen("/proc/self/clear_refs", "w");
    if (file == nullptr) return false;
    bool written = std::fputs("5", file) >= 0;
    return std::fclose(file) == 0 && written;
}

struct Token {
    const char* text;
    std::size_t length;
};

// The value tokens of the data file in file order (channel by channel): every
// blank-ended token of a line but its first, the channel name.
std::vector<Token> splitValues(const std::string& data) {
    std::vector<Token> tokens;
    const char* p = data.data();
    const char* end = p + data.size();
    while (p < end) {
        const char* lineEnd = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
        if (lineEnd == nullptr) lineEnd = end;
        const char* q = static_cast<const char*>(std::memchr(p, ' ', static_cast<std::size_t>(lineEnd - p)));
        while (q != nullptr && q + 1 < lineEnd) {
            const char* start = q + 1;
            q = static_cast<const char*>(std::memchr(start, ' ', static_cast<std::size_t>(lineEnd - start)));
            if (q == nullptr) break;
            tokens.push_back({start, static_cast<std::size_t>(q - start)});
        }
        p = lineEnd + 1;
    }
    return tokens;
}

// Writes the numbers one sample per line and times the Python readers on
// them; the faster one's seconds.
double pythonBaselineSeconds(const std::vector<Token>& tokens, std::int32_t points, const std::string& perSamplePath) {
    {
        std::string text;
        text.reserve(tokens.size() * 9);
        for (std::int32_t r = 0; r < points; ++r) {
            for (int c = 0; c < channels; ++c) {
                const Token& token = tokens[static_cast<std::size_t>(c) * points + r];
                text.append(token.text, token.length);
                text += c + 1 < channels ? ' ' : '\n';
            }
        }
        std::ofstream out(perSamplePath, std::ios::binary | std::ios::trunc);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        if (!out) fail("cannot write " + perSamplePath);
    }
    // The script lives beside this source file.
    std::string script = (std::filesystem::path(__FILE__).parent_path() / "txtrec_baseline.py").string();
    std::string command = "/usr/bin/python3 '" + script + "' '" + perSamplePath + "' " + std::to_string(points) + " " +
                          std::to_string(channels);
    std::printf("running %s ...\n", command.c_str());
    std::fflush(stdout);
    std::FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) fail("cannot run the Python baseline");
    std::string output;
    char chunk[4096];
    std::size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) output.append(chunk, got);
    if (pclose(pipe) != 0) fail("the Python baseline failed:\n" + output);
    std::fputs(output.c_str(), stdout);
    std::size_t fastestAt = output.find("fastest seconds=");
    if (fastestAt == std::string::npos) fail("no time from the Python baseline");

    return std::atof(output.c_str() + fastestAt + std::strlen("fastest seconds="));
}

std::string executableFolder() {
    return std::filesystem::canonical("/proc/self/exe").parent_path().string();
}

}  // namespace

int main(int argc, char** argv) {
    std::int32_t points = defaultPoints;
    std::string keep;
    bool runPython = true;
    for (int i = 1; i < argc; ++i) {
        std::string option = argv[i];
        if (option == "--points" && i + 1 < argc) {
            points = static_cast<std::int32_t>(std::atol(argv[++i]));
        } else if (option == "--no-python") {
            runPython = false;
        } else if (option == "--keep" && i + 1 < argc) {
            keep = argv[++i];
        } else {
            fail("usage: bench_txtrec [--points N] [--keep FOLDER] [--no-python]");
        }
    }
    if (points < 1) fail("--points must be positive");

    std::string folder = keep;
    if (folder.empty()) {
        std::string pattern = (std::filesystem::temp_directory_path() / "bench-txtrec-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) fail("mkdtemp failed");
        folder = pattern;
    } else {
        std::filesystem::create_directories(folder);
    }
    std::string header = folder + "/bench.hdr";
    std::string dataPath = folder + "/bench.dat";
    std::string perSamplePath = folder + "/bench-per-sample.txt";

    std::printf("generating %d channels x %d points ...\n", channels, points);
    if (!writeSampleTextRecording(header, channels, points, 1000, 1)) fail("cannot write the recording");
    // Written back to disk before timing, so that write-back does not compete with the reads.
    sync();
    std::string data = readWhole(dataPath);  // also brings the file into the page cache
    double megabytes = static_cast<double>(data.size()) / 1e6;
    double valueCount = static_cast<double>(channels) * points;
    double matrixBytes = static_cast<double>(points) * (channels + 1) * 8.0;
    std::printf("data file: %.1f MB, %.0f values, matrix %.1f MB\n", megabytes, valueCount, matrixBytes / 1e6);

    // The reader, loaded as a host loads it.
    std::string libraryPath = executableFolder() + "/libtxtrec.so";
    void* library = dlopen(libraryPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) fail(std::string("cannot load libtxtrec.so: ") + dlerror());
    auto* readFile = reinterpret_cast<ReadFile*>(dlsym(library, "readFile"));
    if (readFile == nullptr) fail("libtxtrec.so has no readFile");

    double readSeconds = 1e300;
    long long peakGrowth = -1;
    for (int run = 0; run < runs; ++run) {
        bool peakKnown = resetPeak();
        long long before = statusBytes("VmRSS");
        mxArray* matrix = nullptr;
        double seconds = secondsOf([&] {
            auto call = [&] { matrix = readFile(header.c_str(), nullptr, nullptr); };
            standalone::CallOutcome outcome = standalone::invoke(call);
            if (outcome.failed) fail("readFile failed: " + outcome.message);
        });
        if (peakKnown) peakGrowth = std::max(peakGrowth, statusBytes("VmHWM") - before);
        if (mxGetM(matrix) != static_cast<std::size_t>(points) || mxGetN(matrix) != channels + 1) fail("wrong shape");
        mxDestroyArray(matrix);
        readSeconds = std::min(readSeconds, seconds);
    }

    // The bare conversion over the same tokens, split beforehand.
    std::vector<Token> tokens = splitValues(data);
    if (tokens.size() != static_cast<std::size_t>(valueCount)) fail("unexpected token count");
    std::vector<double> converted(tokens.size());
    double bareSeconds = 1e300;
    for (int run = 0; run < runs; ++run) {
        double seconds = secondsOf([&] {
            for (std::size_t i = 0; i < tokens.size(); ++i) {
                std::from_chars(tokens[i].text, tokens[i].text + tokens[i].length, converted[i]);
            }
        });
        bareSeconds = std::min(bareSeconds, seconds);
    }
    // The reader's own conversion (its quick exact cases, std::from_chars
    // otherwise) over the same tokens; it must agree with std::from_chars.
    std::vector<double> ownConverted(tokens.size());
    const char* const dataEnd = data.data() + data.size();
    double ownSeconds = 1e300;
    for (int run = 0; run < runs; ++run) {
        double seconds = secondsOf([&] {
            for (std::size_t i = 0; i < tokens.size(); ++i) {
                const char* begin = tokens[i].text;
                const char* end = begin + tokens[i].length;
                const char* stop;
                bool room = dataEnd - begin >= 32;
                if (!(room && convertPlainToken(begin, tokens[i].length, ownConverted[i])) &&
                    !convertShortDecimal(begin, end, stop, ownConverted[i])) {
                    std::from_chars(begin, end, ownConverted[i]);
                }
            }
        });
        ownSeconds = std::min(ownSeconds, seconds);
    }
    if (std::memcmp(converted.data(), ownConverted.data(), converted.size() * sizeof(double)) != 0) {
        fail("the reader's quick conversion disagrees with std::from_chars");
    }

    // The memory floor of any reader with this result: a fresh working buffer
    // written with the values, and a fresh host matrix they are copied into
    // (host matrices stand in for both). On a virtual machine, first touches
    // of fresh memory can cost as much as the conversion itself.
    double floorSeconds = 1e300;
    for (int run = 0; run < runs; ++run) {
        mxArray* working = nullptr;
        mxArray* matrix = nullptr;
        double seconds = secondsOf([&] {
            working = mxCreateDoubleMatrix(points, channels + 1, 0);
            std::memcpy(mxGetPr(working) + points, ownConverted.data(), ownConverted.size() * sizeof(double));
            matrix = mxCreateDoubleMatrix(points, channels + 1, 0);
            std::memcpy(mxGetPr(matrix), mxGetPr(working), static_cast<std::size_t>(matrixBytes));
            mxDestroyArray(working);
        });
        mxDestroyArray(matrix);
        floorSeconds = std::min(floorSeconds, seconds);
    }

    double pythonSeconds = runPython ? pythonBaselineSeconds(tokens, points, perSamplePath) : 0;

    double readRate = valueCount / readSeconds;
    double bareRate = valueCount / bareSeconds;
    double ownRate = valueCount / ownSeconds;
    // Large buffers and host matrices are mapped in whole huge pages of 2 MiB.
    double hugePage = 2.0 * 1024 * 1024;
    double matrixMapped = std::ceil(matrixBytes / hugePage) * hugePage;
    double peakLimit = 2 * matrixMapped + readBlockBytes;
    std::printf("\n");
    std::printf("readFile:            %8.4f s  %8.1f MB/s  %7.1f M values/s\n", readSeconds, megabytes / readSeconds,
                readRate / 1e6);
    std::printf("bare from_chars:     %8.4f s  %8.1f MB/s  %7.1f M values/s\n", bareSeconds, megabytes / bareSeconds,
                bareRate / 1e6);
    std::printf("bare own conversion: %8.4f s  %8.1f MB/s  %7.1f M values/s\n", ownSeconds, megabytes / ownSeconds,
                ownRate / 1e6);
    std::printf("memory floor:        %8.4f s  (fresh working buffer and host matrix, one copy)\n", floorSeconds);
    if (runPython) {
        std::printf("fastest Python:      %8.4f s  %8.1f MB/s  %7.1f M values/s\n", pythonSeconds,
                    megabytes / pythonSeconds, valueCount / pythonSeconds / 1e6);
    }
    std::printf("readFile / bare from_chars:      %.2f (goal >= 0.80)  %s\n", readRate / bareRate,
                readRate / bareRate >= 0.8 ? "met" : "MISSED");
    std::printf("readFile / bare own conversion:  %.2f (goal >= 0.80)  %s\n", readRate / ownRate,
                readRate / ownRate >= 0.8 ? "met" : "MISSED");
    double necessary = ownSeconds + floorSeconds;
    std::printf("readFile / (bare own conversion + memory floor): %.2f (goal >= 0.80)  %s\n", necessary / readSeconds,
                necessary / readSeconds >= 0.8 ? "met" : "MISSED");
    if (runPython) {
        double ratio = pythonSeconds / readSeconds;
        std::printf("readFile / fastest Python:       %.2f (goal >= 4.00)  %s\n", ratio, ratio >= 4.0 ? "met" : "MISSED");
    }
    if (peakGrowth >= 0) {
        std::printf("peak memory growth: %.1f MB, limit 2 x matrix (as mapped) + read block = %.1f MB (%.3f of it)  %s\n",
                    static_cast<double>(peakGrowth) / 1e6, peakLimit / 1e6, static_cast<double>(peakGrowth) / peakLimit,
                    static_cast<double>(peakGrowth) <= peakLimit ? "met" : "MISSED");
    } else {
        std::printf("peak memory growth: not measurable here (/proc/self/clear_refs unavailable)\n");
    }

    dlclose(library);
    if (keep.empty()) std::filesystem::remove_all(folder);
    return 0;
}
