#include "convert_worker.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

#include "checked_output.h"
#include "csv_output.h"
#include "output_paths.h"
#include "read_warnings.h"
#include "recording_reads.h"
#include "file_writer/atomic_file.h"
#include "streamed_commands.h"
#include "tools/exchange/exchange_export.h"
#include "tools/terminal_text.h"
#include "worker_pool.h"

namespace {

// A task's fields, each ended by a NUL (no path holds one).
void addField(std::string& task, const std::string& field) {
    task += field;
    task += '\0';
}

std::vector<std::string> fieldsOf(const std::string& task) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (std::size_t end; (end = task.find('\0', start)) != std::string::npos; start = end + 1) {
        fields.push_back(task.substr(start, end - start));
    }
    return fields;
}

// A failure that says the output's file system had no room for it.
bool namesLackOfSpace(const std::string& reason) {
    bool lacking = reason.find(std::strerror(ENOSPC)) != std::string::npos;
#ifdef EDQUOT  // no quotas on Windows
    lacking = lacking || reason.find(std::strerror(EDQUOT)) != std::string::npos;
#endif
    return lacking;
}

std::string cannotCreate(const std::string& folder, int error) {
    return "failed\ncannot create " + pathText(folder) + ": " + std::strerror(error);
}

// The share of a conversion done, told the parent four times a second:
// reading the recording counts for the first half and writing the output
// for the second (the bytes of its temporary file against the result's
// size); a streamed conversion by the pieces written.
class ConversionProgress {
public:
    ConversionProgress() : thread_([this] { tell(); }) {}
    ~ConversionProgress() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        stopSignal_.notify_all();
        thread_.join();
    }
    ConversionProgress(const ConversionProgress&) = delete;
    ConversionProgress& operator=(const ConversionProgress&) = delete;

    // A recread_progress_fn for the read; user is the ConversionProgress.
    static int onRead(void* user, std::uint64_t done, std::uint64_t total) {
        if (total > 0) static_cast<ConversionProgress*>(user)->share_ = 0.5 * static_cast<double>(done) / static_cast<double>(total);
        return 0;
    }
    // The read is done; output is being written, resultBytes in all.
    void saving(const std::string& output, std::uint64_t resultBytes) {
        std::lock_guard<std::mutex> lock(mutex_);
        output_ = output;
        resultBytes_ = resultBytes;
        share_ = 0.5;
    }
    // done of total pieces streamed.
    void streamed(std::uint64_t done, std::uint64_t total) {
        if (total > 0) share_ = static_cast<double>(done) / static_cast<double>(total);
    }

private:
    void tell() {
        std::unique_lock<std::mutex> lock(mutex_);
        double told = -1.0;
        while (!stopSignal_.wait_for(lock, std::chrono::milliseconds(250), [this] { return stop_; })) {
            double share = share_;
            std::string temporary;
            std::uint64_t bytes = 0;
            if (!output_.empty() && resultBytes_ > 0 && standalone::temporaryFileOf(output_, temporary, bytes)) {
                share = 0.5 + 0.5 * std::min(1.0, static_cast<double>(bytes) / static_cast<double>(resultBytes_));
            }
            // Never back (the temporary file is gone once renamed over the
            // output), and never all of it before the output is complete.
            share = std::min(share, 0.99);
            if (share > told) {
                reportWorkerProgress(share);
                told = share;
            }
        }
    }

    std::mutex mutex_;
    std::condition_variable stopSignal_;
    bool stop_ = false;
    std::atomic<double> share_{0.0};
    std::string output_;  // while it is being written
    std::uint64_t resultBytes_ = 0;
    std::thread thread_;  // last: it starts once the rest is made
};

