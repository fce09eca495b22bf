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
#include <sstream>
#include <unordered_map>
#include <unordered_set>

#include "checked_output.h"
#include "child_thread_share.h"
#include "commands.h"
#include "csv_output.h"
#include "file_identity.h"
#include "progress_display.h"
#include "read_warnings.h"
#include "recording_reads.h"
#include "streamed_commands.h"
#include "runtime/machine_resources.h"
#include "study_inputs.h"
#include "terminal_text.h"

namespace {

// One recording on its way through the run. prepare() leaves it pending or settles it as skipped
// or failed; start() makes it running or failed; finish() makes it converted or failed. The states
// also index the counts in runConvert, so a new one needs room there. A worker has its own copy
// from the fork, and only its report changes the parent's Job.
struct Job {
    enum State { pending, running, converted, skipped, failed };
    std::string input;
    bool textHeader = false;
    std::string folder;    // under the output folder, mirroring the input folder's
    std::string dataPath;  // a text recording's data file, once known
    std::string output;
    std::vector<std::string> inputFiles;
    std::int64_t inputBytes = 0;
    std::int64_t memory = 0;  // estimate of what converting it needs
    State state = pending;
    std::string reason;    // why skipped or failed
    std::string shape;     // "R rows x C columns" once converted
    std::string warnings;  // what the result does not tell, once converted; empty: nothing
    // Identifies a live worker only while the state is running; finish() waits for it, after which
    // the system may give the number to another process.
    pid_t child = -1;
    int channel = -1;  // read end of the child's report pipe
    std::string report;
};

// The handler only sets this flag. runConvert's loop reads it and does the stopping, since little
// else may be done inside a signal handler.
volatile std::sig_atomic_t interrupted = 0;
// Points to runConvert's jobs for stopWorkers, which as an output failure handler takes no
// argument.
std::vector<struct Job>* activeJobs = nullptr;

void onInterrupt(int) { interrupted = 1; }

// "a/b.txt" gives "a", "/b.txt" gives "/" and "b.txt" gives ".".
std::string folderOf(const std::string& path) {
    std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
}

// Only the last extension goes: "x/rec.01.dat" gives "rec.01". A name whose only dot is its first
// character stays whole.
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

// Makes the parents first by calling itself: "a/b/c" makes "a", then "a/b", then "a/b/c". A failed
// mkdir is still a success when the folder is there afterwards, as happens when two workers make
// the same one at once.
bool makeFolders(const std::string& path) {
    if (path.empty() || isDirectory(path)) return true;
    std::size_t slash = path.find_last_of('/');
    if (slash != std::string::npos && slash > 0 && !makeFolders(path.substr(0, slash))) return false;
    if (mkdir(path.c_str(), 0777) == 0 || isDirectory(path)) return true;
    // The name is taken by something that is not a folder, and "File exists" would hide that from
    // the user.
    if (errno == EEXIST) errno = ENOTDIR;
    return false;
}

// Whole seconds would make an output look no newer than a recording written within the same
// second.
std::int64_t nanoseconds(const struct timespec& time) {
    return static_cast<std::int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
}

// What converting a recording holds at once: its host matrix and, while it
// is read, up to as much again of the reading core's working memory.
std::int64_t memoryNeeded(const Job& job) {
    // Counted in double, so a huge product cannot overflow. A header that cannot be read leaves 0
    // cells, and the job then counts with the fixed 64 MiB alone.
    double cells = 0;
    if (job.textHeader) {
        TextRecording header(job.input);
        if (header.ok()) cells = static_cast<double>(header.info().data_points) * (header.info().channels + 1.0);
    } else {
        BinaryRecording binary(job.input);
        if (binary.ok()) cells = static_cast<double>(binary.info().rows) * (binary.info().channels + 1.0);
    }
    // 16 bytes a cell are two 8-byte doubles: 1000000 rows of 9 channels are 10000000 cells, so
    // 160 MB and the 64 MiB. The limit of 9e18 lies below the largest 64-bit integer, about
    // 9.22e18, and leaves room for the addition.
    return static_cast<std::int64_t>(std::min(cells * 16.0, 9e18)) + (std::int64_t{64} << 20);
}

// "N files" or "1 file that is ..."
std::string counted(std::size_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// The progress line of the scan, on a terminal, redrawn ten times a second at most.
class ScanDisplay {
public:
    // A null line makes show() do nothing, so callers need not ask whether there is a terminal.
    explicit ScanDisplay(ProgressLine* line) : line_(line) {}
    void show(const std::string& text, bool now = false) {
        if (line_ == nullptr) return;
        auto time = std::chrono::steady_clock::now();
        // A text that comes too soon is dropped, not kept for later. Callers pass now for a text
        // that must appear, such as a final count.
        if (!now && time - last_ < std::chrono::milliseconds(100)) return;
        last_ = time;
        line_->draw(text);
    }

private:
    ProgressLine* line_;
    std::chrono::steady_clock::time_point last_{};
};

// Each recording's output, and the skip and refusal rules, with one look at
// each file: the inputs' identities go into one table, so that an output is
// checked against all of them at once.
void prepare(std::vector<Job>& jobs, const ConvertOptions& options, ScanDisplay& display) {
    std::unordered_map<FileIdentity, std::string, FileIdentityHash> inputs;
    // -1 means that none of the job's files could be looked at; its output is then never taken as
    // up to date.
    std::vector<std::int64_t> newestInput(jobs.size(), -1);
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        Job& job = jobs[i];
        if (job.textHeader && job.dataPath.empty()) {
            TextRecording header(job.input);
            if (header.ok()) job.dataPath = header.dataPath();
        }
        job.inputFiles = {job.input};
        if (job.textHeader && !job.dataPath.empty()) job.inputFiles.push_back(job.dataPath);
        for (const std::string& file : job.inputFiles) {
            struct stat status {};
            if (stat(file.c_str(), &status) != 0) continue;
            inputs.emplace(identityOf(status), file);
            job.inputBytes += static_cast<std::int64_t>(status.st_size);
            // The newer of header and data file counts, so a change to either one makes a text
            // recording's output out of date.
            newestInput[i] = std::max(newestInput[i], nanoseconds(status.st_mtim));
        }
    }
    std::unordered_set<std::string> outputs;
    // Needs the whole table of inputs from the loop above, because an output may also be the input
    // of a later job.
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        Job& job = jobs[i];
        display.show("checking outputs: " + std::to_string(i + 1) + " of " + std::to_string(jobs.size()) + " recordings",
                     i == 0 || i + 1 == jobs.size());
        std::string folder = options.outputFolder.empty() ? folderOf(job.input)
                             : job.folder.empty()         ? options.outputFolder
                                                          : options.outputFolder + "/" + job.folder;
        job.output = folder + "/" + stemOf(job.input) + "." + options.format;
        // "a.dat" and "a.txt" in one folder both lead to "a.mat": the first keeps the name and the
        // second fails. A job keeps its claim to the name even when it is itself skipped or
        // refused below.
        if (!outputs.insert(job.output).second) {
            job.state = Job::failed;
            job.reason = pathText(job.output) + " is also the output of an earlier recording";
            continue;
        }
        struct stat status {};
        const bool exists = stat(job.output.c_str(), &status) == 0;
        if (exists && !S_ISREG(status.st_mode)) {
            job.state = Job::failed;
            job.reason = "will not write " + pathText(job.output) + ": it is not a regular file";
            continue;
        }
        if (exists) {
            // stat follows symbolic links, so a link at the output's path is recognised by the
            // input file it leads to, which a comparison of paths would miss.
            auto input = inputs.find(identityOf(status));
            if (input != inputs.end()) {
                job.state = Job::failed;
                job.reason = "will not write " + pathText(job.output) + ": it is the input file " + pathText(input->second);
                continue;
            }
        }
        // The output must be strictly newer; with equal times the recording is converted again.
        // --force passes over this rule but not over the refusals above.
        if (!options.force && exists && newestInput[i] >= 0 && nanoseconds(status.st_mtim) > newestInput[i]) {
            job.state = Job::skipped;
            job.reason = pathText(job.output) + " is newer than the recording";
            continue;
        }
        job.memory = std::min(memoryNeeded(job), conversionMemoryCeiling(options));
    }
}

