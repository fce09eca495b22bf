// Speed and memory of the binary reader on a recording of about 200 MB
// (32 channels, mixed sample widths and scan dividers; a result of about
// 1.2 GB), as users meet it, all measured in one run:
//  - cold: `recread read` in a fresh process after idle, alternating with a
//    cold floor program (the file read once, the result written once into
//    fresh plain pages, one thread), in the stand-in and in a host whose
//    matrices are plain memory it allocates itself (bench/plain_host.cpp);
//  - warm, in-process: readFile and a 1,000-row readFileEx, against the
//    floor at the same thread count and numpy's own decode and expansion;
//  - scaling with RECREAD_THREADS = 1, 2, 4 and all cores;
//  - peak memory of each call, in fresh processes.
//
// usage: bench_binrec [--idle SECONDS] [--rounds N] [RECORDING]
//          (the recording is written there unless it exists; default: a temporary file)
//        bench_binrec --floor RECORDING CELLS THREADS   (one floor run; prints its seconds)
//        bench_binrec --warm RECORDING                  (warm figures in this process's host)
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "binrec/binrec.h"
#include "cold_runs.h"
#include "standalone/standalone_host.h"
#include "tools/sample_recording.h"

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
    if (handle == nullptr) {
        std::fprintf(stderr, "cannot load libbinrec.so: %s\n", dlerror());
        std::exit(1);
    }
    Reader reader;
    reader.getFileInfo = reinterpret_cast<BinrecGetFileInfo*>(dlsym(handle, "getFileInfo"));
    reader.readFile = reinterpret_cast<BinrecReadFile*>(dlsym(handle, "readFile"));
    reader.readFileEx = reinterpret_cast<BinrecReadFileEx*>(dlsym(handle, "readFileEx"));
    return reader;
}

// One host call; exits on a fatal error.
template <class Call>
mxArray* hostCall(Call call) {
    mxArray* result = nullptr;
    auto body = [&] { result = call(); };
    standalone::CallOutcome outcome = standalone::invoke(body);
    if (outcome.failed || result == nullptr) {
        std::fprintf(stderr, "call failed: %s\n", outcome.failed ? outcome.message.c_str() : "null matrix");
        std::exit(1);
    }
    return result;
}

struct Warm {
    double readFile = 0;
    double readFileEx = 0;
};

Warm warmFigures(const Reader& reader, const std::string& path, std::int64_t rows) {
    Warm warm;
    mxArray* matrix = nullptr;
    auto destroy = [&] { mxDestroyArray(matrix); };
    warm.readFile = bestOf(3, [&] { matrix = hostCall([&] { return reader.readFile(path.c_str(), nullptr); }); }, destroy);
    const auto skip = static_cast<std::int32_t>(rows / 2);
    warm.readFileEx =
          bestOf(20, [&] { matrix = hostCall([&] { return reader.readFileEx(path.c_str(), skip, 1000); }); }, destroy);
    return warm;
}

double mib(double bytes) { return bytes / (1024.0 * 1024.0); }

unsigned allThreads() {
    unsigned cores = std::thread::hardware_concurrency();
    return std::clamp(cores, 1u, 16u);
}

}  // namespace

