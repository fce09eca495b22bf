// Cost of a MAT-file save of 1 GiB through the stand-in, which reserves the
// space, checks the finished file and makes it durable (fsync of the file,
// rename, fsync of the folder), against the floor of writing the same bytes
// with write() alone, and with write() then one fsync.
//
// usage: bench_save [FOLDER [MIB]]   (default: a temporary folder under /tmp, 1024 MiB)
// The time spent in fsync inside the save itself: run under
//   strace -f -T -e trace=fsync,fdatasync build/bin/bench_save
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host_boundary/result_handoff.h"
#include "standalone/standalone_host.h"

namespace {

using Clock = std::chrono::steady_clock;

double since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// What a benchmark that fails leaves behind otherwise: its files, then its own folder.
std::vector<std::string> leftovers;

[[noreturn]] void fail(const std::string& why) {
    std::fflush(stdout);
    std::fprintf(stderr, "bench_save: %s\n", why.c_str());
    for (const std::string& path : leftovers) remove(path.c_str());
    std::exit(1);
}

// Writes bytes of data to path with write() in 8 MiB blocks; fsync at the
// end when asked. A failure ends the benchmark.
void writePlain(const std::string& path, const double* data, std::size_t bytes, bool sync) {
    int descriptor = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (descriptor < 0) fail("cannot create " + path + ": " + std::strerror(errno));
    const char* next = reinterpret_cast<const char*>(data);
    std::size_t done = 0;
    while (done < bytes) {
        std::size_t block = std::min<std::size_t>(bytes - done, std::size_t{8} << 20);
        ssize_t written = write(descriptor, next + done, block);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) fail("cannot write " + path + ": " + (written < 0 ? std::strerror(errno) : "nothing written"));
        done += static_cast<std::size_t>(written);
    }
    if (sync && fsync(descriptor) != 0) fail("cannot flush " + path + ": " + std::strerror(errno));
    if (close(descriptor) != 0) fail("cannot close " + path + ": " + std::strerror(errno));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 3) {
        std::fprintf(stderr, "usage: bench_save [FOLDER [MIB]]\n");
        return 2;
    }
    std::string folder;
    if (argc > 1) {
        folder = argv[1];
    } else {
        char pattern[] = "/tmp/bench-save-XXXXXX";
        if (mkdtemp(pattern) == nullptr) fail(std::string("cannot make a temporary folder: ") + std::strerror(errno));
        folder = pattern;
    }
    char* end = nullptr;
    std::size_t mebibytes = argc > 2 ? std::strtoul(argv[2], &end, 10) : 1024;
    if (argc > 2 && (*argv[2] < '1' || *argv[2] > '9' || *end != '\0' || mebibytes > 16384)) {
        std::fprintf(stderr, "bench_save: MIB must be a whole number from 1 to 16384\n");
        return 2;
    }
    const std::int32_t columns = 8;
    const std::int32_t rows = static_cast<std::int32_t>((mebibytes << 20) / sizeof(double) / columns);
    std::vector<double> values(static_cast<std::size_t>(rows) * columns);
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<double>(i) * 0.001;
    const std::size_t bytes = values.size() * sizeof(double);
    const std::string target = folder + "/bench.mat";
    const std::string plain = folder + "/plain.bin";
    leftovers = {plain, target};
    if (argc <= 1) leftovers.push_back(folder);

    FatalError fatal{};
    mxArray* matrix = createResultMatrix(values.data(), rows, columns, fatal);
    if (matrix == nullptr) fail("no matrix of " + std::to_string(mebibytes) + " MiB: " + fatal.text);
    std::printf("save of %d x %d doubles (%zu MiB) into %s; every side on 1 thread\n", rows, columns, mebibytes,
                folder.c_str());
    for (int run = 0; run < 3; ++run) {
        auto start = Clock::now();
        writePlain(plain, values.data(), bytes, false);
        double plainSeconds = since(start);
        unlink(plain.c_str());
        start = Clock::now();
        writePlain(plain, values.data(), bytes, true);
        double syncedSeconds = since(start);
        unlink(plain.c_str());
        start = Clock::now();
        saveToMatFile(target.c_str(), matrix, fatal);
        double saveSeconds = since(start);
        if (fatal.text[0] != '\0') fail(std::string("the save failed: ") + fatal.text);
        std::printf("run %d: write %.3f s, write + fsync %.3f s, save %.3f s; save (1 thread) / write + fsync (1 thread) = %.2f\n",
                    run + 1, plainSeconds, syncedSeconds, saveSeconds, saveSeconds / syncedSeconds);
    }
    unlink(target.c_str());
    mxDestroyArray(matrix);
    if (argc <= 1) rmdir(folder.c_str());
    return 0;
}
