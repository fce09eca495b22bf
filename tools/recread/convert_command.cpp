// recread convert: many recordings to MAT-files or CSV, each by a worker
// of its own (worker_pool.h), as many at once as there are cores and memory
// for. The plan (convert_jobs.h), the workers' side (convert_worker.h) and
// the display (convert_display.h) are apart; here the workers are started,
// their ends taken in, and the summary printed.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <unordered_set>

#include "checked_output.h"
#include "child_thread_share.h"
#include "commands.h"
#include "convert_display.h"
#include "convert_jobs.h"
#include "convert_records.h"
#include "convert_worker.h"
#include "output_paths.h"
#include <recread.h>
#include "runtime/machine_resources.h"
#include "file_writer/atomic_file.h"
#include "file_writer/temporary_files_api.h"
#include "study_inputs.h"
#include "tools/terminal_text.h"
#include "worker_pool.h"

namespace {

// The signal (SIGINT, SIGTERM, SIGHUP) that interrupted the run, or 0.
volatile std::sig_atomic_t interrupted = 0;

void onInterrupt(int signal) { interrupted = signal; }

// Removes what a worker that died may have left: the temporary files in its
// output's folder that no living writer holds (its output's and its
// warnings record's).
void removeTemporaries(const std::string& output) {
    standalone::removeAbandonedTemporariesOf(output);
    standalone::removeAbandonedTemporariesOf(warningsRecordOf(output));
}

// The run's workers and the job each one converts, for the early end.
struct Workers {
    WorkerPool pool{runConvertTask};
    std::vector<ConvertJob>* jobs = nullptr;
    std::vector<std::size_t> jobOf;  // by worker id
    std::vector<int> running;        // the ids of the workers running

    // The bytes of the recordings being converted, each by its share done.
    std::int64_t bytesInProgress() const {
        double bytes = 0;
        for (int id : running) {
            bytes += static_cast<double>((*jobs)[jobOf[static_cast<std::size_t>(id)]].inputBytes) * pool.progress(id);
        }
        return static_cast<std::int64_t>(bytes);
    }
};
Workers* activeWorkers = nullptr;

// recread is ending early: its workers end with it, leaving no temporary files.
void stopWorkers() {
    if (activeWorkers == nullptr) return;
    for (int id : activeWorkers->pool.stopAndReap()) {
        removeTemporaries((*activeWorkers->jobs)[activeWorkers->jobOf[static_cast<std::size_t>(id)]].output);
    }
}

// A worker's end, into its job: converted or failed; false when the job is
// to be tried again (its output did not fit while other workers held room).
bool finish(ConvertJob& job, const WorkerEnd& end, bool othersRunning) {
    const ConvertReport report = parseConvertReport(end.report);
    if (end.clean && report.verdict == ConvertReport::ok) {
        job.state = ConvertJob::converted;
        job.shape = report.shape;
        job.warnings = report.warnings;
        job.warningKinds = report.warningKinds;
        return true;
    }
    removeTemporaries(job.output);
    if (end.clean && report.verdict == ConvertReport::full && othersRunning) {
        job.state = ConvertJob::pending;
        return false;
    }
    job.state = ConvertJob::failed;
    job.reason = report.verdict == ConvertReport::failed || report.verdict == ConvertReport::full ? report.reason
                                                                                                  : end.howEnded;
    return true;
}

// What this process can have now (less when something else took memory
// meanwhile, such as outputs on a file system in memory), for the workers
// about to start. Read afresh at most ten times a second, each reading
// lowered by the memory of the workers started since: a reading parses
// the system's files (its control group's mounts among them), which cost
// as much as a small recording's whole conversion when taken for each.
class AvailableMemory {
public:
    // Whether memory fits in it, the workers holding inUse of the budget.
    bool fits(std::int64_t memory, std::int64_t inUse) {
        const auto now = std::chrono::steady_clock::now();
        if (!read_ || now - readAt_ >= std::chrono::milliseconds(100) || !fitsReading(memory, inUse)) {
            reading_ = recread_available_memory();
            readAt_ = now;
            inUseAtReading_ = inUse;
            read_ = true;
        }
        return fitsReading(memory, inUse);
    }

private:
    bool fitsReading(std::int64_t memory, std::int64_t inUse) const {
        const std::uint64_t startedSince = static_cast<std::uint64_t>(std::max<std::int64_t>(0, inUse - inUseAtReading_));
        return startedSince <= reading_ && static_cast<std::uint64_t>(memory) <= reading_ - startedSince;
    }