int main(int argc, char** argv) {
    if (int status = freshRunModeMain(argc, argv); status >= 0) return status;
    standalone::setConsole(std::fopen("/dev/null", "w"));
    if (argc == 3 && std::strcmp(argv[1], "--warm") == 0) {
        Reader reader = loadReader();
        mxArray* info = hostCall([&] { return reader.getFileInfo(argv[2]); });
        auto rows = static_cast<std::int64_t>(mxGetPr(info)[2]);
        mxDestroyArray(info);
        Warm warm = warmFigures(reader, argv[2], rows);
        std::printf("readFile=%.4f readFileEx=%.6f\n", warm.readFile, warm.readFileEx);
        return 0;
    }

    double idleSeconds = 10;
    int rounds = 2;
    std::string path;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--idle") == 0 && i + 1 < argc) {
            idleSeconds = std::atof(argv[++i]);
        } else if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) {
            rounds = std::atoi(argv[++i]);
        } else if (argv[i][0] == '-' || !path.empty()) {
            std::fprintf(stderr, "usage: bench_binrec [--idle SECONDS] [--rounds N] [RECORDING]\n");
            return 2;
        } else {
            path = argv[i];
        }
    }
    std::filesystem::path folder;
    if (path.empty()) {
        std::string pattern = (std::filesystem::temp_directory_path() / "bench-binrec-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) return 1;
        folder = pattern;
        path = (folder / "recording.bin").string();
    }
    if (!std::filesystem::exists(path)) {
        std::printf("writing %s ...\n", path.c_str());
        if (!writeSampleRecording(path, channelCount, baseRows, 75, 1)) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
        sync();
    }
    const double fileBytes = static_cast<double>(std::filesystem::file_size(path));
    const std::string bin = executableFolder();
    const std::string self = std::filesystem::canonical("/proc/self/exe").string();
    const std::string plainHost = "LD_PRELOAD=" + bin + "/libplainhost.so";

    Reader reader = loadReader();
    mxArray* info = hostCall([&] { return reader.getFileInfo(path.c_str()); });
    const auto rows = static_cast<std::int64_t>(mxGetPr(info)[2]);
    const int columns = static_cast<int>(mxGetPr(info)[1]) + 1;
    mxDestroyArray(info);
    const std::size_t cells = static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns);
    const double matrixBytes = static_cast<double>(cells) * sizeof(double);
    const unsigned all = allThreads();
    std::printf("recording: %.1f MiB, %d channels, %lld rows; result matrix %.1f MiB; %u threads for 'all'\n",
                mib(fileBytes), columns - 1, static_cast<long long>(rows), mib(matrixBytes), all);
    std::printf("note: the machine may be shared; figures are noisy\n");
    floorSeconds(path, 1, 1);  // the file into the page cache

    // Cold: fresh processes after idle, the reader alternating with the floor.
    std::vector<double> coldRead, coldPlain, coldFloor;
    for (int round = 0; round < rounds; ++round) {
        idle(idleSeconds);
        coldRead.push_back(freshSeconds({bin + "/recread", "read", path}));
        idle(idleSeconds);
        coldFloor.push_back(freshSeconds({self, "--floor", path, std::to_string(cells), "1"}));
        idle(idleSeconds);
        coldPlain.push_back(freshSeconds({bin + "/recread", "read", path}, {plainHost}));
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
          all,
          [&] {
              mxArray* matrix = nullptr;
              return bestOf(
                    3, [&] { matrix = hostCall([&] { return reader.readFile(path.c_str(), nullptr); }); },
                    [&] { mxDestroyArray(matrix); });
          },
          path, cells);
    Warm warm = warmFigures(reader, path, rows);
    std::string plainOutput = captureCommand(plainHost + " '" + self + "' --warm '" + path + "'");
    Warm warmPlain{valueAfter(plainOutput, "readFile"), valueAfter(plainOutput, "readFileEx")};
    std::string numpyOutput =
          captureCommand("/usr/bin/python3 '" + benchSourceFolder() + "/binrec_numpy.py' '" + path + "' 3");
    const double numpySeconds = valueAfter(numpyOutput, "numpy seconds");


    const double floorAll = scaling.back().floor;
    std::printf("\ncold, fresh process after %.0f s idle (best of %d):\n", idleSeconds, rounds);
    std::printf("  floor, one thread:                  %8.1f ms\n", best(coldFloor) * 1e3);
    std::printf("  recread read, stand-in:             %8.1f ms   ratio to cold floor %.2f   (goal <= 0.8)\n",
                best(coldRead) * 1e3, best(coldRead) / best(coldFloor));
    std::printf("  recread read, plain-memory host:    %8.1f ms   ratio to cold floor %.2f\n", best(coldPlain) * 1e3,
                best(coldPlain) / best(coldFloor));
    std::printf("\nwarm, in-process (best of runs), %u threads:\n", all);
    std::printf("  floor at %2u threads:                %8.1f ms\n", all, floorAll * 1e3);
    std::printf("  readFile, stand-in:                 %8.1f ms   ratio to floor %.2f\n", warm.readFile * 1e3,
                warm.readFile / floorAll);
    std::printf("  readFile, plain-memory host:        %8.1f ms   ratio to floor %.2f   (goal <= 1.3)\n",
                warmPlain.readFile * 1e3, warmPlain.readFile / floorAll);
    std::printf("  numpy decode+expand:                %8.1f ms   readFile (plain host) is %.2fx faster   (goal >= 2)\n",
                numpySeconds * 1e3, numpySeconds / warmPlain.readFile);
    std::printf("  readFileEx 1000 rows, stand-in:     %8.3f ms   %.3f%% of readFile   (goal < 1%%)\n",
                warm.readFileEx * 1e3, 100.0 * warm.readFileEx / warm.readFile);
    std::printf("  readFileEx 1000 rows, plain host:   %8.3f ms   %.3f%% of readFile\n", warmPlain.readFileEx * 1e3,
                100.0 * warmPlain.readFileEx / warmPlain.readFile);
    std::printf("\nscaling, warm readFile in the stand-in against the floor at the same thread count:\n");
    std::printf("  threads   readFile ms   floor ms   ratio   speed-up over 1 thread\n");
    for (const ScalingPoint& s : scaling) {
        std::printf("  %7u   %11.1f   %8.1f   %5.2f   %5.2f\n", s.threads, s.readFile * 1e3, s.floor * 1e3,
                    s.readFile / s.floor, scaling.front().readFile / s.readFile);
    }
    auto growth = [&](long kib) { return static_cast<double>(kib - baseKiB) * 1024.0; };
    std::printf("\npeak memory in a fresh process, over the summary call's (%.1f MiB):\n", mib(static_cast<double>(baseKiB) * 1024.0));
    std::printf("  readFile, stand-in:        %8.1f MiB   %.3f x the result   (goal <= 1.25)\n", mib(growth(fullKiB)),
                growth(fullKiB) / matrixBytes);
    std::printf("  readFile, plain host:      %8.1f MiB   %.3f x the result\n", mib(growth(plainKiB)),
                growth(plainKiB) / matrixBytes);
    std::printf("  readFileEx 1000 rows:      %8.1f MiB\n", mib(growth(windowKiB)));

    if (!folder.empty()) std::filesystem::remove_all(folder);
    return 0;
}
