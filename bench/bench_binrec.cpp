// Speed and memory of the binary reader on a recording of about 200 MB
// (32 channels, mixed sample widths and scan dividers; a result of about
// 1.2 GB), as users meet it, all measured in one run:
//  - cold: `recread read` in a fresh process after idle, alternating with a
//    cold floor program (the file read once, the result written once into
//    fresh plain pages) at recread's thread count and on one thread, in the
//    stand-in and in a host whose matrices are plain memory it allocates
//    itself (bench/plain_host.cpp);
//  - warm, in-process: readFile and a 1,000-row readFileEx, against the
//    floor at the same thread count and numpy's own decode and expansion;
//  - scaling with RECREAD_THREADS = 1, 2, 4 and all cores, the reader and
//    the floor side by side;
//  - peak memory of each call, in fresh processes.
// Every ratio names its two sides and their threads; a run that fails ends
// the benchmark with a message and exit status 1.
//
// usage: bench_binrec [--idle SECONDS] [--rounds N] [RECORDING]
//          (the recording is written there unless it exists; default: a temporary file)
//        bench_binrec --floor RECORDING CELLS THREADS   (one floor run; prints its seconds)
//        bench_binrec --threads                         (the threads a reader call uses here)
//        bench_binrec --warm RECORDING [--plain-host]   (warm figures in this process's host;
//          with --plain-host, only in the preloaded plain-memory host)
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <functional>
#include <vector>

#include "binrec/binrec.h"
#include "cold_runs.h"
#include "standalone/standalone_host.h"
#include "samples/sample_recording.h"

