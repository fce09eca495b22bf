// What the benchmarks share: fresh processes timed from outside (with
// their peak memory), idle pauses before cold runs, the floor of a reader
// (its input read once, its result written once into fresh plain pages)
// with any number of threads, best-of timing in-process, the scaling table,
// and the plain-memory host preloaded in front of the stand-in.
//
// Every measurement either succeeds or ends the benchmark with a message on
// standard error and exit status 1: a failed run never shows as a time, a
// ratio or a goal met.
#ifndef BENCH_COLD_RUNS_H
#define BENCH_COLD_RUNS_H

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

// Ends the benchmark: "benchmark: WHY" on standard error, exit status 1.
[[noreturn]] void benchmarkFails(const std::string& why);

// The options of a benchmark of one recording: [--idle SECONDS] [--rounds N]
// [RECORDING], the defaults as options holds them on the call. False, with
// name's usage or the bad value on standard error, for anything else.
struct RecordingBenchOptions {
    double idleSeconds = 10;
    int rounds = 2;
    std::string path;  // empty: the benchmark makes its own recording
};
bool parseRecordingBenchOptions(int argc, char** argv, const char* name, RecordingBenchOptions& options);

struct FreshRun {
    double seconds = 0;  // wall time, spawn to exit
    long peakKiB = 0;    // the process's peak resident memory
    bool succeeded = false;
};

// Runs argv in a fresh process with extra environment entries ("NAME=value"),
// its output sent to /dev/null.
FreshRun runFresh(const std::vector<std::string>& argv, const std::vector<std::string>& environment = {});
// The wall time of runFresh; a run that fails ends the benchmark.
double freshSeconds(const std::vector<std::string>& argv, const std::vector<std::string>& environment = {});

// Peak resident memory of argv run in a fresh process, in KiB; a run that
// fails ends the benchmark. The process is started by a small one (self
// --peak-of), since a process spawned straight from a large one starts out
// with its parent's peak.
long freshPeakKiB(const std::string& self, const std::vector<std::string>& argv,
                  const std::vector<std::string>& environment = {});
// The small starter: self --peak-of OUTPUT COMMAND ARGS...; writes the peak to OUTPUT.
int peakOfMain(int argc, char** argv);

// The modes in which a benchmark runs itself in a fresh process:
// --peak-of (above), --floor PATH CELLS THREADS (prints "floor seconds=S")
// and --threads (prints "threads=N", the threads a reader call uses here).
// The exit status of such a run, or -1 when argv asks for none.
int freshRunModeMain(int argc, char** argv);

// Threads a reader call uses by default here (RECREAD_THREADS, or the cores
// this process may use, at most 16), and "1 thread" / "N threads".
unsigned readerThreads();
std::string threadsText(unsigned threads);

// Sleeps so that the next run starts after idle, as a user's first call does.
void idle(double seconds);

// The floor: the file at path read once, and cells doubles written once into
// fresh plain pages, by threads threads, which then give the pages back to
// the kernel, each its share (as the readers give back large blocks; in a
// fresh process that is part of its time). Returns the seconds of reading
// and writing.
double floorSeconds(const std::string& path, std::size_t cells, unsigned threads);
// argv of a fresh process that runs the floor once (self --floor ...).
std::vector<std::string> floorCommand(const std::string& self, const std::string& path, std::size_t cells,
                                      unsigned threads);

// Best of count runs of work, in seconds; after runs untimed after each.
double bestOf(int count, const std::function<void()>& work, const std::function<void()>& after = [] {});

// One warm reader call: its seconds and the threads it really ran on (the
// widest parallel step, as the runtime reports them to the stand-in).
struct TimedRead {
    double seconds;
    unsigned threadsRun;
};

// One row of a scaling table: the reader's warm time and the floor's on
// the same number of threads.
struct ScalingPoint {
    unsigned threads;     // RECREAD_THREADS
    unsigned threadsRun;  // what the reader really ran on, and the floor's threads
    double readFile;
    double floor;
};
// The table for 1, 2 and 4 threads (those below all) and all threads, in
// that order: RECREAD_THREADS is set for each
// read() (and restored afterwards); the floor is the best of three runs of
// floorSeconds(floorPath, cells, T) with T the threads the reader ran on.
std::vector<ScalingPoint> measureScaling(unsigned all, const std::function<TimedRead()>& read,
                                         const std::string& floorPath, std::size_t cells);
// Prints the table: per thread count the reader and the floor side by side,
// their ratio, and the reader's speed-up over itself on one thread; with
// megabytes > 0 also the reader's rate.
void printScaling(const std::vector<ScalingPoint>& scaling, double megabytes = 0);

// The plain-memory host (bench/plain_host.cpp): "LD_PRELOAD=PATH" for a
// fresh process. Ends the benchmark when the library is missing or cannot
// be loaded, rather than letting the stand-in's figures pass for its own.
std::string plainHostPreload();
// In a process started with that preload: ends the benchmark unless the
// host's matrices really come from the plain-memory host.
void requirePlainHost();

// The folder of the running executable, and this source folder.
std::string executableFolder();
std::string benchSourceFolder();

// Runs a shell command; its standard output. A command that fails ends the benchmark.
std::string captureCommand(const std::string& command);

// The number after "key=" in text; ends the benchmark when there is none or it is negative.
double requiredValue(const std::string& text, const std::string& key);

#endif
