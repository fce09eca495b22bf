// recread convert: many recordings to MAT-files or CSV, each in a child
// process of its own (a worker that runs out of memory or is killed takes
// no other conversion with it, and the stand-in's console and MAT-file
// settings belong to a process), as many at once as there are cores and
// memory for.
#include <dirent.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <sstream>

#include "checked_output.h"
#include "child_thread_share.h"
#include "commands.h"
#include "csv_output.h"
#include "input_files.h"
#include "progress_display.h"
#include "recording_reads.h"
#include "streamed_commands.h"
#include "runtime/ascii_case.h"
#include "runtime/machine_resources.h"
#include "terminal_text.h"

namespace {

struct Job {
    enum State { pending, running, converted, skipped, failed };
    std::string input;
    bool textHeader = false;
    std::string output;
    std::vector<std::string> inputFiles;
    std::int64_t inputBytes = 0;
    std::int64_t memory = 0;  // estimate of what converting it needs
    State state = pending;
    std::string reason;  // why skipped or failed
    std::string shape;   // "R rows x C columns" once converted
    pid_t child = -1;
    int channel = -1;  // read end of the child's report pipe
    std::string report;
};

volatile std::sig_atomic_t interrupted = 0;
std::vector<struct Job>* activeJobs = nullptr;

void onInterrupt(int) { interrupted = 1; }

std::string folderOf(const std::string& path) {
    std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
}

std::string stemOf(const std::string& path) {
    std::size_t slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    std::size_t dot = name.find_last_of('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

bool isDirectory(const std::string& path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool makeFolders(const std::string& path) {
    if (path.empty() || isDirectory(path)) return true;
    std::size_t slash = path.find_last_of('/');
    if (slash != std::string::npos && slash > 0 && !makeFolders(path.substr(0, slash))) return false;
    if (mkdir(path.c_str(), 0777) == 0 || isDirectory(path)) return true;
    if (errno == EEXIST) errno = ENOTDIR;
    return false;
}

std::int64_t fileBytes(const std::string& path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0 ? static_cast<std::int64_t>(status.st_size) : 0;
}

// Modification time in nanoseconds, or -1 when there is no such file.
std::int64_t modified(const std::string& path) {
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) return -1;
    return static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
}

// What converting a recording holds at once: its host matrix and, while it
// is read, up to as much again of the reading core's working memory.
std::int64_t memoryNeeded(const Job& job) {
    double cells = 0;
    if (job.textHeader) {
        TextRecording header(job.input);
        if (header.ok()) cells = static_cast<double>(header.info().data_points) * (header.info().channels + 1.0);
    } else {
        BinaryRecording binary(job.input);
        if (binary.ok()) cells = static_cast<double>(binary.info().rows) * (binary.info().channels + 1.0);
    }
    return static_cast<std::int64_t>(std::min(cells * 16.0, 9e18)) + (std::int64_t{64} << 20);
}

bool hasBinaryExtension(const std::filesystem::path& path) {
    const std::string extension = path.extension().string();
    return equalsAsciiFolded(extension.data(), extension.size(), ".bin", 4);
}

// Recordings named on the command line, folders expanded to the recordings
// in them; the folders' files that are not recordings go to ignored.
std::vector<Job> collectJobs(const ConvertOptions& options, std::vector<std::string>& ignored) {
    namespace fs = std::filesystem;
    std::vector<Job> jobs;
    for (const std::string& argument : options.inputs) {
        if (!isDirectory(argument)) {
            Job job;
            job.input = argument;
            job.textHeader = recread_identify(argument.c_str()) == RECREAD_KIND_TEXT_HEADER;
            jobs.push_back(job);
            continue;
        }
        std::vector<fs::path> files;
        std::error_code error;
        for (fs::directory_iterator entry(argument, error), end; !error && entry != end; entry.increment(error)) {
            const fs::path& path = entry->path();
            std::error_code kindError;
            if (path.filename().string().front() != '.' && entry->is_regular_file(kindError)) files.push_back(path);
        }
        std::sort(files.begin(), files.end());
        std::vector<std::string> unknown;
        std::vector<std::string> dataFiles;
        for (const fs::path& file : files) {
            Job job;
            job.input = file.string();
            const int kind = recread_identify(job.input.c_str());
            if (kind == RECREAD_KIND_TEXT_HEADER) {
                job.textHeader = true;
                TextRecording header(job.input);
                if (header.ok()) dataFiles.push_back(header.dataPath());
            } else if (kind != RECREAD_KIND_BINARY && !hasBinaryExtension(file)) {
                unknown.push_back(job.input);
                continue;
            }
            jobs.push_back(job);
        }
        // The data files of the folder's text recordings are not recordings of their own.
        for (const std::string& path : unknown) {
            bool isData = std::any_of(dataFiles.begin(), dataFiles.end(),
                                      [&](const std::string& d) { return sameFile(path, d); });
            if (!isData) ignored.push_back(path);
        }
    }
    return jobs;
}

void prepare(std::vector<Job>& jobs, const ConvertOptions& options) {
    std::vector<std::string> everyInput;
    for (Job& job : jobs) {
        job.inputFiles = inputFilesOf(job.input, job.textHeader);
        everyInput.insert(everyInput.end(), job.inputFiles.begin(), job.inputFiles.end());
    }
    std::set<std::string> outputs;
    for (Job& job : jobs) {
        std::string folder = options.outputFolder.empty() ? folderOf(job.input) : options.outputFolder;
        job.output = folder + "/" + stemOf(job.input) + "." + options.format;
        for (const std::string& file : job.inputFiles) job.inputBytes += fileBytes(file);
        if (!outputs.insert(job.output).second) {
            job.state = Job::failed;
            job.reason = job.output + " is also the output of an earlier recording";
            continue;
        }
        std::string refusal = refuseOutput(job.output, everyInput);
        if (!refusal.empty()) {
            job.state = Job::failed;
            job.reason = refusal;
            continue;
        }
        std::int64_t written = modified(job.output);
        std::int64_t newestInput = -1;
        for (const std::string& file : job.inputFiles) newestInput = std::max(newestInput, modified(file));
        if (!options.force && written >= 0 && newestInput >= 0 && written > newestInput) {
            job.state = Job::skipped;
            job.reason = job.output + " is newer than the recording";
            continue;
        }
        job.memory = std::min(memoryNeeded(job), conversionMemoryCeiling(options));
    }
}

// The child's work: one conversion; its outcome goes to the parent as
// "ok\nROWS x COLUMNS" or "failed\nREASON".
std::string convertOne(const Job& job, const ConvertOptions& options) {
    // The MAT-file writer's lines give the cause of a failed save.
    std::string console;
    standalone::captureConsole(&console);
    standalone::setMatCompression(options.compress);
    // A result larger than the memory budget goes to its output piece by piece.
    if (std::optional<std::string> streamed = convertStreamed(job.input, job.textHeader, job.output, options, console)) {
        return *streamed;
    }
    ReadResult result;
    std::vector<std::string> names;
    if (job.textHeader) {
        TextRecording recording(job.input);
        result = readText(recording, nullptr, ReadHooks{});
        if (result.matrix && options.format == "csv" && recording.scan() == RECREAD_OK) names = recording.lineNames();
    } else {
        BinaryRecording recording(job.input);
        result = readBinary(recording, RowWindow{}, ReadHooks{});
    }
    if (!result.matrix) return "failed\n" + result.failure;
    const mxArray* matrix = result.matrix.get();
    std::string shape = std::to_string(mxGetM(matrix)) + " rows x " + std::to_string(mxGetN(matrix)) + " columns";
    if (options.format == "mat") {
        std::string failure = saveMatrix(matrix, job.output);
        if (failure.empty()) return "ok\n" + shape;
        std::string cause;
        std::istringstream lines(console);
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind("MAT-file: ", 0) == 0) cause += (cause.empty() ? "" : "; ") + line;
        }
        return "failed\n" + failure + (cause.empty() ? "" : " (" + cause + ")");
    }
    AtomicFile file(job.output);
    if (!file.open() || !writeCsv(file.writer(), matrix, names) || !file.commit()) {
        int error = file.error() != 0 ? file.error() : file.writer().error();
        return "failed\n" + cannotWrite(job.output, error);
    }
    return "ok\n" + shape;
}

void start(Job& job, const ConvertOptions& options) {
    int ends[2];
    if (pipe(ends) != 0) {
        job.state = Job::failed;
        job.reason = std::string("cannot start a worker: ") + std::strerror(errno);
        return;
    }
    flushStandardOutput();
    pid_t child = fork();
    if (child < 0) {
        close(ends[0]);
        close(ends[1]);
        job.state = Job::failed;
        job.reason = std::string("cannot start a worker: ") + std::strerror(errno);
        return;
    }
    if (child == 0) {
        close(ends[0]);
        std::signal(SIGINT, SIG_DFL);
        std::signal(SIGTERM, SIG_DFL);
        std::string report = convertOne(job, options);
        const char* data = report.data();
        std::size_t left = report.size();
        while (left > 0) {
            ssize_t written = write(ends[1], data, left);
            if (written < 0 && errno == EINTR) continue;
            if (written <= 0) break;
            data += written;
            left -= static_cast<std::size_t>(written);
        }
        _exit(0);
    }
    close(ends[1]);
    job.child = child;
    job.channel = ends[0];
    job.state = Job::running;
}

// Removes what a worker that died may have left: the temporary files in its
// output's folder that no living writer holds.
void removeTemporaries(const std::string& output) { standalone::removeAbandonedTemporaries(folderOf(output)); }

// recread is ending early: its workers end with it, leaving no temporary files.
void stopWorkers() {
    if (activeJobs == nullptr) return;
    for (Job& job : *activeJobs) {
        if (job.state != Job::running) continue;
        kill(job.child, SIGTERM);
        while (waitpid(job.child, nullptr, 0) < 0 && errno == EINTR) {
        }
        removeTemporaries(job.output);
    }
}

void finish(Job& job) {
    close(job.channel);
    job.channel = -1;
    int status = 0;
    while (waitpid(job.child, &status, 0) < 0 && errno == EINTR) {
    }
    std::size_t split = job.report.find('\n');
    std::string verdict = job.report.substr(0, split);
    std::string detail = split == std::string::npos ? "" : job.report.substr(split + 1);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0 && verdict == "ok") {
        job.state = Job::converted;
        job.shape = detail;
        return;
    }
    job.state = Job::failed;
    if (verdict == "failed") {
        job.reason = detail;
    } else if (WIFSIGNALED(status)) {
        job.reason = std::string("the worker was killed by signal ") + std::to_string(WTERMSIG(status)) + " (" +
                     strsignal(WTERMSIG(status)) + ")";
    } else {
        job.reason = "the worker ended without a result";
    }
    removeTemporaries(job.output);
}