namespace {

constexpr int channelCount = 32;
constexpr std::int64_t baseRows = 4'480'000;  // about 200 MB with the generator's channel mix

struct Reader {
    BinrecGetFileInfo* getFileInfo = nullptr;
    BinrecReadFile* readFile = nullptr;
    BinrecReadFileEx* readFileEx = nullptr;
};

Reader loadReader() {
    void* handle = dlopen((executableFolder() + "/libbinrec.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) benchmarkFails(std::string("cannot load libbinrec.so: ") + dlerror());
    Reader reader;
    reader.getFileInfo = reinterpret_cast<BinrecGetFileInfo*>(dlsym(handle, "getFileInfo"));
    reader.readFile = reinterpret_cast<BinrecReadFile*>(dlsym(handle, "readFile"));
    reader.readFileEx = reinterpret_cast<BinrecReadFileEx*>(dlsym(handle, "readFileEx"));
    if (reader.getFileInfo == nullptr || reader.readFile == nullptr || reader.readFileEx == nullptr) {
        benchmarkFails("libbinrec.so lacks one of its functions");
    }
    return reader;
}

// One host call; exits on a fatal error.
template <class Call>
mxArray* hostCall(Call call) {
    mxArray* result = nullptr;
    auto body = [&] { result = call(); };
    standalone::CallOutcome outcome = standalone::invoke(body);
    if (outcome.failed || result == nullptr) {
        benchmarkFails(std::string("a reader call failed: ") + (outcome.failed ? outcome.message : "null matrix"));
    }
    return result;
}

struct Warm {
    TimedRead readFile{0, 0};
    TimedRead readFileEx{0, 0};
};

// The best of count calls, and the threads the last one ran on.
TimedRead timedCalls(int count, const std::function<mxArray*()>& call) {
    mxArray* matrix = nullptr;
    unsigned threads = 0;
    double seconds = bestOf(
          count, [&] { matrix = hostCall(call); },
          [&] {
              threads = standalone::workerThreadsOfLastCall();
              mxDestroyArray(matrix);
          });
    return {seconds, threads};
}

Warm warmFigures(const Reader& reader, const std::string& path, std::int64_t rows) {
    Warm warm;
    warm.readFile = timedCalls(3, [&] { return reader.readFile(path.c_str(), nullptr); });
    const auto skip = static_cast<std::int32_t>(rows / 2);
    warm.readFileEx = timedCalls(20, [&] { return reader.readFileEx(path.c_str(), skip, 1000); });
    return warm;
}

double mib(double bytes) { return bytes / (1024.0 * 1024.0); }

}  // namespace

int main(int argc, char** argv) {
    if (int status = freshRunModeMain(argc, argv); status >= 0) return status;
    standalone::setConsole(std::fopen("/dev/null", "w"));
    if ((argc == 3 || argc == 4) && std::strcmp(argv[1], "--warm") == 0) {
        if (argc == 4) {
            if (std::strcmp(argv[3], "--plain-host") != 0) benchmarkFails(std::string("unknown option ") + argv[3]);
            requirePlainHost();
        }
        Reader reader = loadReader();
        mxArray* info = hostCall([&] { return reader.getFileInfo(argv[2]); });
        auto rows = static_cast<std::int64_t>(mxGetPr(info)[2]);
        mxDestroyArray(info);
        Warm warm = warmFigures(reader, argv[2], rows);
        std::printf("readFile=%.4f readFileThreads=%u readFileEx=%.6f readFileExThreads=%u\n", warm.readFile.seconds,
                    warm.readFile.threadsRun, warm.readFileEx.seconds, warm.readFileEx.threadsRun);
        return 0;
    }

    RecordingBenchOptions options;
    options.idleSeconds = 10;
    options.rounds = 2;
    if (!parseRecordingBenchOptions(argc, argv, "bench_binrec", options)) return 2;
    const double idleSeconds = options.idleSeconds;
    const int rounds = options.rounds;
    std::string path = options.path;
    std::filesystem::path folder;
    if (path.empty()) {
        std::string pattern = (std::filesystem::temp_directory_path() / "bench-binrec-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) benchmarkFails("cannot make a temporary folder");
        folder = pattern;
        path = (folder / "recording.bin").string();
    }
    if (!std::filesystem::exists(path)) {
        std::printf("writing %s ...\n", path.c_str());
        if (!writeSampleRecording(path, channelCount, baseRows, 75, 1)) benchmarkFails("cannot write " + path);
        sync();
    }
    const double fileBytes = static_cast<double>(std::filesystem::file_size(path));
    const std::string bin = executableFolder();
    const std::string self = std::filesystem::canonical("/proc/self/exe").string();
    const std::string plainHost = plainHostPreload();

    Reader reader = loadReader();
    mxArray* info = hostCall([&] { return reader.getFileInfo(path.c_str()); });
    const auto rows = static_cast<std::int64_t>(mxGetPr(info)[2]);
    const int columns = static_cast<int>(mxGetPr(info)[1]) + 1;
    mxDestroyArray(info);
    const std::size_t cells = static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns);
    const double matrixBytes = static_cast<double>(cells) * sizeof(double);
    // The threads a call may use here, and those a full read of this
    // recording really runs on (recread's too): the floors run on as many.
    const unsigned all = readerThreads();
    const unsigned ran = timedCalls(1, [&] { return reader.readFile(path.c_str(), nullptr); }).threadsRun;
    const std::string allText = threadsText(ran);
    std::printf("recording: %.1f MiB, %d channels, %lld rows; result matrix %.1f MiB; a call may use %s here,"
                " a full read runs on %s\n",
                mib(fileBytes), columns - 1, static_cast<long long>(rows), mib(matrixBytes), threadsText(all).c_str(),
                allText.c_str());
    std::printf("note: the machine may be shared; figures are noisy\n");
    floorSeconds(path, 1, 1);  // the file into the page cache

    // Cold: fresh processes after idle, the reader alternating with the floors.
    std::vector<double> coldRead, coldPlain, coldFloor, coldFloorOne;
    for (int round = 0; round < rounds; ++round) {
        idle(idleSeconds);
        coldRead.push_back(freshSeconds({bin + "/recread", "read", path}));
        idle(idleSeconds);
        coldFloor.push_back(freshSeconds(floorCommand(self, path, cells, ran)));
        idle(idleSeconds);
        coldPlain.push_back(freshSeconds({bin + "/recread", "read", path}, {plainHost}));
        idle(idleSeconds);
        coldFloorOne.push_back(freshSeconds(floorCommand(self, path, cells, 1)));
    }
    auto best = [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); };

    // Peak memory of each call in a fresh process, over that of the summary call.
    const long baseKiB = freshPeakKiB(self, {bin + "/recread", "info", path});
    const long fullKiB = freshPeakKiB(self, {bin + "/recread", "read", path});
    const long plainKiB = freshPeakKiB(self, {bin + "/recread", "read", path}, {plainHost});
    const long windowKiB =
          freshPeakKiB(self, {bin + "/recread", "read", path, "--skip", std::to_string(rows / 2), "--count", "1000"});

    // Warm, in this process: scaling and the floor at each thread count.
    const std::vector<ScalingPoint> scaling = measureScaling(
          all, [&] { return timedCalls(3, [&] { return reader.readFile(path.c_str(), nullptr); }); }, path, cells);
    Warm warm = warmFigures(reader, path, rows);
    std::string plainOutput = captureCommand(plainHost + " '" + self + "' --warm '" + path + "' --plain-host");
    Warm warmPlain{{requiredValue(plainOutput, "readFile"), static_cast<unsigned>(requiredValue(plainOutput, "readFileThreads"))},
                   {requiredValue(plainOutput, "readFileEx"), static_cast<unsigned>(requiredValue(plainOutput, "readFileExThreads"))}};
    std::string numpyOutput =
          captureCommand("/usr/bin/python3 '" + benchSourceFolder() + "/binrec_numpy.py' '" + path + "' 3");
    const double numpySeconds = requiredValue(numpyOutput, "numpy seconds");

    // The floor on the threads each warm read ran on.
    auto floorOn = [&](unsigned threads) { return bestOf(3, [&] { floorSeconds(path, cells, threads); }); };
    const double floorStand = floorOn(warm.readFile.threadsRun);
    const double floorPlain =
          warmPlain.readFile.threadsRun == warm.readFile.threadsRun ? floorStand : floorOn(warmPlain.readFile.threadsRun);
    const std::string stand = "readFile (" + threadsText(warm.readFile.threadsRun) + ")";
    const std::string plain = "readFile in the plain host (" + threadsText(warmPlain.readFile.threadsRun) + ")";
    const std::string floorStandText = "floor (" + threadsText(warm.readFile.threadsRun) + ")";
    const std::string floorPlainText = "floor (" + threadsText(warmPlain.readFile.threadsRun) + ")";
    std::printf("\ncold, fresh process after %.0f s idle (best of %d):\n", idleSeconds, rounds);
    std::printf("  floor, %-30s %8.1f ms\n", (allText + ":").c_str(), best(coldFloor) * 1e3);
    std::printf("  floor, %-30s %8.1f ms\n", "1 thread:", best(coldFloorOne) * 1e3);
    std::printf("  recread read, stand-in, %-13s %8.1f ms\n", (allText + ":").c_str(), best(coldRead) * 1e3);
    std::printf("  recread read, plain host, %-11s %8.1f ms\n", (allText + ":").c_str(), best(coldPlain) * 1e3);
    std::printf("  recread read (%s) / floor (%s) = %.2f   (goal <= 1.2)\n", allText.c_str(), allText.c_str(),
                best(coldRead) / best(coldFloor));
    std::printf("  recread read (%s) / floor (1 thread) = %.2f\n", allText.c_str(), best(coldRead) / best(coldFloorOne));
    std::printf("  recread read in the plain host (%s) / floor (%s) = %.2f\n", allText.c_str(), allText.c_str(),
                best(coldPlain) / best(coldFloor));
    std::printf("\nwarm, in-process (best of runs):\n");
    std::printf("  floor, %-30s %8.1f ms\n", (threadsText(warm.readFile.threadsRun) + ":").c_str(), floorStand * 1e3);
    if (floorPlain != floorStand) {
        std::printf("  floor, %-30s %8.1f ms\n", (threadsText(warmPlain.readFile.threadsRun) + ":").c_str(),
                    floorPlain * 1e3);
    }
    std::printf("  readFile, stand-in:                   %8.1f ms   %s / %s = %.2f\n", warm.readFile.seconds * 1e3,
                stand.c_str(), floorStandText.c_str(), warm.readFile.seconds / floorStand);
    std::printf("  readFile, plain-memory host:          %8.1f ms   %s / %s = %.2f   (goal <= 1.3)\n",
                warmPlain.readFile.seconds * 1e3, plain.c_str(), floorPlainText.c_str(),
                warmPlain.readFile.seconds / floorPlain);
    std::printf("  numpy decode+expand, 1 thread:        %8.1f ms   numpy (1 thread) / %s = %.2f   (goal >= 2)\n",
                numpySeconds * 1e3, plain.c_str(), numpySeconds / warmPlain.readFile.seconds);
    std::printf("  readFileEx 1000 rows, stand-in:       %8.3f ms   readFileEx (%s) / %s = %.3f%%   (goal < 1%%)\n",
                warm.readFileEx.seconds * 1e3, threadsText(warm.readFileEx.threadsRun).c_str(), stand.c_str(),
                100.0 * warm.readFileEx.seconds / warm.readFile.seconds);
    std::printf("  readFileEx 1000 rows, plain host:     %8.3f ms   readFileEx in the plain host (%s) / %s = %.3f%%\n",
                warmPlain.readFileEx.seconds * 1e3, threadsText(warmPlain.readFileEx.threadsRun).c_str(), plain.c_str(),
                100.0 * warmPlain.readFileEx.seconds / warmPlain.readFile.seconds);
    std::printf("\nscaling, warm readFile in the stand-in and the floor, asked for the same threads:\n");
    printScaling(scaling);
    auto growth = [&](long kib) { return static_cast<double>(kib - baseKiB) * 1024.0; };
    std::printf("\npeak memory in a fresh process, over the summary call's (%.1f MiB), recread on %s:\n",
                mib(static_cast<double>(baseKiB) * 1024.0), allText.c_str());
    std::printf("  readFile, stand-in:        %8.1f MiB   growth / result = %.3f   (goal <= 1.25)\n", mib(growth(fullKiB)),
                growth(fullKiB) / matrixBytes);
    std::printf("  readFile, plain host:      %8.1f MiB   growth / result = %.3f\n", mib(growth(plainKiB)),
                growth(plainKiB) / matrixBytes);
    std::printf("  readFileEx 1000 rows:      %8.1f MiB\n", mib(growth(windowKiB)));

    if (!folder.empty()) std::filesystem::remove_all(folder);
    return 0;
}