    bool read_ = false;
    std::uint64_t reading_ = 0;
    std::chrono::steady_clock::time_point readAt_;
    std::int64_t inUseAtReading_ = 0;
};

// Whether a worker needing memory may start beside those that hold inUse of
// the budget: within the budget, and within what this process can have now.
bool fitsBeside(std::int64_t memory, std::int64_t inUse, std::int64_t budget, AvailableMemory& available) {
    if (inUse + memory > budget) return false;
    return available.fits(memory, inUse);
}

void printNames(const std::vector<std::string>& paths) {
    for (const std::string& path : paths) outf(" %s", forTerminal(pathText(path)).c_str());
    outf("\n");
}

}  // namespace

int runConvert(const ConvertOptions& options) {
    ConvertDisplay display;  // its clock starts with the run
    display.terminal = !options.quiet && standardErrorIsTerminal();
    display.quiet = options.quiet || options.records;
    if (!options.outputFolder.empty() && !standalone::makeFolders(options.outputFolder)) {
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
    if (filesSeen > 0) scan.show("looking for recordings: " + counted(filesSeen, "file", "files"), true);
    std::vector<ConvertJob> jobs = jobsOf(study);
    if (options.nameOutputs) options.nameOutputs(jobs);
    planJobs(jobs, options, [&](const std::string& text, bool now) { scan.show(text, now); });
    display.line.clear();
    // Outputs of this run written beside their inputs by an earlier one are no news.
    std::unordered_set<std::string> outputs;
    for (const ConvertJob& job : jobs) outputs.insert(job.output);
    std::erase_if(study.ignored, [&](const std::string& path) { return outputs.count(path) > 0; });
    if (options.plan) {
        writeConvertRecords(jobs, study);
        return 0;
    }

    // The jobs to convert, in order; one that must wait goes back to the front.
    std::deque<std::size_t> queue;
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        const ConvertJob& job = jobs[i];
        if (job.state != ConvertJob::pending) {
            display.done(job);
            continue;
        }
        queue.push_back(i);
        ++display.total;
        display.bytesTotal += job.inputBytes;
    }
    Workers workers;
    workers.jobs = &jobs;
    activeWorkers = &workers;
    setOutputFailureHandler(stopWorkers);
    std::signal(SIGINT, onInterrupt);
    std::signal(SIGTERM, onInterrupt);
#ifdef SIGHUP  // none on Windows
    std::signal(SIGHUP, onInterrupt);
#endif

    std::size_t maxRunning = options.jobs > 0 ? static_cast<std::size_t>(options.jobs) : usableCores();
    // Each child's share of the cores, among as many as can run at once.
    shareCoresWithChildren(static_cast<unsigned>(std::min(maxRunning, display.total)));
    // Memory the children may use: what this process can still have (its control group's limits, v1 or v2).
    const std::int64_t budget = static_cast<std::int64_t>(std::min<std::uint64_t>(recread_available_memory(), INT64_MAX));
    std::int64_t inUse = 0;
    AvailableMemory available;
    // What workers killed outright in earlier runs left in the output
    // folders there are now, swept here once and not by each worker before
    // each output (a read of the whole folder each time); a worker that dies
    // in this run has its own left-overs removed as it ends.
    std::unordered_set<std::string> sweptFolders;
    for (std::size_t index : queue) {
        const std::string folder = parentFolderOf(jobs[index].output);
        if (sweptFolders.insert(folder).second) standalone::sweepOnceForWorkers(folder + "/");
    }
    // Jobs whose output did not fit while other workers held room: tried
    // again once one of those has ended.
    std::vector<std::size_t> waitingForRoom;
    // A worker could not start for want of a process or a descriptor: no
    // other starts until a running one has ended.
    bool waitingForSlot = false;
    for (;;) {
        // Start what fits: always one, more while cores and memory allow.
        while (!interrupted && !waitingForSlot && !queue.empty() && workers.pool.running() < maxRunning &&
               (workers.pool.running() == 0 || fitsBeside(jobs[queue.front()].memory, inUse, budget, available))) {
            const std::size_t next = queue.front();
            queue.pop_front();
            ConvertJob& job = jobs[next];
            flushStandardOutput();
            int error = 0;
            const int id = workers.pool.start(convertTask(job, options), error);
            if (id >= 0) {
                job.state = ConvertJob::running;
                workers.jobOf.resize(static_cast<std::size_t>(id) + 1);
                workers.jobOf[static_cast<std::size_t>(id)] = next;
                workers.running.push_back(id);
                inUse += job.memory;
            } else if (startMayWaitForSlot(error) && workers.pool.running() > 0) {
                queue.push_front(next);
                waitingForSlot = true;
            } else {
                job.state = ConvertJob::failed;
                job.reason = std::string("cannot start a worker: ") + std::strerror(error);
                display.finishedOne(job);
            }
        }
        if (workers.pool.running() == 0) break;
        if (interrupted) workers.pool.stopAll();
        const std::vector<WorkerEnd> ended = workers.pool.wait(250);
        if (!ended.empty()) {
            waitingForSlot = false;
            // The room those workers held is free again for the jobs that waited for it, first in line.
            queue.insert(queue.begin(), waitingForRoom.begin(), waitingForRoom.end());
            waitingForRoom.clear();
        }
        for (const WorkerEnd& end : ended) {
            std::erase(workers.running, end.id);
            const std::size_t index = workers.jobOf[static_cast<std::size_t>(end.id)];
            ConvertJob& job = jobs[index];
            inUse -= job.memory;
            if (finish(job, end, (workers.pool.running() > 0 || ended.size() > 1) && !interrupted)) {
                display.finishedOne(job);
            } else {
                // The workers still running hold the room: no more at once than they.
                waitingForRoom.push_back(index);
                maxRunning = std::max<std::size_t>(1, std::min(maxRunning, workers.pool.running()));
            }
        }
        if (workers.pool.running() == 0) {
            queue.insert(queue.begin(), waitingForRoom.begin(), waitingForRoom.end());
            waitingForRoom.clear();
        }
        display.progress(workers.bytesInProgress());
    }
    activeWorkers = nullptr;
    display.line.clear();

    int counts[5] = {0, 0, 0, 0, 0};
    int withWarnings = 0;
    for (const ConvertJob& job : jobs) {
        ++counts[job.state];
        if (job.state == ConvertJob::converted && !job.warnings.empty()) ++withWarnings;
    }
    const bool anyFailed = counts[ConvertJob::failed] > 0 || counts[ConvertJob::pending] > 0 || !study.unreadable.empty();
    // The run's status once its report is out: ended by the signal that interrupted it, once the children have
    // ended, as the other commands end (the shell's status is 128 + the signal: 129, 130, 143).
    bool finished = true;  // the command's own finish (bids), once the conversions have ended
    auto ending = [&]() -> int {
        flushStandardOutput();
        if (interrupted) {
            std::signal(interrupted, SIG_DFL);
            std::raise(interrupted);
            return 128 + interrupted;
        }
        return anyFailed || !finished ? 1 : 0;
    };
    if (options.records) {
        writeConvertRecords(jobs, study);
        return ending();
    }
    std::string converted = std::to_string(counts[ConvertJob::converted]);
    if (withWarnings > 0) converted += " (" + std::to_string(withWarnings) + " with warnings)";
    outf("converted %s, skipped %d, failed %d of %zu recordings in %.1f s\n", converted.c_str(),
         counts[ConvertJob::skipped], counts[ConvertJob::failed], jobs.size(), display.elapsed());
    if (counts[ConvertJob::pending] > 0) outf("not started: %d (interrupted)\n", counts[ConvertJob::pending]);
    for (const ConvertJob& job : jobs) {
        if (job.state == ConvertJob::failed) {
            outf("failed: %s: %s\n", forTerminal(pathText(job.input)).c_str(), forTerminal(job.reason).c_str());
        }
    }
    for (const ConvertJob& job : jobs) {
        if (job.state == ConvertJob::converted && !job.warnings.empty()) {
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
    finished = interrupted || !options.finishRun || options.finishRun(jobs);
    return ending();
}
