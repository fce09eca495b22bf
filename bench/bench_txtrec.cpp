// Speed and memory of the text reader on a generated recording of about
// 200 MB (64 channels, values like -123.456), against, in the same run:
//  - the bare number conversion over the same value tokens, already split, so
//    that the reader's own overhead shows: std::from_chars alone, and the
//    reader's own conversion (short plain numbers two at a time, exact
//    quick cases for others, std::from_chars otherwise), both into memory
//    written before; and the reader's own conversion into
//    pages mapped afresh for each run, as any reader's result is (the page
//    faults of a result are a cost no reader avoids; readFile fills two
//    results, its working buffer and the host matrix, the reading core's
//    recread_text_read one, the caller's);
//  - the faster of numpy.loadtxt and pandas.read_csv (C engine) reading the
//    same numbers laid out one sample per line.
//  - cold: `recread text` in a fresh process after idle, alternating with a
//    cold floor program (the data file read once, the result written once
//    into fresh plain pages) at the reader's thread count and on one thread,
//    and numpy.loadtxt in a fresh Python;
//  - warm readFile in a host whose matrices are plain memory
//    (bench/plain_host.cpp) beside the stand-in, the floor at the same
//    thread count and the floor of readFile's one read and two writes, the
//    reading core's recread_text_read into fresh pages on as many threads,
//    and scaling with RECREAD_THREADS = 1, 2, 4 and all cores;
//  - peak memory of a call in a fresh process.
// Goals: readFile on one thread at least 80 % of the bare own conversion
// rate and at least the bare std::from_chars rate, at least 3 GB/s of data
// file warm with all cores through the reading core (recread_text_read),
// cold at least 25 times numpy.loadtxt, and a peak
// memory growth within twice the matrix plus the read buffer. Every ratio names its two sides and their threads; a run
// that fails ends the benchmark with a message and exit status 1.
//
// usage: bench_txtrec [--points N] [--keep FOLDER] [--no-python] [--idle SECONDS] [--rounds N]
//        bench_txtrec --warm HEADER [--plain-host]   (best warm readFile in this process's host,
//          with --plain-host only in the preloaded plain-memory host; prints its seconds and threads)
#include <dlfcn.h>
#include <sys/mman.h>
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

#include <recread.h>

#include "cold_runs.h"
#include "core/text/number_conversion.h"
#include "samples/sample_text_recording.h"
#include "standalone/standalone_host.h"
#include "txtrec/txtrec.h"

