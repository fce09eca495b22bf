/*
 * Times commands in child processes and work inside this one, and gives the results as seconds,
 * KiB and table rows. runFresh spawns and waits; freshSeconds and freshPeakKiB build on it and end
 * the benchmark when the run failed. A benchmark also starts itself again: freshPeakKiB and
 * floorCommand build argument lists that freshRunModeMain recognises in the child, so both sides
 * must agree on the words and their order. measureScaling hands the thread count over in this
 * process's own environment, so nothing else should rely on RECREAD_THREADS while it runs.
 */
#include "cold_runs.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "runtime/thread_count.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// For messages only: the words are joined by single spaces without quoting, so an argument that
// holds a space looks like two.
std::string commandText(const std::vector<std::string>& argv) {
    std::string command;
    for (const std::string& word : argv) command += (command.empty() ? "" : " ") + word;
    return command;
}

}  // namespace

void benchmarkFails(const std::string& why) {
    // Figures already printed come out before the message when both streams go to the same place.
    std::fflush(stdout);
    std::fprintf(stderr, "benchmark: %s\n", why.c_str());
    std::exit(1);
}

// An option that stands last without its value fails the first two tests and, starting with '-',
// ends in the usage message; so does a second path.
bool parseRecordingBenchOptions(int argc, char** argv, const char* name, RecordingBenchOptions& options) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--idle") == 0 && i + 1 < argc) {
            options.idleSeconds = std::atof(argv[++i]);
        } else if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) {
            options.rounds = std::atoi(argv[++i]);
        } else if (argv[i][0] == '-' || !options.path.empty()) {
            std::fprintf(stderr, "usage: %s [--idle SECONDS] [--rounds N] [RECORDING]\n", name);
            return false;
        } else {
            options.path = argv[i];
        }
    }
    // atoi gives 0 for a word that is no number, so "--rounds x" is refused here. The negated
    // comparison also refuses a NaN, which "idle < 0" would let through.
    if (options.rounds < 1 || !(options.idleSeconds >= 0)) {
        std::fprintf(stderr, "%s: --rounds must be at least 1 and --idle not negative\n", name);
        return false;
    }
    return true;
}

// argv must hold at least the program, and as a path, since posix_spawn does not search PATH. The
// pointer arrays borrow the strings' memory, so argv and entries must stay unchanged until the
// spawn.
FreshRun runFresh(const std::vector<std::string>& argv, const std::vector<std::string>& environment) {
    std::vector<char*> arguments;
    for (const std::string& argument : argv) arguments.push_back(const_cast<char*>(argument.c_str()));
    arguments.push_back(nullptr);
    std::vector<std::string> entries;
    for (char** entry = environ; *entry != nullptr; ++entry) entries.emplace_back(*entry);
    for (const std::string& extra : environment) entries.push_back(extra);
    // Pointers are taken only once entries is complete: growing the vector moves its strings, and
    // a short string carries its characters with it.
    std::vector<char*> environmentPointers;
    for (std::string& entry : entries) environmentPointers.push_back(entry.data());
    environmentPointers.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    FreshRun run;
    pid_t child = 0;
    // The clock starts before the spawn, so creating the process, loading its libraries and its
    // exit all count.
    auto start = Clock::now();
    if (posix_spawn(&child, arguments[0], &actions, nullptr, arguments.data(), environmentPointers.data()) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return run;
    }
    int status = 0;
    struct rusage usage {};
    // wait4 reports the usage of this one child, where getrusage(RUSAGE_CHILDREN) would mix in
    // children waited for earlier.
    wait4(child, &status, 0, &usage);
    run.seconds = since(start);
    run.peakKiB = usage.ru_maxrss;
    // A child killed by a signal has no exit status, so WIFEXITED is asked first.
    run.succeeded = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    posix_spawn_file_actions_destroy(&actions);
    return run;
}

double freshSeconds(const std::vector<std::string>& argv, const std::vector<std::string>& environment) {
    FreshRun run = runFresh(argv, environment);
    if (!run.succeeded) benchmarkFails("the run failed: " + commandText(argv));
    return run.seconds;
}