// The child's work: one conversion; its outcome goes to the parent as
// "ok\nROWS x COLUMNS\nWARNINGS" (WARNINGS empty when there are none) or
// "failed\nREASON". With --strict a recording with warnings is not written.
std::string convertOne(const Job& job, const ConvertOptions& options) {
    // The MAT-file writer's lines give the cause of a failed save.
    std::string console;
    // The text is collected in console for the whole conversion, so that variable must live until
    // the function returns. The setting belongs to the process, which here is the worker.
    standalone::captureConsole(&console);
    standalone::setMatCompression(options.compress);
    auto strictFailure = [&](const std::vector<RecordingWarning>& warnings) {
        return "failed\n" + warningReason(warnings) + " (--strict: not converted)";
    };
    // A result larger than the memory budget goes to its output piece by piece.
    if (conversionStreams(job.input, job.textHeader, options)) {
        const std::vector<RecordingWarning> warnings =
              job.textHeader ? textReadWarnings(job.input, nullptr) : binaryReadWarnings(job.input);
        // Decided before the folder or the output is made, so a refused recording leaves neither
        // behind.
        if (options.strict && !warnings.empty()) return strictFailure(warnings);
        if (!makeFolders(folderOf(job.output))) {
            return "failed\ncannot create " + pathText(folderOf(job.output)) + ": " + std::strerror(errno);
        }
        std::string failure;
        const std::string shape = convertStreamed(job.input, job.textHeader, job.output, options, console, failure);
        return failure.empty() ? "ok\n" + shape + "\n" + warningReason(warnings) : "failed\n" + failure;
    }
    ReadResult result;
    std::vector<std::string> names;
    std::vector<RecordingWarning> warnings;
    if (job.textHeader) {
        TextRecording recording(job.input);
        result = readText(recording, nullptr, ReadHooks{});
        // One scan after the read gives the warnings and the lines' names.
        const std::optional<TextRecordingLines> lines = result.matrix ? recording.scanLines() : std::nullopt;
        if (result.matrix) warnings = textReadWarnings(job.input, nullptr, lines);
        // Only the CSV branch below uses the names, so a MAT-file conversion does not fetch them.
        if (result.matrix && options.format == "csv" && lines) names = recording.lineNames();
    } else {
        // A truncated channel is known from the channel table, before any sample is read.
        warnings = binaryReadWarnings(job.input);
        if (options.strict && !warnings.empty()) return strictFailure(warnings);
        BinaryRecording recording(job.input);
        result = readBinary(recording, RowWindow{}, ReadHooks{});
    }
    if (!result.matrix) return "failed\n" + result.failure;
    // This is the test for text recordings, whose warnings are known only after the read; binary
    // ones with warnings have returned already.
    if (options.strict && !warnings.empty()) return strictFailure(warnings);
    const mxArray* matrix = result.matrix.get();
    // Built before the output is written, but returned only once the save or the commit has
    // succeeded.
    std::string done = "ok\n" + std::to_string(mxGetM(matrix)) + " rows x " + std::to_string(mxGetN(matrix)) +
                       " columns\n" + warningReason(warnings);
    // Made only now, so a recording that cannot be read or is refused leaves no empty folder
    // behind.
    if (!makeFolders(folderOf(job.output))) {
        return "failed\ncannot create " + pathText(folderOf(job.output)) + ": " + std::strerror(errno);
    }
    if (options.format == "mat") {
        std::string failure = saveMatrix(matrix, job.output);
        if (failure.empty()) return done;
        std::string cause;
        std::istringstream lines(console);
        for (std::string line; std::getline(lines, line);) {
            // rfind with position 0 tests only the start of the line. Several causes are joined
            // with "; ", which keeps the reason on one line.
            if (line.rfind("MAT-file: ", 0) == 0) cause += (cause.empty() ? "" : "; ") + line;
        }
        return "failed\n" + failure + (cause.empty() ? "" : " (" + cause + ")");
    }
    AtomicFile file(job.output);
    if (!file.open() || !writeCsv(file.writer(), matrix, names) || !file.commit()) {
        // The error is the file's own after a failed open or commit, else the writer's. After a
        // failed open there is no writer, and the file's nonzero error keeps this line from using
        // it.
        int error = file.error() != 0 ? file.error() : file.writer().error();
        return "failed\n" + cannotWrite(pathText(job.output), error);
    }
    return done;
}