// The warnings record of job's output (output_paths.h) made to match what
// is about to be written: the warnings' text before an output with
// warnings, no record before one without. Done before the output, so that a
// conversion stopped between the two leaves at worst a record beside an
// output without warnings (converted again by a --strict run), never an
// output with warnings that passes as clean. A failure, as "failed\nREASON";
// empty when done.
std::string matchWarningsRecord(const ConvertJob& job, const std::vector<RecordingWarning>& warnings) {
    const std::string record = warningsRecordOf(job.output);
    if (warnings.empty()) {
        if (std::remove(record.c_str()) == 0 || errno == ENOENT) return "";
        return "failed\ncannot remove " + pathText(record) + ": " + std::strerror(errno);
    }
    OutputFile file(record);
    if (file.open()) {
        file.writer().write(warningReason(warnings) + "\n");
        if (file.commit()) return "";
    }
    return "failed\n" + cannotWrite(pathText(record), file.failure());
}

// A recording written in an exchange format (EDF+, BDF+, EEGLAB), which reads its recording itself.
std::string exportOne(const ConvertJob& job, const ConvertOptions& options) {
    const std::vector<RecordingWarning> warnings =
          job.textHeader ? textReadWarnings(job.input, nullptr) : binaryReadWarnings(job.input);
    if (options.strict && !warnings.empty()) return "failed\n" + warningReason(warnings) + " (--strict: not converted)";
    if (!standalone::makeFolders(folderOf(job.output))) return cannotCreate(folderOf(job.output), errno);
    if (std::string failed = matchWarningsRecord(job, warnings); !failed.empty()) return failed;
    ExportOptions exported;
    exported.format = options.format;
    exported.quantize = options.quantize;
    if (!options.start.empty()) parseStartTime(options.start, exported.start);
    const ExportOutcome outcome = exportRecording(job.input, job.textHeader, job.output, exported);
    if (!outcome.ok) return "failed\n" + outcome.failure;
    std::string shape = outcome.shape;
    for (const std::string& note : outcome.notes) shape += "; " + note;
    return "ok\n" + shape + "\n" + warningReason(warnings);
}

std::string convertOne(const ConvertJob& job, const ConvertOptions& options) {
    if (isExchangeFormat(options.format)) return exportOne(job, options);
    ConversionProgress progress;
    // The MAT-file writer's lines give the cause of a failed save.
    std::string console;
    standalone::captureConsole(&console);
    standalone::setMatCompression(options.compress);
    auto strictFailure = [&](const std::vector<RecordingWarning>& warnings) {
        return "failed\n" + warningReason(warnings) + " (--strict: not converted)";
    };
    // A result larger than the memory budget goes to its output piece by piece.
    if (conversionStreams(job.input, job.textHeader, options)) {
        const std::vector<RecordingWarning> warnings =
              job.textHeader ? textReadWarnings(job.input, nullptr) : binaryReadWarnings(job.input);
        if (options.strict && !warnings.empty()) return strictFailure(warnings);
        if (!standalone::makeFolders(folderOf(job.output))) return cannotCreate(folderOf(job.output), errno);
        if (std::string failed = matchWarningsRecord(job, warnings); !failed.empty()) return failed;
        std::string failure;
        StreamHooks hooks;
        hooks.written = [&progress](std::uint64_t done, std::uint64_t total, std::uint64_t) { progress.streamed(done, total); };
        const std::string shape =
              convertStreamed(job.input, job.textHeader, job.output, options, console, failure, hooks);
        return failure.empty() ? "ok\n" + shape + "\n" + warningReason(warnings) : "failed\n" + failure;
    }
    ReadResult result;
    std::vector<std::string> names;
    std::vector<RecordingWarning> warnings;
    ReadHooks readHooks;
    readHooks.progress = &ConversionProgress::onRead;
    readHooks.progressUser = &progress;
    if (job.textHeader) {
        TextRecording recording(job.input);
        result = readText(recording, nullptr, readHooks);
        // One scan after the read gives the warnings and the lines' names.
        const std::optional<TextRecordingLines> lines = result.matrix ? recording.scanLines() : std::nullopt;
        if (result.matrix) warnings = textReadWarnings(job.input, nullptr, lines);
        if (result.matrix && options.format == "csv" && lines) names = recording.lineNames();
    } else {
        // A truncated channel is known from the channel table, before any sample is read.
        warnings = binaryReadWarnings(job.input);
        if (options.strict && !warnings.empty()) return strictFailure(warnings);
        BinaryRecording recording(job.input);
        result = readBinary(recording, RowWindow{}, readHooks);
    }
    if (!result.matrix) return "failed\n" + result.failure;
    if (options.strict && !warnings.empty()) return strictFailure(warnings);
    const mxArray* matrix = result.matrix.get();
    std::string done = "ok\n" + std::to_string(mxGetM(matrix)) + " rows x " + std::to_string(mxGetN(matrix)) +
                       " columns\n" + warningReason(warnings);
    if (!standalone::makeFolders(folderOf(job.output))) return cannotCreate(folderOf(job.output), errno);
    if (std::string failed = matchWarningsRecord(job, warnings); !failed.empty()) return failed;
    progress.saving(job.output, static_cast<std::uint64_t>(mxGetM(matrix)) * mxGetN(matrix) * sizeof(double));
    if (options.format == "mat") {
        std::string failure = saveMatrix(matrix, job.output);
        if (failure.empty()) return done;
        std::string cause;
        std::istringstream lines(console);
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind("MAT-file: ", 0) == 0) cause += (cause.empty() ? "" : "; ") + line;
        }
        return "failed\n" + failure + (cause.empty() ? "" : " (" + cause + ")");
    }
    OutputFile file(job.output);
    if (!file.open() || !writeCsv(file.writer(), matrix, names) || !file.commit()) {
        return "failed\n" + cannotWrite(pathText(job.output), file.failure());
    }
    return done;
}

}  // namespace