// The peak comes back through a file because runFresh discards the child's output. The file name
// carries this process's id, so benchmarks running side by side do not share one. The extra
// environment reaches the measured command through the starter, which passes its own on.
long freshPeakKiB(const std::string& self, const std::vector<std::string>& argv,
                  const std::vector<std::string>& environment) {
    std::string output = (std::filesystem::temp_directory_path() / ("bench-peak-" + std::to_string(getpid()))).string();
    std::vector<std::string> command = {self, "--peak-of", output};
    command.insert(command.end(), argv.begin(), argv.end());
    FreshRun run = runFresh(command, environment);
    long kib = -1;
    if (std::FILE* in = std::fopen(output.c_str(), "r")) {
        if (std::fscanf(in, "%ld", &kib) != 1) kib = -1;
        std::fclose(in);
    }
    // Removed before the check below, since benchmarkFails does not return.
    std::filesystem::remove(output);
    if (!run.succeeded || kib < 0) benchmarkFails("the peak memory run failed: " + commandText(argv));
    return kib;
}

// argv[2] is the file for the peak and argv[3] the command's path, followed by its arguments.
// Returns 2 for too few words and 1 for any failure, including one of the command itself.
int peakOfMain(int argc, char** argv) {
    if (argc < 4) return 2;
    pid_t child = fork();
    if (child < 0) return 1;
    if (child == 0) {
        execv(argv[3], argv + 3);
        // _exit rather than exit: the forked copy must not flush stdio buffers or run exit
        // handlers that belong to the parent. Status 127 then makes the parent return 1.
        _exit(127);
    }
    int status = 0;
    struct rusage usage {};
    if (wait4(child, &status, 0, &usage) != child) return 1;
    std::FILE* out = std::fopen(argv[2], "w");
    if (out == nullptr) return 1;
    std::fprintf(out, "%ld\n", usage.ru_maxrss);
    // The text may reach the file only at fclose, so its result decides too.
    return std::fclose(out) == 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
}

void idle(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }

// cells must be at least 1, since mmap refuses a length of 0 and the benchmark would end. The
// calling thread takes share 0 and threads - 1 workers take the rest, both for the timed work and
// for the release after it.
double floorSeconds(const std::string& path, std::size_t cells, unsigned threads) {
    if (threads < 1) threads = 1;
    int descriptor = open(path.c_str(), O_RDONLY);
    if (descriptor < 0) benchmarkFails("the floor cannot open " + path + ": " + std::strerror(errno));
    const off_t fileBytes = lseek(descriptor, 0, SEEK_END);
    const std::size_t bytes = cells * sizeof(double);
    auto start = Clock::now();
    // Mapping reserves addresses only. The kernel supplies zeroed pages when share first writes to
    // them, so that cost falls inside the timed part.
    void* memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) benchmarkFails("the floor cannot map " + std::to_string(bytes) + " bytes");
    auto* result = static_cast<double*>(memory);
    std::atomic<bool> readFailed{false};
    auto share = [&](unsigned t) {
        // The file's share read through a reused 1 MiB chunk, the result's share written.
        std::vector<char> chunk(std::size_t{1} << 20);
        // The last thread takes the remainder: 10 bytes on 4 threads give 10 / 4 = 2 each, so the
        // shares are 0-2, 2-4, 4-6 and 6-10.
        const off_t begin = fileBytes / threads * t;
        const off_t end = t + 1 == threads ? fileBytes : fileBytes / threads * (t + 1);
        volatile char sink = 0;
        for (off_t at = begin; at < end;) {
            // pread takes its own offset, so the threads can share one descriptor without moving a
            // common file position. A short read only advances at by what arrived.
            ssize_t got = pread(descriptor, chunk.data(), std::min<off_t>(end - at, static_cast<off_t>(chunk.size())), at);
            if (got < 0 && errno == EINTR) continue;
            // 0 means the file ended before the size measured above, which counts as a failure
            // too. The flag is looked at after the threads have been joined.
            if (got <= 0) {
                readFailed.store(true);
                break;
            }
            sink = chunk[static_cast<std::size_t>(got) - 1];
            at += got;
        }
        (void)sink;
        const std::size_t first = cells / threads * t;
        const std::size_t last = t + 1 == threads ? cells : cells / threads * (t + 1);
        std::fill(result + first, result + last, 1.0);
    };
    std::vector<std::thread> workers;
    for (unsigned t = 1; t < threads; ++t) workers.emplace_back(share, t);
    share(0);
    for (std::thread& worker : workers) worker.join();
    // Taken before the pages are given back, so the returned time covers mapping, reading and
    // writing only.
    double seconds = since(start);
    // Given back by the threads, each its share, as the readers give back
    // large blocks: munmap alone frees on one thread.
    const std::size_t pageBytes = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    // Rounded up, because madvise needs a page-aligned start and the shares are therefore cut in
    // whole pages: 10000 bytes with 4096-byte pages are 14095 / 4096 = 3 pages.
    const std::size_t pages = (bytes + pageBytes - 1) / pageBytes;
    auto release = [&](unsigned t) {
        const std::size_t first = pages / threads * t;
        const std::size_t last = t + 1 == threads ? pages : pages / threads * (t + 1);
        // With fewer pages than threads the early shares are empty: 3 pages on 4 threads leave all
        // 3 to the last.
        if (last > first) madvise(static_cast<char*>(memory) + first * pageBytes, (last - first) * pageBytes, MADV_DONTNEED);
    };
    // The threads must be joined by now; destroying a joinable std::thread terminates the process.
    workers.clear();
    for (unsigned t = 1; t < threads; ++t) workers.emplace_back(release, t);
    release(0);
    for (std::thread& worker : workers) worker.join();
    munmap(memory, bytes);
    close(descriptor);
    if (readFailed.load()) benchmarkFails("the floor could not read " + path);
    return seconds;
}