// Starts one worker. When the pipe or the fork fails, the job becomes failed instead of running,
// so the caller must look at the state before it counts the worker.
void start(Job& job, const ConvertOptions& options) {
    int ends[2];
    if (pipe(ends) != 0) {
        job.state = Job::failed;
        job.reason = std::string("cannot start a worker: ") + std::strerror(errno);
        return;
    }
    // fork copies the output buffer. Emptied first, it leaves the worker no text that could come
    // out a second time.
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
        // The inherited handler would only set the worker's copy of the flag, and the SIGTERM that
        // the parent sends would not end the worker.
        std::signal(SIGINT, SIG_DFL);
        std::signal(SIGTERM, SIG_DFL);
        std::string report = convertOne(job, options);
        const char* data = report.data();
        std::size_t left = report.size();
        // A report larger than the pipe holds is written in parts; the write waits until the
        // parent has read some of it.
        while (left > 0) {
            ssize_t written = write(ends[1], data, left);
            if (written < 0 && errno == EINTR) continue;
            if (written <= 0) break;
            data += written;
            left -= static_cast<std::size_t>(written);
        }
        // _exit leaves out the exit handlers and stdio buffers copied from the parent. The end of
        // the process closes the pipe, which tells the parent that the report is complete.
        _exit(0);
    }
    // The parent would never see the end of the report while it held a write end itself. Closing
    // it before the next fork also keeps later workers from inheriting it.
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
        // The worker must be gone before the clean-up, which leaves alone any file that a living
        // writer holds.
        while (waitpid(job.child, nullptr, 0) < 0 && errno == EINTR) {
        }
        removeTemporaries(job.output);
    }
}

