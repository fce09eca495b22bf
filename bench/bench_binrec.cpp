// Speed and memory of the binary reader on a recording of about 200 MB
// (32 channels, mixed sample widths and scan dividers), against a floor
// measured in the same run: reading the file's bytes from the page cache plus
// writing a result-sized matrix twice (working buffer and host matrix).
//
// usage: bench_binrec [RECORDING]   (written there and kept; default: a temporary file)
//        bench_binrec --peak RECORDING   (one full read; prints the peak resident memory)
#include <dlfcn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "binrec/binrec.h"
#include "host/large_buffer.h"
#include "standalone/standalone_host.h"
#include "tools/sample_recording.h"

namespace {

constexpr int channelCount = 32;
constexpr std::int64_t baseRows = 4'480'000;  // about 200 MB with the generator's channel mix
constexpr int runs = 5;

using Clock = std::chrono::steady_clock;

double secondsOf(const std::function<void()>& work) {
    auto start = Clock::now();
    work();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Best of several runs; setup and teardown run outside the timing.
double bestOf(int count, const std::function<void()>& work, const std::function<void()>& after = [] {}) {
    double best = 1e300;
    for (int i = 0; i < count; ++i) {
        best = std::min(best, secondsOf(work));
        after();
    }
    return best;
}

struct Reader {
    void* handle = nullptr;
    BinrecGetFileInfo* getFileInfo = nullptr;
    BinrecReadFile* readFile = nullptr;
    BinrecReadFileEx* readFileEx = nullptr;
};

Reader loadReader() {
    Reader reader;
    reader.handle = dlopen("libbinrec.so", RTLD_NOW | RTLD_LOCAL);
    if (reader.handle == nullptr) {
        std::fprintf(stderr, "cannot load libbinrec.so: %s\n", dlerror());
        std::exit(1);
    }
    reader.getFileInfo = reinterpret_cast<BinrecGetFileInfo*>(dlsym(reader.handle, "getFileInfo"));
    reader.readFile = reinterpret_cast<BinrecReadFile*>(dlsym(reader.handle, "readFile"));
    reader.readFileEx = reinterpret_cast<BinrecReadFileEx*>(dlsym(reader.handle, "readFileEx"));
    return reader;
}

// One host call; exits on a fatal error.
mxArray* hostCall(const std::function<mxArray*()>& call) {
    mxArray* result = nullptr;
    auto body = [&] { result = call(); };
    standalone::CallOutcome outcome = standalone::invoke(body);
    if (outcome.failed || result == nullptr) {
        std::fprintf(stderr, "call failed: %s\n", outcome.failed ? outcome.message.c_str() : "null matrix");
        std::exit(1);
    }
    return result;
}

// Reads the whole file through a reused buffer, as the reader does; returns a checksum.
std::uint64_t readAllBytes(const std::string& path) {
    std::FILE* in = std::fopen(path.c_str(), "rb");
    if (in == nullptr) std::exit(1);
    static std::vector<unsigned char> chunk(std::size_t{1} << 20);
    std::uint64_t sum = 0;
    std::size_t got;
    while ((got = std::fread(chunk.data(), 1, chunk.size(), in)) > 0) sum += chunk[got - 1];
    std::fclose(in);
    return sum;
}

// A fresh buffer of count doubles, written once; huge pages asked for or refused.
void fillFreshBuffer(std::size_t count, bool hugePages) {
    std::size_t bytes = count * sizeof(double);
    void* memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) std::exit(1);
    madvise(memory, bytes, hugePages ? MADV_HUGEPAGE : MADV_NOHUGEPAGE);
    auto* data = static_cast<double*>(memory);
    std::fill_n(data, count, 1.0);
    munmap(memory, bytes);
}

long peakResidentKiB() {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (status == nullptr) return -1;
    char line[256];
    long kib = -1;
    while (std::fgets(line, sizeof line, status) != nullptr) {
        if (std::strncmp(line, "VmHWM:", 6) == 0) kib = std::strtol(line + 6, nullptr, 10);
    }
    std::fclose(status);
    return kib;
}

// In a fresh process: the peak resident memory before and after one full read.
int measurePeak(const std::string& path) {
    Reader reader = loadReader();
    standalone::setConsole(std::fopen("/dev/null", "w"));
    long before = peakResidentKiB();
    mxArray* matrix = hostCall([&] { return reader.readFile(path.c_str(), nullptr); });
    long after = peakResidentKiB();
    mxDestroyArray(matrix);
    std::printf("%ld %ld\n", before, after);
    return 0;
}

double mib(double bytes) { return bytes / (1024.0 * 1024.0); }

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--peak") == 0) return measurePeak(argv[2]);