std::vector<std::string> floorCommand(const std::string& self, const std::string& path, std::size_t cells,
                                      unsigned threads) {
    return {self, "--floor", path, std::to_string(cells), std::to_string(threads)};
}

unsigned readerThreads() { return callThreadCount(); }

std::string threadsText(unsigned threads) { return std::to_string(threads) + (threads == 1 ? " thread" : " threads"); }

// The smallest time is kept because other load on the machine tends to lengthen a run. With count
// below 1 nothing runs and 1e300 comes back.
double bestOf(int count, const std::function<void()>& work, const std::function<void()>& after) {
    double best = 1e300;
    for (int i = 0; i < count; ++i) {
        auto start = Clock::now();
        work();
        best = std::min(best, since(start));
        after();
    }
    return best;
}

// A benchmark's main calls this first and goes on with its own work on -1. --peak-of takes any
// number of further words, as they belong to the measured command; the other modes want an exact
// count.
int freshRunModeMain(int argc, char** argv) {
    if (argc >= 4 && std::strcmp(argv[1], "--peak-of") == 0) return peakOfMain(argc, argv);
    if (argc == 5 && std::strcmp(argv[1], "--floor") == 0) {
        double seconds = floorSeconds(argv[2], std::strtoull(argv[3], nullptr, 10),
                                      static_cast<unsigned>(std::atoi(argv[4])));
        // Printed as key=value, the form requiredValue looks for.
        std::printf("floor seconds=%.4f\n", seconds);
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--threads") == 0) {
        std::printf("threads=%u\n", readerThreads());
        return 0;
    }
    return -1;
}

std::vector<ScalingPoint> measureScaling(unsigned all, const std::function<TimedRead()>& read,
                                         const std::string& floorPath, std::size_t cells) {
    const char* userSetting = std::getenv("RECREAD_THREADS");
    // Copied, because the setenv calls below may invalidate the pointer getenv returned.
    const std::string restore = userSetting == nullptr ? "" : userSetting;
    std::vector<unsigned> counts;
    for (unsigned threads : {1u, 2u, 4u}) {
        if (threads < all) counts.push_back(threads);
    }
    // Added apart from the loop so that it appears once and last: all = 4 gives 1, 2, 4 and all =
    // 6 gives 1, 2, 4, 6. The first row is therefore on 1 thread, which printScaling relies on.
    counts.push_back(all < 1 ? 1 : all);
    std::vector<ScalingPoint> scaling;
    for (unsigned threads : counts) {
        setenv("RECREAD_THREADS", std::to_string(threads).c_str(), 1);
        TimedRead timed = read();
        // On as many threads as the reader really ran on.
        const unsigned floorThreads = timed.threadsRun > 0 ? timed.threadsRun : threads;
        // bestOf times the whole call, so this floor also holds the release of the pages, which
        // floorSeconds leaves out of the seconds it returns.
        double floor = bestOf(3, [&] { floorSeconds(floorPath, cells, floorThreads); });
        scaling.push_back({threads, floorThreads, timed.seconds, floor});
    }
    // A variable that was not set is removed again rather than left behind empty.
    if (userSetting == nullptr) {
        unsetenv("RECREAD_THREADS");
    } else {
        setenv("RECREAD_THREADS", restore.c_str(), 1);
    }
    return scaling;
}