std::string convertTask(const ConvertJob& job, const ConvertOptions& options) {
    std::string task;
    addField(task, job.input);
    addField(task, job.textHeader ? "text" : "binary");
    addField(task, job.output);
    addField(task, options.format);
    addField(task, options.compress ? "compress" : "");
    addField(task, options.strict ? "strict" : "");
    addField(task, std::to_string(options.memory));
    addField(task, options.stream ? "stream" : "");
    addField(task, std::to_string(job.share));
    addField(task, options.quantize ? "quantize" : "");
    addField(task, options.start);
    return task;
}

std::string runConvertTask(const std::string& task) {
    const std::vector<std::string> fields = fieldsOf(task);
    if (fields.size() != 11) return "failed\nthe worker's task could not be read";
    ConvertJob job;
    job.input = fields[0];
    job.textHeader = fields[1] == "text";
    job.output = fields[2];
    ConvertOptions options;
    options.format = fields[3];
    options.compress = !fields[4].empty();
    options.strict = !fields[5].empty();
    options.memory = std::stoull(fields[6]);
    options.stream = !fields[7].empty();
    options.share = std::stoull(fields[8]);
    options.quantize = !fields[9].empty();
    options.start = fields[10];
    std::string report = convertOne(job, options);
    if (report.rfind("failed\n", 0) == 0 && namesLackOfSpace(report)) report.replace(0, 6, "full");
    return report;
}

ConvertReport parseConvertReport(const std::string& report) {
    ConvertReport parsed;
    const std::size_t split = report.find('\n');
    const std::string verdict = report.substr(0, split);
    const std::string detail = split == std::string::npos ? "" : report.substr(split + 1);
    if (verdict == "ok") {
        parsed.verdict = ConvertReport::ok;
        const std::size_t end = detail.find('\n');
        parsed.shape = detail.substr(0, end);
        parsed.warnings = end == std::string::npos ? "" : detail.substr(end + 1);
    } else if (verdict == "failed" || verdict == "full") {
        parsed.verdict = verdict == "failed" ? ConvertReport::failed : ConvertReport::full;
        parsed.reason = detail;
    }
    return parsed;
}