    std::filesystem::path folder;
    std::string path;
    if (argc >= 2) {
        path = argv[1];
    } else {
        std::string pattern = (std::filesystem::temp_directory_path() / "bench-binrec-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) return 1;
        folder = pattern;
        path = (folder / "recording.bin").string();
    }
    std::printf("writing %s ...\n", path.c_str());
    if (!writeSampleRecording(path, channelCount, baseRows, 75, 1)) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return 1;
    }
    const double fileBytes = static_cast<double>(std::filesystem::file_size(path));

    Reader reader = loadReader();
    std::string console;
    standalone::captureConsole(&console);

    mxArray* info = hostCall([&] { return reader.getFileInfo(path.c_str()); });
    const auto rows = static_cast<std::int64_t>(mxGetPr(info)[2]);
    mxDestroyArray(info);
    const std::size_t cells = static_cast<std::size_t>(rows) * (channelCount + 1);
    const double matrixBytes = static_cast<double>(cells) * sizeof(double);
    std::printf("recording: %.1f MiB, %d channels, %lld rows; result matrix %.1f MiB\n", mib(fileBytes), channelCount,
                static_cast<long long>(rows), mib(matrixBytes));

    readAllBytes(path);  // into the page cache

    // Floor: the file's bytes from the page cache, and two result-sized buffers written fresh.
    const double readSeconds = bestOf(runs, [&] { readAllBytes(path); });
    double* buffers[2] = {nullptr, nullptr};
    std::size_t mapped[2] = {0, 0};
    const double fillSeconds = bestOf(
        runs,
        [&] {
            for (int b = 0; b < 2; ++b) {
                buffers[b] = allocateDoublesRaw(cells, &mapped[b]);
                double* data = buffers[b];
                std::fill_n(data, cells, 1.0);
            }
        },
        [&] {
            for (int b = 0; b < 2; ++b) releaseDoubles(buffers[b], mapped[b]);
        });
    const double floorSeconds = readSeconds + fillSeconds;

    mxArray* matrix = nullptr;
    const double fullSeconds = bestOf(
        runs,
        [&] {
            console.clear();
            matrix = hostCall([&] { return reader.readFile(path.c_str(), nullptr); });
        },
        [&] { mxDestroyArray(matrix); });

    const std::int32_t skip = static_cast<std::int32_t>(rows / 2);
    const double windowSeconds = bestOf(
        runs * 4,
        [&] {
            console.clear();
            matrix = hostCall([&] { return reader.readFileEx(path.c_str(), skip, 1000); });
        },
        [&] { mxDestroyArray(matrix); });

    const double hugeSeconds = bestOf(runs, [&] { fillFreshBuffer(cells, true); });
    const double smallSeconds = bestOf(runs, [&] { fillFreshBuffer(cells, false); });
    standalone::captureConsole(nullptr);

    std::printf("\nfloor: read file %.1f ms + write result twice %.1f ms = %.1f ms\n", readSeconds * 1e3,
                fillSeconds * 1e3, floorSeconds * 1e3);
    std::printf("readFile:                       %8.1f ms   ratio to floor %.2f   (goal <= 1.5)\n", fullSeconds * 1e3,
                fullSeconds / floorSeconds);
    std::printf("readFileEx 1000 rows at %d: %8.3f ms   ratio to readFile %.4f%%   (goal < 1%%)\n", skip,
                windowSeconds * 1e3, 100.0 * windowSeconds / fullSeconds);
    std::printf("fresh result-sized buffer written, with MADV_HUGEPAGE %.1f ms, without %.1f ms: %.2fx faster\n",
                hugeSeconds * 1e3, smallSeconds * 1e3, smallSeconds / hugeSeconds);

    // Peak memory in a fresh process, so that nothing measured above counts.
    std::fflush(stdout);
    std::string command = "'";
    command.append(argv[0]).append("' --peak '").append(path).append("'");
    std::FILE* child = popen(command.c_str(), "r");
    long before = -1, after = -1;
    if (child != nullptr) {
        if (std::fscanf(child, "%ld %ld", &before, &after) != 2) before = after = -1;
        pclose(child);
    }
    // The generator's largest blocks are those of its full-rate 4-byte channels.
    const double largestBlock = static_cast<double>(rows) * 4.0;
    const double bound = 2.0 * matrixBytes + largestBlock;
    const double grown = static_cast<double>(after - before) * 1024.0;
    std::printf("peak memory of a full read: %.1f MiB over the %.1f MiB before it; bound 2 x matrix + one block = %.1f MiB;"
                " ratio %.3f\n",
                mib(grown), mib(static_cast<double>(before) * 1024.0), mib(bound), grown / bound);

    if (!folder.empty()) std::filesystem::remove_all(folder);
    return 0;
}