struct Display {
    bool terminal = false;
    bool quiet = false;
    ProgressLine line;
    std::chrono::steady_clock::time_point begin = std::chrono::steady_clock::now();

    double elapsed() const {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    }

    // One recording done: a plain line, or on a terminal a failure above the bar.
    void done(const Job& job) {
        std::string text;
        switch (job.state) {
            case Job::converted:
                text = "converted " + job.input + " -> " + job.output + " (" + job.shape + ")";
                break;
            case Job::skipped:
                text = "skipped " + job.input + ": " + job.reason;
                break;
            default:
                text = "failed " + job.input + ": " + job.reason;
                break;
        }
        text = forTerminal(text) + "\n";
        if (terminal) {
            if (job.state != Job::failed) return;
            line.clear();
            std::fputs(text.c_str(), stderr);
            line.redraw();
        } else if (!quiet) {
            standardOutput().write(text);
            flushStandardOutput();
        }
    }

    void progress(const std::vector<Job>& jobs) {
        if (!terminal) return;
        std::size_t finished = 0, total = 0;
        std::int64_t bytesDone = 0, bytesTotal = 0;
        for (const Job& job : jobs) {
            if (job.state == Job::skipped) continue;
            ++total;
            bytesTotal += job.inputBytes;
            if (job.state == Job::converted || job.state == Job::failed) {
                ++finished;
                bytesDone += job.inputBytes;
            }
        }
        double seconds = elapsed();
        std::string left = bytesDone > 0 ? formatDuration(seconds * static_cast<double>(bytesTotal - bytesDone) /
                                                          static_cast<double>(bytesDone)) +
                                               " left"
                                         : "";
        line.draw(progressBar(bytesTotal > 0 ? static_cast<double>(bytesDone) / static_cast<double>(bytesTotal) : 1.0, 30) +
                  " " + std::to_string(finished) + "/" + std::to_string(total) + " recordings  " +
                  formatBytes(bytesDone) + " of " + formatBytes(bytesTotal) + "  " + formatDuration(seconds) + "  " + left);
    }
};

}  // namespace