namespace {

constexpr int channels = 64;
constexpr std::int32_t defaultPoints = 360'000;  // about 200 MB of text
constexpr int runs = 5;
constexpr double readBufferBytes = 80.0 * 1024 * 1024;  // the reader's window and carry

using Clock = std::chrono::steady_clock;
using ReadFile = TxtrecReadFile;

double secondsOf(const std::function<void()>& work) {
    auto start = Clock::now();
    work();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

[[noreturn]] void fail(const std::string& why) { benchmarkFails(why); }

// The best of count warm calls of readFile, and the threads the last one
// ran on; a failed call ends the benchmark.
TimedRead warmRead(ReadFile* readFile, const std::string& header, int count) {
    double best = 1e300;
    unsigned threads = 0;
    for (int run = 0; run < count; ++run) {
        mxArray* matrix = nullptr;
        standalone::CallOutcome outcome;
        double seconds = secondsOf([&] {
            auto call = [&] { matrix = readFile(header.c_str(), nullptr, nullptr); };
            outcome = standalone::invoke(call);
        });
        if (outcome.failed || matrix == nullptr) {
            fail("readFile of " + header + " failed: " + (outcome.failed ? outcome.message : "null matrix"));
        }
        threads = standalone::workerThreadsOfLastCall();
        mxDestroyArray(matrix);
        best = std::min(best, seconds);
    }
    return {best, threads};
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
void writePerSample(const std::vector<Token>& tokens, std::int32_t points, const std::string& perSamplePath) {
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
}

double pythonBaselineSeconds(const std::string& perSamplePath, std::int32_t points) {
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
    return requiredValue(output, "fastest seconds");
}

ReadFile* loadReadFile() {
    std::string libraryPath = executableFolder() + "/libtxtrec.so";
    void* library = dlopen(libraryPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) fail(std::string("cannot load libtxtrec.so: ") + dlerror());
    auto* readFile = reinterpret_cast<ReadFile*>(dlsym(library, "readFile"));
    if (readFile == nullptr) fail("libtxtrec.so has no readFile");
    return readFile;
}

// Fresh pages for count doubles, as a host's new matrix has; ends the benchmark when none.
double* freshDoubles(std::size_t count) {
    void* memory = mmap(nullptr, count * sizeof(double), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) fail("cannot map " + std::to_string(count * sizeof(double)) + " bytes");
    return static_cast<double*>(memory);
}

// The best of count runs of the reading core's recread_text_read with
// RECREAD_THREADS = threads, each into fresh pages, as recread and a host
// handing its own matrix to the core read.
double coreReadSeconds(const std::string& header, std::size_t cells, int count, unsigned threads) {
    void* library = dlopen((executableFolder() + "/librecread.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) fail(std::string("cannot load librecread.so: ") + dlerror());
    auto* open = reinterpret_cast<int (*)(const char*, recread_text**)>(dlsym(library, "recread_text_open"));
    auto* read = reinterpret_cast<int (*)(recread_text*, const char*, double*)>(dlsym(library, "recread_text_read"));
    auto* close = reinterpret_cast<void (*)(recread_text*)>(dlsym(library, "recread_text_close"));
    if (open == nullptr || read == nullptr || close == nullptr) fail("librecread.so lacks a text function");
    const char* userSetting = std::getenv("RECREAD_THREADS");
    const std::string restore = userSetting == nullptr ? "" : userSetting;
    setenv("RECREAD_THREADS", std::to_string(threads).c_str(), 1);
    recread_text* handle = nullptr;
    if (open(header.c_str(), &handle) != RECREAD_OK) fail("recread_text_open of " + header + " failed");
    double best = 1e300;
    for (int run = 0; run < count; ++run) {
        double* destination = freshDoubles(cells);
        int status = RECREAD_OK;
        best = std::min(best, secondsOf([&] { status = read(handle, nullptr, destination); }));
        munmap(destination, cells * sizeof(double));
        if (status != RECREAD_OK) fail("recread_text_read of " + header + " failed");
    }
    close(handle);
    if (userSetting == nullptr) {
        unsetenv("RECREAD_THREADS");
    } else {
        setenv("RECREAD_THREADS", restore.c_str(), 1);
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    if (int status = freshRunModeMain(argc, argv); status >= 0) return status;
    if ((argc == 3 || argc == 4) && std::strcmp(argv[1], "--warm") == 0) {
        if (argc == 4) {
            if (std::strcmp(argv[3], "--plain-host") != 0) fail(std::string("unknown option ") + argv[3]);
            requirePlainHost();
        }
        TimedRead read = warmRead(loadReadFile(), argv[2], runs);
        std::printf("readFile=%.4f threads=%u\n", read.seconds, read.threadsRun);
        return 0;
    }
    std::int32_t points = defaultPoints;
    std::string keep;
    bool runPython = true;
    double idleSeconds = 10;
    int rounds = 2;
    for (int i = 1; i < argc; ++i) {
        std::string option = argv[i];
        if (option == "--idle" && i + 1 < argc) {
            idleSeconds = std::atof(argv[++i]);
        } else if (option == "--rounds" && i + 1 < argc) {
            rounds = std::atoi(argv[++i]);
        } else if (option == "--points" && i + 1 < argc) {
            points = static_cast<std::int32_t>(std::atol(argv[++i]));
        } else if (option == "--no-python") {
            runPython = false;
        } else if (option == "--keep" && i + 1 < argc) {
            keep = argv[++i];
        } else {
            fail("usage: bench_txtrec [--points N] [--keep FOLDER] [--no-python] [--idle SECONDS] [--rounds N]");
        }
    }
    if (points < 1) fail("--points must be positive");
    if (rounds < 1 || !(idleSeconds >= 0)) fail("--rounds must be at least 1 and --idle not negative");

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
    const double fileBytes = static_cast<double>(std::filesystem::file_size(dataPath));
    const double megabytes = fileBytes / 1e6;
    const double valueCount = static_cast<double>(channels) * points;
    const std::size_t cells = static_cast<std::size_t>(points) * (channels + 1);
    const double matrixBytes = static_cast<double>(cells) * 8.0;
    if (runPython) {
        std::string data = readWhole(dataPath);
        writePerSample(splitValues(data), points, perSamplePath);
    }
    // Written back to disk before timing, so that write-back does not compete with the reads.
    sync();
    floorSeconds(dataPath, 1, 1);  // into the page cache
    ReadFile* readFile = loadReadFile();
    // The threads a call may use here, and those a read of this recording
    // really runs on (recread's too): the floors run on as many.
    const unsigned all = readerThreads();
    const unsigned ran = warmRead(readFile, header, 1).threadsRun;
    const std::string ranText = threadsText(ran);
    std::printf("data file: %.1f MB, %.0f values, matrix %.1f MB; a call may use %s here, a read runs on %s\n",
                megabytes, valueCount, matrixBytes / 1e6, threadsText(all).c_str(), ranText.c_str());
    std::printf("note: the machine may be shared; figures are noisy\n");
    const std::string bin = executableFolder();
    const std::string self = std::filesystem::canonical("/proc/self/exe").string();
    const std::string plainHost = plainHostPreload();

    // Cold: fresh processes after idle, the reader alternating with the floors and numpy.loadtxt.
    const std::string loadtxt = "import sys, numpy; numpy.loadtxt(sys.argv[1], dtype=numpy.float64)";
    std::vector<double> coldRead, coldFloor, coldFloorOne, coldNumpy;
    for (int round = 0; round < rounds; ++round) {
        idle(idleSeconds);
        coldRead.push_back(freshSeconds({bin + "/recread", "text", header}));
        idle(idleSeconds);
        coldFloor.push_back(freshSeconds(floorCommand(self, dataPath, cells, ran)));
        idle(idleSeconds);
        coldFloorOne.push_back(freshSeconds(floorCommand(self, dataPath, cells, 1)));
        if (runPython) {
            idle(idleSeconds);
            coldNumpy.push_back(freshSeconds({"/usr/bin/python3", "-c", loadtxt, perSamplePath}));
        }
    }
    auto best = [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); };

    // Peak memory of a call in a fresh process, over that of a call on a one-value recording.
    {
        std::ofstream tinyHeader(folder + "/tiny.hdr");
        tinyHeader << "DataFile=tiny.dat\nNumberOfChannels=1\nDataPoints=1\nSamplingInterval=1000\n";
        std::ofstream tinyData(folder + "/tiny.dat");
        tinyData << "A 1 \n";
        if (!tinyHeader.flush() || !tinyData.flush()) fail("cannot write the one-value recording");
    }
    const long baseKiB = freshPeakKiB(self, {bin + "/recread", "text", folder + "/tiny.hdr"});
    const long textKiB = freshPeakKiB(self, {bin + "/recread", "text", header});
    const long plainKiB = freshPeakKiB(self, {bin + "/recread", "text", header}, {plainHost});

    // Warm, in this process: scaling and the floor at each thread count.
    const std::vector<ScalingPoint> scaling =
          measureScaling(all, [&] { return warmRead(readFile, header, runs); }, dataPath, cells);
    const TimedRead read = warmRead(readFile, header, runs);
    const std::string plainOutput = captureCommand(plainHost + " '" + self + "' --warm '" + header + "' --plain-host");
    const TimedRead plain{requiredValue(plainOutput, "readFile"), static_cast<unsigned>(requiredValue(plainOutput, "threads"))};

    // The bare conversion over the same tokens, split beforehand.
    std::string data = readWhole(dataPath);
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
    // The reader's own conversion over the same tokens, as its parser
    // meets them in the data file: short plain numbers many at a time, any
    // other token on its own (its quick exact cases, std::from_chars
    // otherwise). It must agree with std::from_chars.
    std::vector<double> ownConverted(tokens.size());
    const char* const dataEnd = data.data() + data.size();
    auto ownConversion = [&](double* out) {
        double* const outEnd = out + tokens.size();
        for (std::size_t i = 0; i < tokens.size();) {
            const char* p = tokens[i].text;
            double* next = out + i;
            convertBlankEndedRun(p, dataEnd, next, outEnd);
            i = static_cast<std::size_t>(next - out);
            if (i == tokens.size()) break;
            const char* begin = tokens[i].text;
            const char* end = begin + tokens[i].length;
            const char* stop;
            bool room = dataEnd - begin >= 32;
            if (!(room && convertPlainToken(begin, tokens[i].length, out[i])) &&
                !convertShortDecimal(begin, end, stop, out[i])) {
                std::from_chars(begin, end, out[i]);
            }
            ++i;
        }
    };
    double ownSeconds = 1e300;
    for (int run = 0; run < runs; ++run) {
        ownSeconds = std::min(ownSeconds, secondsOf([&] { ownConversion(ownConverted.data()); }));
    }
    if (std::memcmp(converted.data(), ownConverted.data(), converted.size() * sizeof(double)) != 0) {
        fail("the reader's quick conversion disagrees with std::from_chars");
    }
    // The same into pages mapped afresh for each run.
    double ownFreshSeconds = 1e300;
    for (int run = 0; run < runs; ++run) {
        double* fresh = freshDoubles(tokens.size());
        double seconds = secondsOf([&] { ownConversion(fresh); });
        const bool same = std::memcmp(fresh, ownConverted.data(), tokens.size() * sizeof(double)) == 0;
        munmap(fresh, tokens.size() * sizeof(double));
        if (!same) fail("the conversion into fresh pages disagrees");
        ownFreshSeconds = std::min(ownFreshSeconds, seconds);
    }
    const double coreSeconds = coreReadSeconds(header, cells, runs, 1);
    const double coreAllSeconds = coreReadSeconds(header, cells, runs, read.threadsRun);
    double pythonSeconds = runPython ? pythonBaselineSeconds(perSamplePath, points) : 0;

    // The floor on the threads each warm read ran on.
    auto floorOn = [&](unsigned threads) { return bestOf(3, [&] { floorSeconds(dataPath, cells, threads); }); };
    const double floorRead = floorOn(read.threadsRun);
    const double floorPlain = plain.threadsRun == read.threadsRun ? floorRead : floorOn(plain.threadsRun);
    // readFile writes its result twice into fresh pages (its working buffer,
    // then the host matrix): the floor of one read and those two writes.
    const double floorTwoWrites =
          bestOf(3, [&] { floorSeconds(dataPath, 2 * cells, read.threadsRun); });
    const std::string readText = "readFile (" + threadsText(read.threadsRun) + ")";
    const std::string plainText = "readFile in the plain host (" + threadsText(plain.threadsRun) + ")";
    std::printf("\ncold, fresh process after %.0f s idle (best of %d):\n", idleSeconds, rounds);
    std::printf("  floor, %-25s %8.1f ms\n", (ranText + ":").c_str(), best(coldFloor) * 1e3);
    std::printf("  floor, %-25s %8.1f ms\n", "1 thread:", best(coldFloorOne) * 1e3);
    std::printf("  recread text, %-18s %8.1f ms\n", (ranText + ":").c_str(), best(coldRead) * 1e3);
    std::printf("  recread text (%s) / floor (%s) = %.2f\n", ranText.c_str(), ranText.c_str(),
                best(coldRead) / best(coldFloor));
    std::printf("  recread text (%s) / floor (1 thread) = %.2f\n", ranText.c_str(), best(coldRead) / best(coldFloorOne));
    if (runPython) {
        std::printf("  numpy.loadtxt, fresh Python, 1 thread: %8.1f ms\n", best(coldNumpy) * 1e3);
        std::printf("  numpy.loadtxt (1 thread) / recread text (%s) = %.2f   (goal >= 25)\n", ranText.c_str(),
                    best(coldNumpy) / best(coldRead));
    }
    std::printf("\nwarm, in-process (best of %d):\n", runs);
    std::printf("  floor, %-25s %8.1f ms\n", (threadsText(read.threadsRun) + ":").c_str(), floorRead * 1e3);
    if (floorPlain != floorRead) {
        std::printf("  floor, %-25s %8.1f ms\n", (threadsText(plain.threadsRun) + ":").c_str(), floorPlain * 1e3);
    }
    std::printf("  readFile, stand-in:              %8.1f ms   %7.1f MB/s   (goal >= 3000 MB/s)\n", read.seconds * 1e3,
                megabytes / read.seconds);
    std::printf("  readFile, plain-memory host:     %8.1f ms   %7.1f MB/s\n", plain.seconds * 1e3, megabytes / plain.seconds);
    std::printf("  bare from_chars, 1 thread:       %8.1f ms   %7.1f MB/s\n", bareSeconds * 1e3, megabytes / bareSeconds);
    std::printf("  bare own conversion, 1 thread:   %8.1f ms   %7.1f MB/s\n", ownSeconds * 1e3, megabytes / ownSeconds);
    std::printf("  bare own conversion into fresh pages, 1 thread: %8.1f ms   %7.1f MB/s\n", ownFreshSeconds * 1e3,
                megabytes / ownFreshSeconds);
    std::printf("  recread_text_read into fresh pages, 1 thread:   %8.1f ms   %7.1f MB/s\n", coreSeconds * 1e3,
                megabytes / coreSeconds);
    std::printf("  recread_text_read into fresh pages, %s: %8.1f ms   %7.1f MB/s   (goal >= 3000 MB/s)\n",
                threadsText(read.threadsRun).c_str(), coreAllSeconds * 1e3, megabytes / coreAllSeconds);
    std::printf("  floor of one read and two writes (%s): %8.1f ms   %7.1f MB/s\n", threadsText(read.threadsRun).c_str(),
                floorTwoWrites * 1e3, megabytes / floorTwoWrites);
    std::printf("  %s / floor (%s) = %.2f\n", readText.c_str(), threadsText(read.threadsRun).c_str(),
                read.seconds / floorRead);
    std::printf("  %s / floor of one read and two writes (%s) = %.2f\n", readText.c_str(),
                threadsText(read.threadsRun).c_str(), read.seconds / floorTwoWrites);
    std::printf("  recread_text_read (%s) / floor (%s) = %.2f\n", threadsText(read.threadsRun).c_str(),
                threadsText(read.threadsRun).c_str(), coreAllSeconds / floorRead);
    std::printf("  %s / floor (%s) = %.2f\n", plainText.c_str(), threadsText(plain.threadsRun).c_str(),
                plain.seconds / floorPlain);
    const ScalingPoint& one = scaling.front();
    std::printf("  rate of readFile (%s) / rate of bare own conversion (1 thread) = %.2f   (goal >= 0.80)\n",
                threadsText(one.threadsRun).c_str(), ownSeconds / one.readFile);
    std::printf("  rate of readFile (%s) / rate of bare from_chars (1 thread) = %.2f   (goal >= 1)\n",
                threadsText(one.threadsRun).c_str(), bareSeconds / one.readFile);
    std::printf("  rate of readFile (%s) / rate of bare own conversion into fresh pages (1 thread) = %.2f\n",
                threadsText(one.threadsRun).c_str(), ownFreshSeconds / one.readFile);
    std::printf("  rate of recread_text_read (1 thread) / rate of bare own conversion into fresh pages (1 thread) = %.2f\n",
                ownFreshSeconds / coreSeconds);
    std::printf("  rate of recread_text_read (1 thread) / rate of bare from_chars (1 thread) = %.2f\n",
                bareSeconds / coreSeconds);
    std::printf("  rate of the floor (%s): %.1f MB/s; of the floor (%s): %.1f MB/s\n",
                threadsText(read.threadsRun).c_str(), megabytes / floorRead, threadsText(one.threadsRun).c_str(),
                megabytes / one.floor);
    if (runPython) {
        std::printf("  fastest of numpy.loadtxt / pandas.read_csv: %8.1f ms\n", pythonSeconds * 1e3);
        std::printf("  fastest of numpy.loadtxt and pandas.read_csv (1 thread) / %s = %.2f\n", readText.c_str(),
                    pythonSeconds / read.seconds);
    }
    std::printf("\nscaling, warm readFile in the stand-in and the floor on the same threads:\n");
    printScaling(scaling, megabytes);
    auto growth = [&](long kib) { return static_cast<double>(kib - baseKiB) * 1024.0; };
    const double peakLimit = 2 * matrixBytes + readBufferBytes;
    std::printf("\npeak memory in a fresh process, over the program's own (%.1f MB), recread on %s:\n",
                static_cast<double>(baseKiB) * 1024.0 / 1e6, ranText.c_str());
    std::printf("  readFile, stand-in:    %8.1f MB   growth / result = %.3f; limit 2 x result + read buffer = %.1f MB  %s\n",
                growth(textKiB) / 1e6, growth(textKiB) / matrixBytes, peakLimit / 1e6,
                textKiB < baseKiB ? "not measured (below the program's own)" : growth(textKiB) <= peakLimit ? "met" : "MISSED");
    std::printf("  readFile, plain host:  %8.1f MB   growth / result = %.3f\n", growth(plainKiB) / 1e6,
                growth(plainKiB) / matrixBytes);

    if (keep.empty()) std::filesystem::remove_all(folder);
    return 0;
}
