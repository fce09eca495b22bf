#include "convert_worker.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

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

using Json = nlohmann::json;

// A conversion's end, before it becomes a report.
struct Outcome {
    bool ok = false;
    std::string shape;     // ok: "R rows x C columns"
    std::string warnings;  // ok: what the result does not tell
    std::string warningKinds;  // ok: the identifiers of those warnings, joined by ","
    std::string reason;    // failed
    int error = 0;         // failed: the system's error behind reason (0: a reason of recread's own)
};

Outcome converted(std::string shape, const std::vector<RecordingWarning>& warnings) {
    Outcome outcome;
    outcome.ok = true;
    outcome.shape = std::move(shape);
    outcome.warnings = warningReason(warnings);
    outcome.warningKinds = warningKinds(warnings);
    return outcome;
}

Outcome failedWith(std::string reason, int error = 0) {
    Outcome outcome;
    outcome.reason = std::move(reason);
    outcome.error = error;
    return outcome;
}

// An error that says the output's file system had no room for it.
bool lacksSpace(int error) {
#ifdef EDQUOT  // no quotas on Windows
    if (error == EDQUOT) return true;
#endif
    return error == ENOSPC;
}

// failure with the causes the MAT-file writer gave for it (the saves'
// failures since clearSaveFailures), as its console lines read: "FAILURE
// (MAT-file: cannot write NAME: REASON)". A cause that is a lack of room
// makes the outcome's error one.
Outcome withSaveCauses(const std::string& failure, int error) {
    std::string cause;
    for (const standalone::SaveFailure& save : standalone::saveFailures()) {
        cause += (cause.empty() ? "" : "; ") + standalone::saveFailureLine(save);
        if (!lacksSpace(error) && lacksSpace(save.error)) error = save.error;
    }
    return failedWith(failure + (cause.empty() ? "" : " (" + cause + ")"), error);
}

Outcome cannotCreate(const std::string& folder, int error) {
    return failedWith("cannot create " + pathText(folder) + ": " + std::strerror(error), error);
}

// The share of a conversion done, told the parent four times a second:
// reading the recording counts for the first half and writing the output
// for the second (the bytes of its temporary file against the result's
// size); a streamed conversion by the pieces written; an export (EDF+,
// BDF+, EEGLAB) by the share its writer reports.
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
    // The share an export reports.
    void moved(double share) { share_ = share; }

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
// output with warnings that passes as clean. A failure when it cannot be
// done; nothing when done.
std::optional<Outcome> matchWarningsRecord(const ConvertJob& job, const std::vector<RecordingWarning>& warnings) {
    const std::string record = warningsRecordOf(job.output);
    if (warnings.empty()) {
        if (std::remove(record.c_str()) == 0 || errno == ENOENT) return std::nullopt;
        const int error = errno;
        return failedWith("cannot remove " + pathText(record) + ": " + std::strerror(error), error);
    }
    OutputFile file(record);
    if (file.open()) {
        file.writer().write(warningReason(warnings) + "\n");
        if (file.commit()) return std::nullopt;
    }
    return failedWith(cannotWrite(pathText(record), file.failure()), file.error());
}

Outcome strictFailure(const std::vector<RecordingWarning>& warnings) {
    return failedWith(warningReason(warnings) + " (--strict: not converted)");
}

// The output's folder and its warnings record made ready; a failure when they cannot be.
std::optional<Outcome> prepareOutput(const ConvertJob& job, const std::vector<RecordingWarning>& warnings) {
    const std::string folder = parentFolderOf(job.output);
    if (!standalone::makeFolders(folder)) return cannotCreate(folder, errno);
    return matchWarningsRecord(job, warnings);
}

// A recording written in an exchange format (EDF+, BDF+, EEGLAB), which reads its recording itself.
Outcome exportOne(const ConvertJob& job, const ConvertOptions& options) {
    const std::vector<RecordingWarning> warnings =
          job.textHeader ? textReadWarnings(job.input, nullptr) : binaryReadWarnings(job.input);
    if (options.strict && !warnings.empty()) return strictFailure(warnings);
    if (std::optional<Outcome> failed = prepareOutput(job, warnings)) return *failed;
    ExportOptions exported;
    exported.format = options.format;
    exported.quantize = options.quantize;
    if (!options.start.empty()) parseStartTime(options.start, exported.start);
    ConversionProgress progress;
    exported.progress = [&progress](double share) { progress.moved(share); };
    exported.saving = [&progress, &job](std::uint64_t dataBytes) { progress.saving(job.output, dataBytes); };
    const ExportOutcome outcome = exportRecording(job.input, job.textHeader, job.output, exported);
    if (!outcome.ok) return failedWith(outcome.failure, outcome.error);
    std::string shape = outcome.shape;
    for (const std::string& note : outcome.notes) shape += "; " + note;
    return converted(shape, warnings);
}