int runConvert(const ConvertOptions& options) {
    if (!options.outputFolder.empty() && !makeFolders(options.outputFolder)) {
        std::fprintf(stderr, "recread: cannot create %s: %s\n", options.outputFolder.c_str(), std::strerror(errno));
        return 1;
    }
    std::vector<std::string> ignored;
    std::vector<Job> jobs = collectJobs(options, ignored);
    prepare(jobs, options);

    Display display;
    display.terminal = !options.quiet && standardErrorIsTerminal();
    display.quiet = options.quiet;
    for (const Job& job : jobs) {
        if (job.state != Job::pending) display.done(job);
    }
    activeJobs = &jobs;
    setOutputFailureHandler(stopWorkers);
    std::signal(SIGINT, onInterrupt);
    std::signal(SIGTERM, onInterrupt);

    int maxRunning = options.jobs > 0 ? options.jobs : static_cast<int>(usableCores());
    // Each child's share of the cores, among as many as can run at once.
    auto toStart = std::count_if(jobs.begin(), jobs.end(), [](const Job& job) { return job.state == Job::pending; });
    shareCoresWithChildren(static_cast<unsigned>(std::min<std::ptrdiff_t>(maxRunning, toStart)));
    // Memory the children may use: what this process can still have (its control group's limits, v1 or v2).
    std::int64_t budget = static_cast<std::int64_t>(std::min<std::uint64_t>(availableMemoryBytes(), INT64_MAX));
    std::size_t next = 0;
    for (;;) {
        int running = 0;
        std::int64_t inUse = 0;
        for (const Job& job : jobs) {
            if (job.state == Job::running) {
                ++running;
                inUse += job.memory;
            }
        }
        while (next < jobs.size() && jobs[next].state != Job::pending) ++next;
        // Start what fits: always one, more while cores and memory allow.
        while (!interrupted && next < jobs.size() && running < maxRunning && (running == 0 || inUse + jobs[next].memory <= budget)) {
            start(jobs[next], options);
            if (jobs[next].state == Job::running) {
                ++running;
                inUse += jobs[next].memory;
            } else {
                display.done(jobs[next]);
            }
            while (++next < jobs.size() && jobs[next].state != Job::pending) {
            }
        }
        if (running == 0) break;
        if (interrupted) {
            for (Job& job : jobs) {
                if (job.state == Job::running) kill(job.child, SIGTERM);
            }
        }
        std::vector<pollfd> watched;
        std::vector<Job*> owners;
        for (Job& job : jobs) {
            if (job.state == Job::running) {
                watched.push_back({job.channel, POLLIN, 0});
                owners.push_back(&job);
            }
        }
        int ready = poll(watched.data(), watched.size(), 250);
        if (ready < 0 && errno != EINTR) break;
        for (std::size_t i = 0; ready > 0 && i < watched.size(); ++i) {
            if (watched[i].revents == 0) continue;
            char block[4096];
            ssize_t got = read(watched[i].fd, block, sizeof block);
            if (got > 0) {
                owners[i]->report.append(block, static_cast<std::size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                finish(*owners[i]);
                display.done(*owners[i]);
            }
        }
        display.progress(jobs);
    }
    display.line.clear();

    int counts[5] = {0, 0, 0, 0, 0};
    for (const Job& job : jobs) ++counts[job.state];
    outf("converted %d, skipped %d, failed %d of %zu recordings in %.1f s\n", counts[Job::converted], counts[Job::skipped],
         counts[Job::failed], jobs.size(), display.elapsed());
    if (counts[Job::pending] > 0) outf("not started: %d (interrupted)\n", counts[Job::pending]);
    for (const Job& job : jobs) {
        if (job.state == Job::failed) outf("failed: %s: %s\n", forTerminal(job.input).c_str(), forTerminal(job.reason).c_str());
    }
    if (!ignored.empty()) {
        outf("ignored %zu %s:", ignored.size(), ignored.size() == 1 ? "file that is not a recording" : "files that are not recordings");
        for (const std::string& path : ignored) outf(" %s", forTerminal(path).c_str());
        outf("\n");
    }
    flushStandardOutput();
    if (interrupted) return 130;
    return counts[Job::failed] > 0 || counts[Job::pending] > 0 ? 1 : 0;
}