void printScaling(const std::vector<ScalingPoint>& scaling, double megabytes) {
    std::printf("  RECREAD_THREADS   threads run (reader and floor)   reader ms %s  floor ms   reader / floor"
                "   reader on 1 thread / reader\n",
                megabytes > 0 ? "     MB/s" : "");
    for (const ScalingPoint& s : scaling) {
        char rate[32] = "";
        // readFile is in seconds: 100 MB in 0.05 s print as 2000 MB/s and 50.0 ms, and against a
        // floor of 0.04 s as a ratio of 1.25.
        if (megabytes > 0) std::snprintf(rate, sizeof rate, " %8.0f", megabytes / s.readFile);
        std::printf("  %15u   %30u   %9.1f %s  %8.1f   %14.2f   %27.2f\n", s.threads, s.threadsRun, s.readFile * 1e3,
                    rate, s.floor * 1e3, s.readFile / s.floor, scaling.front().readFile / s.readFile);
    }
}

std::string plainHostPreload() {
    const std::string path = executableFolder() + "/libplainhost.so";
    if (!std::filesystem::exists(path)) benchmarkFails("the plain-memory host " + path + " is missing");
    // Tried here because the dynamic loader only warns about a preload it cannot load and runs the
    // program without it. RTLD_LOCAL keeps the library's matrix functions out of this process's
    // symbol lookups.
    void* library = dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (library == nullptr) benchmarkFails("the plain-memory host cannot be loaded: " + std::string(dlerror()));
    dlclose(library);
    return "LD_PRELOAD=" + path;
}

void requirePlainHost() {
    Dl_info where{};
    // Finds the first definition in the global search order, and dladdr then names the library it
    // lies in.
    void* create = dlsym(RTLD_DEFAULT, "mxCreateDoubleMatrix");
    if (create == nullptr || dladdr(create, &where) == 0 || where.dli_fname == nullptr ||
        std::strstr(where.dli_fname, "libplainhost.so") == nullptr) {
        benchmarkFails(std::string("the matrices do not come from the plain-memory host but from ") +
                       (where.dli_fname != nullptr ? where.dli_fname : "nowhere"));
    }
}

// Resolved through /proc, so neither the working directory nor argv[0] matters.
std::string executableFolder() { return std::filesystem::canonical("/proc/self/exe").parent_path().string(); }

std::string benchSourceFolder() { return RECREAD_BENCH_DIR; }

std::string captureCommand(const std::string& command) {
    std::fflush(stdout);
    std::FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) benchmarkFails("cannot run " + command);
    std::string output;
    char chunk[4096];
    std::size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) output.append(chunk, got);
    // The output is read to its end first, so the command is not cut off while writing. Only
    // standard output is captured; errors go to the benchmark's own standard error.
    if (pclose(pipe) != 0) benchmarkFails("the command failed: " + command + (output.empty() ? "" : "\n" + output));
    return output;
}

// Uses the first "key=" in the text, even as the end of a longer name, so keys must be distinct in
// that sense. From "floor seconds=0.0123" the key "seconds" gives 0.0123.
double requiredValue(const std::string& text, const std::string& key) {
    std::size_t at = text.find(key + "=");
    char* end = nullptr;
    double value = at == std::string::npos ? -1 : std::strtod(text.c_str() + at + key.size() + 1, &end);
    // end still at the start of the number means strtod found none; the negated comparison refuses
    // a NaN as well.
    if (at == std::string::npos || end == text.c_str() + at + key.size() + 1 || !(value >= 0)) {
        benchmarkFails("no figure " + key + " in:\n" + text);
    }
    return value;
}