// Called once the report has ended or cannot be read. The read end is closed before the wait, so a
// worker that is still writing gets an error instead of blocking forever on a full pipe.
void finish(Job& job) {
    close(job.channel);
    job.channel = -1;
    int status = 0;
    while (waitpid(job.child, &status, 0) < 0 && errno == EINTR) {
    }
    // "ok\n100 rows x 9 columns\n" splits into the verdict "ok", the shape "100 rows x 9 columns"
    // and empty warnings. A report without a line feed is all verdict.
    std::size_t split = job.report.find('\n');
    std::string verdict = job.report.substr(0, split);
    std::string detail = split == std::string::npos ? "" : job.report.substr(split + 1);
    // The report alone is not enough: a worker that wrote "ok" and was then killed counts as
    // failed.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0 && verdict == "ok") {
        job.state = Job::converted;
        std::size_t end = detail.find('\n');
        job.shape = detail.substr(0, end);
        job.warnings = end == std::string::npos ? "" : detail.substr(end + 1);
        return;
    }
    job.state = Job::failed;
    // A reason the worker gave comes before the way it ended, as it tells more.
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

// What the run shows while it works. The totals cover only the jobs that prepare() left pending,
// so jobs settled there go to done() directly and those converted go through finishedOne().
struct Display {
    bool terminal = false;
    bool quiet = false;
    ProgressLine line;
    std::chrono::steady_clock::time_point begin = std::chrono::steady_clock::now();
    // Of the recordings to convert: how many, their bytes, and those done.
    std::size_t total = 0, finished = 0;
    std::int64_t bytesTotal = 0, bytesDone = 0;

    double elapsed() const {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    }

    // One recording done: a plain line, or on a terminal a failure or a
    // warning above the bar.
    void done(const Job& job) {
        std::string text;
        const std::string input = pathText(job.input);
        switch (job.state) {
            case Job::converted:
                text = (job.warnings.empty() ? "converted " : "converted with warnings ") + input + " -> " +
                       pathText(job.output) + " (" + job.shape + ")" + (job.warnings.empty() ? "" : ": " + job.warnings);
                break;
            case Job::skipped:
                text = "skipped " + input + ": " + job.reason;
                break;
            default:
                text = "failed " + input + ": " + job.reason;
                break;
        }
        text = forTerminal(text) + "\n";
        if (terminal) {
            // On a terminal the bar already counts clean conversions, and skipped recordings
            // appear only in the summary.
            if (job.state != Job::failed && job.warnings.empty()) return;
            // The bar is taken away first, or the message would be written into the same line.
            line.clear();
            std::fputs(text.c_str(), stderr);
            line.redraw();
        } else if (!quiet) {
            // Flushed after each recording, so a reader of the pipe sees the line at once and a
            // closed pipe is noticed during the run, not at its end.
            standardOutput().write(text);
            flushStandardOutput();
        }
    }

    // One of the recordings to convert is done.
    void finishedOne(const Job& job) {
        ++finished;
        bytesDone += job.inputBytes;
        done(job);
    }

    void progress() {
        if (!terminal) return;
        double seconds = elapsed();
        // Assumes that the remaining bytes take as long as those done: 100 of 400 MB in 10 s give
        // 10 * 300 / 100 = 30 s left. Until the first bytes are done there is no rate, so no time
        // is shown.
        std::string left = bytesDone > 0 ? formatDuration(seconds * static_cast<double>(bytesTotal - bytesDone) /
                                                          static_cast<double>(bytesDone)) +
                                               " left"
                                         : "";
        line.draw(progressBar(bytesTotal > 0 ? static_cast<double>(bytesDone) / static_cast<double>(bytesTotal) : 1.0, 30) +
                  " " + std::to_string(finished) + "/" + std::to_string(total) + " recordings  " +
                  formatBytes(bytesDone) + " of " + formatBytes(bytesTotal) + "  " + formatDuration(seconds) + "  " + left);
    }
};