Outcome convertOne(const ConvertJob& job, const ConvertOptions& options) {
    if (isExchangeFormat(options.format)) return exportOne(job, options);
    ConversionProgress progress;
    // The MAT-file writer's console lines stay off the worker's output: a
    // failed save's cause comes as data (standalone::saveFailures).
    static std::string console;
    console.clear();
    standalone::captureConsole(&console);
    standalone::clearSaveFailures();
    standalone::setMatCompression(options.compress);
    // A result larger than the memory budget goes to its output piece by piece.
    if (conversionStreams(job.input, job.textHeader, options)) {
        const std::vector<RecordingWarning> warnings =
              job.textHeader ? textReadWarnings(job.input, nullptr) : binaryReadWarnings(job.input);
        if (options.strict && !warnings.empty()) return strictFailure(warnings);
        if (std::optional<Outcome> failed = prepareOutput(job, warnings)) return *failed;
        StreamedFailure failure;
        StreamHooks hooks;
        hooks.written = [&progress](std::uint64_t done, std::uint64_t total, std::uint64_t) { progress.streamed(done, total); };
        const std::string shape = convertStreamed(job.input, job.textHeader, job.output, options, failure, hooks);
        if (failure.reason.empty()) return converted(shape, warnings);
        return failure.mat ? withSaveCauses(failure.reason, failure.error) : failedWith(failure.reason, failure.error);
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
        // The lines the read left (or a scan, when the data file changed since) give the warnings and the lines' names.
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
    if (!result.matrix) return failedWith(result.failure);
    if (options.strict && !warnings.empty()) return strictFailure(warnings);
    const mxArray* matrix = result.matrix.get();
    const Outcome done = converted(std::to_string(mxGetM(matrix)) + " rows x " + std::to_string(mxGetN(matrix)) +
                                         " columns",
                                   warnings);
    if (std::optional<Outcome> failed = prepareOutput(job, warnings)) return *failed;
    progress.saving(job.output, static_cast<std::uint64_t>(mxGetM(matrix)) * mxGetN(matrix) * sizeof(double));
    if (options.format == "mat") {
        const std::string failure = saveMatrix(matrix, job.output);
        return failure.empty() ? done : withSaveCauses(failure, 0);
    }
    OutputFile file(job.output);
    if (!file.open() || !writeCsv(file.writer(), matrix, names) || !file.commit()) {
        return failedWith(cannotWrite(pathText(job.output), file.failure()), file.error());
    }
    return done;
}

const char* const verdictNames[] = {"", "ok", "failed", "full"};

// The task's or report's bytes: the JSON library's binary form (CBOR),
// which carries a path's bytes as they are, UTF-8 or not.
std::string bytesOf(const Json& document) {
    const std::vector<std::uint8_t> bytes = Json::to_cbor(document);
    return std::string(bytes.begin(), bytes.end());
}

}  // namespace

std::string convertTask(const ConvertJob& job, const ConvertOptions& options) {
    const Json task = {{"input", job.input},
                       {"text", job.textHeader},
                       {"output", job.output},
                       {"format", options.format},
                       {"compress", options.compress},
                       {"strict", options.strict},
                       {"memory", options.memory},
                       {"stream", options.stream},
                       {"share", job.share},
                       {"quantize", options.quantize},
                       {"start", options.start}};
    return bytesOf(task);
}

std::string runConvertTask(const std::string& task) {
    ConvertJob job;
    ConvertOptions options;
    const Json fields = Json::from_cbor(task, true, false);
    try {
        if (fields.is_discarded()) throw std::invalid_argument("not a task");
        job.input = fields.at("input").get<std::string>();
        job.textHeader = fields.at("text").get<bool>();
        job.output = fields.at("output").get<std::string>();
        options.format = fields.at("format").get<std::string>();
        options.compress = fields.at("compress").get<bool>();
        options.strict = fields.at("strict").get<bool>();
        options.memory = fields.at("memory").get<std::uint64_t>();
        options.stream = fields.at("stream").get<bool>();
        options.share = fields.at("share").get<std::uint64_t>();
        options.quantize = fields.at("quantize").get<bool>();
        options.start = fields.at("start").get<std::string>();
    } catch (const std::exception&) {
        return bytesOf({{"verdict", "failed"}, {"reason", "the worker's task could not be read"}});
    }
    const Outcome outcome = convertOne(job, options);
    if (outcome.ok) return bytesOf({{"verdict", "ok"}, {"shape", outcome.shape}, {"warnings", outcome.warnings},
                                     {"warningKinds", outcome.warningKinds}});
    return bytesOf({{"verdict", lacksSpace(outcome.error) ? "full" : "failed"}, {"reason", outcome.reason}});
}

ConvertReport parseConvertReport(const std::string& report) {
    ConvertReport parsed;
    const Json fields = Json::from_cbor(report, true, false);
    if (fields.is_discarded() || !fields.is_object()) return parsed;
    try {
        const std::string verdict = fields.at("verdict").get<std::string>();
        if (verdict == verdictNames[ConvertReport::ok]) {
            parsed.shape = fields.at("shape").get<std::string>();
            parsed.warnings = fields.at("warnings").get<std::string>();
            parsed.warningKinds = fields.at("warningKinds").get<std::string>();
            parsed.verdict = ConvertReport::ok;
        } else if (verdict == verdictNames[ConvertReport::failed] || verdict == verdictNames[ConvertReport::full]) {
            parsed.reason = fields.at("reason").get<std::string>();
            parsed.verdict = verdict == verdictNames[ConvertReport::failed] ? ConvertReport::failed : ConvertReport::full;
        }
    } catch (const Json::exception&) {
        return ConvertReport{};
    }
    return parsed;
}
