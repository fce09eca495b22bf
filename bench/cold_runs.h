// What the benchmarks share: fresh processes timed from outside (with
// their peak memory), idle pauses before cold runs, the floor of a reader
// (its input read once, its result written once into fresh plain pages)
// with any number of threads, and best-of timing in-process.
#ifndef BENCH_COLD_RUNS_H
#define BENCH_COLD_RUNS_H

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

struct FreshRun {
    double seconds = 0;  // wall time, spawn to exit
    long peakKiB = 0;    // the process's peak resident memory
    bool succeeded = false;
};

// Runs argv in a fresh process with extra environment entries ("NAME=value"),
// its output sent to /dev/null.
FreshRun runFresh(const std::vector<std::string>& argv, const std::vector<std::string>& environment = {});
// The wall time of runFresh; a run that fails ends the benchmark with a
// message, so that a failing command never shows as a fast one.
double freshSeconds(const std::vector<std::string>& argv, const std::vector<std::string>& environment = {});

// Peak resident memory of argv run in a fresh process, in KiB, or -1. The
// process is started by a small one (self --peak-of), since a process
// spawned straight from a large one starts out with its parent's peak.
long freshPeakKiB(const std::string& self, const std::vector<std::string>& argv,
                  const std::vector<std::string>& environment = {});
// The small starter: self --peak-of OUTPUT COMMAND ARGS...; writes the peak to OUTPUT.
int peakOfMain(int argc, char** argv);

// The modes in which a benchmark runs itself in a fresh process:
// --peak-of (above) and --floor PATH CELLS THREADS (prints "floor seconds=S").
// The exit status of such a run, or -1 when argv asks for neither.
int freshRunModeMain(int argc, char** argv);

// Sleeps so that the next run starts after idle, as a user's first call does.
void idle(double seconds);

// The floor: the file at path read once, and cells doubles written once into
// fresh plain pages, by threads threads. Returns seconds.
double floorSeconds(const std::string& path, std::size_t cells, unsigned threads);

// Best of count runs of work, in seconds; after runs untimed after each.
double bestOf(int count, const std::function<void()>& work, const std::function<void()>& after = [] {});

// One row of a scaling table: the reader's warm time and the floor's, both
// with the same number of threads.
struct ScalingPoint {
    unsigned threads;
    double readFile;
    double floor;
};
// The table for 1, 2, 4 and all threads: RECREAD_THREADS is set for each
// readSeconds() (and unset afterwards); the floor is the best of three runs
// of floorSeconds(floorPath, cells, threads).
std::vector<ScalingPoint> measureScaling(unsigned all, const std::function<double()>& readSeconds,
                                         const std::string& floorPath, std::size_t cells);

// The folder of the running executable, and this source folder.
std::string executableFolder();
std::string benchSourceFolder();

// Runs a shell command; its standard output, or "" when it failed.
std::string captureCommand(const std::string& command);

// Looks for "key=value" in text; the value, or -1.
double valueAfter(const std::string& text, const std::string& key);

#endif