// Ends the line that the caller began with its heading.
void printNames(const std::vector<std::string>& paths) {
    for (const std::string& path : paths) outf(" %s", forTerminal(pathText(path)).c_str());
    outf("\n");
}

}  // namespace

// Finds the recordings, lets prepare() settle what needs no conversion, runs the rest in workers
// and prints a summary. One thread does it all: the loop starts workers, waits on their pipes and
// collects the ended ones.
int runConvert(const ConvertOptions& options) {
    Display display;  // its clock starts with the run
    display.terminal = !options.quiet && standardErrorIsTerminal();
    display.quiet = options.quiet;
    if (!options.outputFolder.empty() && !makeFolders(options.outputFolder)) {
        std::fprintf(stderr, "recread: cannot create %s: %s\n", forTerminal(pathText(options.outputFolder)).c_str(),
                     std::strerror(errno));
        return 1;
    }
    ScanDisplay scan(display.terminal ? &display.line : nullptr);
    std::size_t filesSeen = 0;
    StudyInputs study = findRecordings(options.inputs, options.recursive, options.outputFolder, [&](std::size_t files) {
        filesSeen = files;
        scan.show("looking for recordings: " + counted(files, "file", "files"));
    });
    // The last count may have come too soon after a redraw and been dropped, so it is shown once
    // more.
    if (filesSeen > 0) scan.show("looking for recordings: " + counted(filesSeen, "file", "files"), true);
    std::vector<Job> jobs;
    jobs.reserve(study.recordings.size());
    for (FoundRecording& found : study.recordings) {
        Job job;
        job.input = std::move(found.path);
        job.textHeader = found.textHeader;
        job.folder = std::move(found.folder);
        job.dataPath = std::move(found.dataPath);
        jobs.push_back(std::move(job));
    }
    prepare(jobs, options, scan);
    display.line.clear();
    // Outputs of this run written beside their inputs by an earlier one are no news.
    std::unordered_set<std::string> outputs;
    for (const Job& job : jobs) outputs.insert(job.output);
    // Paths are compared as text, so this relies on the search writing a path the same way as
    // prepare() does.
    std::erase_if(study.ignored, [&](const std::string& path) { return outputs.count(path) > 0; });

    for (const Job& job : jobs) {
        if (job.state != Job::pending) {
            display.done(job);
            continue;
        }
        ++display.total;
        display.bytesTotal += job.inputBytes;
    }
    // Set before the failure handler and before the first fork, so that stopWorkers can find every
    // worker.
    activeJobs = &jobs;
    setOutputFailureHandler(stopWorkers);
    std::signal(SIGINT, onInterrupt);
    std::signal(SIGTERM, onInterrupt);

    int maxRunning = options.jobs > 0 ? options.jobs : static_cast<int>(usableCores());
    // Each child's share of the cores, among as many as can run at once.
    shareCoresWithChildren(static_cast<unsigned>(std::min<std::size_t>(static_cast<std::size_t>(maxRunning), display.total)));
    // Memory the children may use: what this process can still have (its control group's limits, v1 or v2).
    std::int64_t budget = static_cast<std::int64_t>(std::min<std::uint64_t>(availableMemoryBytes(), INT64_MAX));
    // These point into jobs, so jobs must not grow or be reordered from here on.
    std::vector<Job*> running;
    std::int64_t inUse = 0;
    std::size_t next = 0;
    // Each round starts what fits, waits up to 250 ms for reports and reads what has come. It ends
    // when nothing runs after the starting step: no job is pending any more, or the run was
    // interrupted.
    for (;;) {
        while (next < jobs.size() && jobs[next].state != Job::pending) ++next;
        // Start what fits: always one, more while cores and memory allow.
        while (!interrupted && next < jobs.size() && static_cast<int>(running.size()) < maxRunning &&
               (running.empty() || inUse + jobs[next].memory <= budget)) {
            // Jobs start in list order. With a budget of 8 GB and 6 GB in use, a job of 3 GB
            // waits, and smaller ones behind it wait too.
            start(jobs[next], options);
            if (jobs[next].state == Job::running) {
                running.push_back(&jobs[next]);
                inUse += jobs[next].memory;
            } else {
                // A worker that could not be started still counts as finished, or the bar would
                // never reach its total.
                display.finishedOne(jobs[next]);
            }
            while (++next < jobs.size() && jobs[next].state != Job::pending) {
            }
        }
        if (running.empty()) break;
        if (interrupted) {
            // Repeated each round until the workers have ended. None in this list has been waited
            // for yet, so its process number cannot belong to another process.
            for (Job* job : running) kill(job->child, SIGTERM);
        }
        std::vector<pollfd> watched;
        // watched[i] belongs to running[i]. The loop below relies on this, so it collects the
        // survivors in a second list and leaves running as it is until the end.
        for (Job* job : running) watched.push_back({job->channel, POLLIN, 0});
        // The time limit keeps the clock in the progress line moving and lets the loop see the
        // interrupted flag even when no worker reports.
        int ready = poll(watched.data(), watched.size(), 250);
        if (ready < 0 && errno != EINTR) break;
        std::vector<Job*> stillRunning;
        for (std::size_t i = 0; i < watched.size(); ++i) {
            Job& job = *running[i];
            // Any event leads to a read, not only POLLIN: a closed pipe can show as POLLHUP alone,
            // and the read then returns 0.
            if (ready > 0 && watched[i].revents != 0) {
                char block[4096];
                // One block for each worker and round; poll reports the rest again at once, so a
                // long report does not hold up the others.
                ssize_t got = read(watched[i].fd, block, sizeof block);
                if (got > 0) {
                    job.report.append(block, static_cast<std::size_t>(got));
                } else if (got == 0 || errno != EINTR) {
                    finish(job);
                    // Gives back exactly what was added at the start, which may let the next job
                    // begin.
                    inUse -= job.memory;
                    display.finishedOne(job);
                    continue;
                }
            }
            stillRunning.push_back(&job);
        }
        running.swap(stillRunning);
        display.progress();
    }
    display.line.clear();

    // One count for each Job::State, indexed by its value.
    int counts[5] = {0, 0, 0, 0, 0};
    int withWarnings = 0;
    for (const Job& job : jobs) {
        ++counts[job.state];
        if (job.state == Job::converted && !job.warnings.empty()) ++withWarnings;
    }
    std::string converted = std::to_string(counts[Job::converted]);
    if (withWarnings > 0) converted += " (" + std::to_string(withWarnings) + " with warnings)";
    outf("converted %s, skipped %d, failed %d of %zu recordings in %.1f s\n", converted.c_str(), counts[Job::skipped],
         counts[Job::failed], jobs.size(), display.elapsed());
    if (counts[Job::pending] > 0) outf("not started: %d (interrupted)\n", counts[Job::pending]);
    for (const Job& job : jobs) {
        // Named again after the counts, because a quiet run or a long one would otherwise leave
        // the failures unseen.
        if (job.state == Job::failed) {
            outf("failed: %s: %s\n", forTerminal(pathText(job.input)).c_str(), forTerminal(job.reason).c_str());
        }
    }
    for (const Job& job : jobs) {
        if (job.state == Job::converted && !job.warnings.empty()) {
            outf("with warnings: %s: %s\n", forTerminal(pathText(job.input)).c_str(), forTerminal(job.warnings).c_str());
        }
    }
    if (!study.ignored.empty()) {
        outf("ignored %s:", counted(study.ignored.size(), "file that is not a recording", "files that are not recordings").c_str());
        printNames(study.ignored);
    }
    if (!study.notDescended.empty()) {
        outf("not converted: %s:", counted(study.notDescended.size(),
                                           options.recursive ? "link to a folder (not followed)"
                                                             : "subfolder (--recursive converts subfolders)",
                                           options.recursive ? "links to folders (not followed)"
                                                             : "subfolders (--recursive converts subfolders)")
                                       .c_str());
        printNames(study.notDescended);
    }
    for (const std::string& folder : study.unreadable) outf("cannot read folder %s\n", forTerminal(pathText(folder)).c_str());
    flushStandardOutput();
    // 130 is 128 + 2, the status a shell shows for SIGINT; it is returned after SIGTERM too.
    if (interrupted) return 130;
    // An unreadable folder counts as a failure, since recordings in it may have been missed.
    // Ignored files and subfolders left out do not change the status.
    return counts[Job::failed] > 0 || counts[Job::pending] > 0 || !study.unreadable.empty() ? 1 : 0;
}
