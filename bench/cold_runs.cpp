#include "cold_runs.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

}  // namespace

FreshRun runFresh(const std::vector<std::string>& argv, const std::vector<std::string>& environment) {
    std::vector<char*> arguments;
    for (const std::string& argument : argv) arguments.push_back(const_cast<char*>(argument.c_str()));
    arguments.push_back(nullptr);
    std::vector<std::string> entries;
    for (char** entry = environ; *entry != nullptr; ++entry) entries.emplace_back(*entry);
    for (const std::string& extra : environment) entries.push_back(extra);
    std::vector<char*> environmentPointers;
    for (std::string& entry : entries) environmentPointers.push_back(entry.data());
    environmentPointers.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    FreshRun run;
    pid_t child = 0;
    auto start = Clock::now();
    if (posix_spawn(&child, arguments[0], &actions, nullptr, arguments.data(), environmentPointers.data()) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return run;
    }
    int status = 0;
    struct rusage usage {};
    wait4(child, &status, 0, &usage);
    run.seconds = since(start);
    run.peakKiB = usage.ru_maxrss;
    run.succeeded = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    posix_spawn_file_actions_destroy(&actions);
    return run;
}

double freshSeconds(const std::vector<std::string>& argv, const std::vector<std::string>& environment) {
    FreshRun run = runFresh(argv, environment);
    if (!run.succeeded) {
        std::string command;
        for (const std::string& word : argv) command += (command.empty() ? "" : " ") + word;
        std::fprintf(stderr, "benchmark: the run failed: %s\n", command.c_str());
        std::exit(1);
    }
    return run.seconds;
}

long freshPeakKiB(const std::string& self, const std::vector<std::string>& argv,
                  const std::vector<std::string>& environment) {
    std::string output = (std::filesystem::temp_directory_path() / ("bench-peak-" + std::to_string(getpid()))).string();
    std::vector<std::string> command = {self, "--peak-of", output};
    command.insert(command.end(), argv.begin(), argv.end());
    FreshRun run = runFresh(command, environment);
    long kib = -1;
    if (std::FILE* in = std::fopen(output.c_str(), "r")) {
        if (std::fscanf(in, "%ld", &kib) != 1 || !run.succeeded) kib = -1;
        std::fclose(in);
    }
    std::filesystem::remove(output);
    return kib;
}

int peakOfMain(int argc, char** argv) {
    if (argc < 4) return 2;
    pid_t child = fork();
    if (child < 0) return 1;
    if (child == 0) {
        execv(argv[3], argv + 3);
        _exit(127);
    }
    int status = 0;
    struct rusage usage {};
    if (wait4(child, &status, 0, &usage) != child) return 1;
    std::FILE* out = std::fopen(argv[2], "w");
    if (out == nullptr) return 1;
    std::fprintf(out, "%ld\n", usage.ru_maxrss);
    return std::fclose(out) == 0 && WIFEXITED(status) ? 0 : 1;
}

void idle(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }

double floorSeconds(const std::string& path, std::size_t cells, unsigned threads) {
    int descriptor = open(path.c_str(), O_RDONLY);
    if (descriptor < 0) return -1;
    const off_t fileBytes = lseek(descriptor, 0, SEEK_END);
    const std::size_t bytes = cells * sizeof(double);
    auto start = Clock::now();
    void* memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) return -1;
    auto* result = static_cast<double*>(memory);
    auto share = [&](unsigned t) {
        // The file's share read through a reused 1 MiB chunk, the result's share written.
        std::vector<char> chunk(std::size_t{1} << 20);
        const off_t begin = fileBytes / threads * t;
        const off_t end = t + 1 == threads ? fileBytes : fileBytes / threads * (t + 1);
        volatile char sink = 0;
        for (off_t at = begin; at < end;) {
            ssize_t got = pread(descriptor, chunk.data(), std::min<off_t>(end - at, static_cast<off_t>(chunk.size())), at);
            if (got <= 0) break;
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
    double seconds = since(start);
    munmap(memory, bytes);
    close(descriptor);
    return seconds;
}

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

int freshRunModeMain(int argc, char** argv) {
    if (argc >= 4 && std::strcmp(argv[1], "--peak-of") == 0) return peakOfMain(argc, argv);
    if (argc == 5 && std::strcmp(argv[1], "--floor") == 0) {
        double seconds = floorSeconds(argv[2], std::strtoull(argv[3], nullptr, 10),
                                      static_cast<unsigned>(std::atoi(argv[4])));
        std::printf("floor seconds=%.4f\n", seconds);
        return seconds < 0;
    }
    return -1;
}

std::vector<ScalingPoint> measureScaling(unsigned all, const std::function<double()>& readSeconds,
                                         const std::string& floorPath, std::size_t cells) {
    std::vector<ScalingPoint> scaling;
    for (unsigned threads : {1u, 2u, 4u, all}) {
        setenv("RECREAD_THREADS", std::to_string(threads).c_str(), 1);
        double read = readSeconds();
        double floor = bestOf(3, [&] { floorSeconds(floorPath, cells, threads); });
        scaling.push_back({threads, read, floor});
    }
    unsetenv("RECREAD_THREADS");
    return scaling;
}

std::string executableFolder() { return std::filesystem::canonical("/proc/self/exe").parent_path().string(); }

std::string benchSourceFolder() { return RECREAD_BENCH_DIR; }

std::string captureCommand(const std::string& command) {
    std::FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return "";
    std::string output;
    char chunk[4096];
    std::size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) output.append(chunk, got);
    if (pclose(pipe) != 0) return "";
    return output;
}

double valueAfter(const std::string& text, const std::string& key) {
    std::size_t at = text.find(key + "=");
    if (at == std::string::npos) return -1;
    return std::atof(text.c_str() + at + key.size() + 1);
}
