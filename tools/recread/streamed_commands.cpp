/*
 * Decides whether a result is made in memory or streamed, and runs the streamed one from its
 * outputs to the final message. For read and text, planResult() gives the choice and the budget,
 * Outputs builds the sinks the options ask for, and streamWithDisplay() drives the stream into
 * them with console lines and progress. For convert, conversionMemory() and conversionStreams()
 * make the same choice for the parent and its worker, and convertStreamed() writes one output. It
 * hands a failure back to its caller, where read and text end the process.
 */
#include "streamed_commands.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "checked_output.h"
#include "console_route.h"
#include "memory_budget.h"
#include "output_paths.h"
#include "progress_display.h"
#include "result_sinks.h"
#include "standard_output_mat.h"
#include "stream_progress.h"
#include "tools/terminal_text.h"

namespace {

// std::exit() does not unwind the stack, so the destructors of the callers' locals do not run:
// whatever must be closed or removed has to be dealt with before this call.
[[noreturn]] void fail(const std::string& message) {
    flushStandardOutput();
    std::fprintf(stderr, "recread: %s\n", forTerminal(message).c_str());
    std::exit(1);
}

// The read's outputs: the MAT-file (for -o -, one in a private folder,
// copied to standard output once complete) and/or CSV on standard output.
struct Outputs {
    // Empty unless the MAT-file goes to standard output; deliver() tells by it whether there is
    // anything to copy.
    std::string matFolder;  // the private folder of -o -
    std::unique_ptr<MatFileSink> mat;
    std::unique_ptr<CsvSink> csv;
    // Declared last and so destroyed first, before the two sinks it was built from.
    std::unique_ptr<SinkPair> both;

    // A named MAT-file alone makes mat, --csv alone makes csv, and the two together make both
    // sinks and the pair over them.
    Outputs(const ReadOptions& options, std::vector<std::string> names) {
        // -o - with --csv: the CSV alone goes to standard output.
        if (namesStandardOutput(options.matFile) && !options.csv) {
            const std::string failure = makePrivateFolder(matFolder);
            if (!failure.empty()) fail(failure);
            mat = std::make_unique<MatFileSink>(matFolder + "/data.mat", options.compress);
        } else if (!options.matFile.empty() && !namesStandardOutput(options.matFile)) {
            mat = std::make_unique<MatFileSink>(options.matFile, options.compress);
        }
        if (options.csv) csv = std::make_unique<CsvSink>(standardOutput(), "standard output", std::move(names));
        if (mat && csv) both = std::make_unique<SinkPair>(*mat, *csv);
    }
    // At least one output must have been asked for, which the callers check with hasOutput()
    // first; otherwise csv is null here.
    ResultSink& sink() {
        if (both) return *both;
        if (mat) return *mat;
        return *csv;
    }
    // After the stream: the MAT-file of -o - to standard output; the end of recread when that fails.
    void deliver(bool streamed) {
        if (matFolder.empty()) return;
        // After a failed stream the word "failed" keeps sendToStandardOutput() from copying and
        // leaves it only the closing of the saved file and its folder. The text it returns is then
        // dropped, as the caller reports the stream's own reason.
        const std::string failure = sendToStandardOutput(matFolder + "/data.mat", matFolder, streamed ? "" : "failed");
        if (streamed && !failure.empty()) fail(failure);
    }
};

bool hasOutput(const ReadOptions& options) { return options.csv || !options.matFile.empty(); }

// Streams with the console routed and, on a terminal, the progress shown;
// the end of recread when it fails.
template <class Stream>
StreamResult streamWithDisplay(const ReadOptions& options, Outputs& outputs, const char* unit, Stream stream) {
    routeConsole(options.quiet);
    // Standard output failing ends recread at once: the MAT-file's temporary file goes first.
    setOutputFailureHandler(standalone::removeTemporaryFiles);
    std::unique_ptr<StreamProgress> progress;
    StreamHooks hooks;
    hooks.console = showReaderLines;
    // Without a terminal hooks.written stays unset, which the streams test before each call.
    if (standardErrorIsTerminal()) {
        const std::string shown = options.matFile.empty() || namesStandardOutput(options.matFile)
                                        ? std::string("standard output")
                                        : pathText(options.matFile);
        progress = std::make_unique<StreamProgress>(pathText(options.input), shown, unit);
        setConsoleProgressLine(&progress->line());
        StreamProgress* line = progress.get();
        // The raw pointer holds for the whole stream, as progress is reset only after stream() has
        // returned.
        hooks.written = [line](std::uint64_t done, std::uint64_t total, std::uint64_t bytes) {
            line->written(done, total, bytes);
        };
        hooks.scanProgress = &StreamProgress::onScan;
        hooks.scanUser = line;
    }
    StreamResult result = stream(outputs.sink(), hooks);
    // The console lets go of the progress line before the object that owns it is destroyed.
    setConsoleProgressLine(nullptr);
    progress.reset();
    // Comes before fail(), which would end the process with the private folder still to be
    // removed.
    outputs.deliver(result.ok);
    if (!result.ok) fail(result.failure);
    return result;
}

// The names of a text read's channel columns, for the CSV header.
std::vector<std::string> textColumnNames(TextRecording& recording, const char* typedNames) {
    std::vector<std::string> names;
    if (typedNames != nullptr) names = recording.columnNames(typedNames);
    // The scan is asked for only when there are no typed names to use. If it fails the list stays
    // empty, and streamText(), which asks for the scan as well, reports the reason.
    if (names.empty() && recording.scan() == RECREAD_OK) names = recording.lineNames();
    return names;
}

// The rows of doubles that fit in half the budget: 64 MiB and 4 columns give 33554432 / 32 =
// 1048576 rows.
std::uint64_t csvWindowRows(std::uint64_t budget, std::int64_t columns) {
    return budget / 2 / (static_cast<std::uint64_t>(columns) * sizeof(double));
}

}  // namespace

std::optional<StreamResult> readBinaryStreamed(BinaryRecording& recording, const RowWindow& window,
                                               const ReadOptions& options) {
    if (!recording.ok() || window.skip < 0) return std::nullopt;
    const std::int64_t rows = windowRowCount(recording, window);
    const std::int64_t columns = std::int64_t{recording.info().channels} + 1;
    const std::uint64_t need = binaryResultNeed(recording, rows);
    // A preview is never streamed: it either ends here with a refusal or is left to the read in
    // memory.
    if (!hasOutput(options)) {
        const std::string refusal = previewRefusal(rows, columns, need, false);
        if (!refusal.empty()) fail(refusal);
        return std::nullopt;
    }
    const ResultPlan plan = planResult(need, rows, options.memory, options.stream);
    if (!plan.stream) return std::nullopt;
    Outputs outputs(options, {});
    return streamWithDisplay(options, outputs, "rows", [&](ResultSink& sink, const StreamHooks& hooks) {
        return streamBinary(recording, window, plan.budget, sink, hooks);
    });
}

std::optional<StreamResult> readTextStreamed(TextRecording& recording, const char* channels, const char* typedNames,
                                             const ReadOptions& options) {
    if (!recording.ok()) return std::nullopt;
    const std::int64_t rows = recording.info().data_points;
    const std::int64_t columns = 1 + recording.columns(channels);
    const std::uint64_t need = textResultNeed(recording, columns);
    if (!hasOutput(options)) {
        const std::string refusal = previewRefusal(rows, columns, need, true);
        if (!refusal.empty()) fail(refusal);
        return std::nullopt;
    }
    const ResultPlan plan = planResult(need, rows, options.memory, options.stream);
    if (!plan.stream) return std::nullopt;
    // The names are gathered only for CSV, since finding them can cost a scan of the data file.
    Outputs outputs(options, options.csv ? textColumnNames(recording, typedNames) : std::vector<std::string>{});
    // streamText() delivers whole columns while a CSV line needs a value from each of them, so the
    // sink is given scratch space and the number of rows to work through at a time.
    if (outputs.csv) outputs.csv->useScratch("", csvWindowRows(plan.budget, columns));
    return streamWithDisplay(options, outputs, "channels", [&](ResultSink& sink, const StreamHooks& hooks) {
        return streamText(recording, channels, plan.budget, sink, hooks);
    });
}

void showStreamed(const ReadOptions& options, const StreamResult& result) {
    // With --csv, or -o -, standard output holds the CSV or the MAT-file alone.
    if (!options.matFile.empty() && !options.csv && !namesStandardOutput(options.matFile)) {
        outf("saved %lld rows x %lld columns as \"data\" in %s (MAT-file 7.3, written in %llu %s)\n",
             static_cast<long long>(result.rows), static_cast<long long>(result.columns),
             forTerminal(pathText(options.matFile)).c_str(), static_cast<unsigned long long>(result.pieces),
             result.pieces == 1 ? result.pieceName : result.piecesName);
    }
    flushStandardOutput();
}

namespace {

// What a conversion's result needs in memory, and its rows.
std::pair<std::uint64_t, std::int64_t> conversionNeed(const std::string& input, bool textHeader) {
    // The recording is opened for its sizes alone and released on return. One that is not ok
    // counts as 0 bytes and 0 rows, with no message from here.
    if (textHeader) {
        TextRecording text(input);
        if (!text.ok()) return {0, 0};
        return {textResultNeed(text, 1 + text.columns(nullptr)), text.info().data_points};
    }
    BinaryRecording binary(input);
    if (!binary.ok()) return {0, 0};
    return {binaryResultNeed(binary, binary.info().rows), binary.info().rows};
}

// A worker's budget: --memory, else the share its parent set aside.
std::uint64_t workerRequest(const ConvertOptions& options) { return options.memory != 0 ? options.memory : options.share; }

}  // namespace

// Plans with the worker's own request, so the share set aside by the parent counts when --memory
// is not given.
bool conversionStreams(const std::string& input, bool textHeader, const ConvertOptions& options) {
    const auto [need, rows] = conversionNeed(input, textHeader);
    return planResult(need, rows, workerRequest(options), options.stream).stream;
}

std::string convertStreamed(const std::string& input, bool textHeader, const std::string& output,
                            const ConvertOptions& options, StreamedFailure& failure, const StreamHooks& hooks) {
    const std::uint64_t budget = streamBudget(workerRequest(options));
    std::unique_ptr<BinaryRecording> binary;
    std::unique_ptr<TextRecording> text;
    std::int64_t columns = 0;
    if (textHeader) {
        text = std::make_unique<TextRecording>(input);
        columns = 1 + text->columns(nullptr);
    } else {
        binary = std::make_unique<BinaryRecording>(input);
        columns = std::int64_t{binary->info().channels} + 1;
    }
    std::unique_ptr<ResultSink> sink;
    // Only the CSV branch opens and commits this file; a MAT-file is written by its own sink to
    // the same path.
    OutputFile file(output);
    if (options.format == "csv") {
        if (!file.open()) {
            failure.reason = cannotWrite(pathText(output), file.failure());
            failure.error = file.error();
            return "";
        }
        auto csv = std::make_unique<CsvSink>(file.writer(), pathText(output),
                                             text ? textColumnNames(*text, nullptr) : std::vector<std::string>{});
        csv->useScratch(parentFolderOf(output), csvWindowRows(budget, columns));
        sink = std::move(csv);
    } else {
        sink = std::make_unique<MatFileSink>(output, options.compress);
    }
    // Converts the whole recording: no channel list for text, a default window for binary.
    const StreamResult result = text ? streamText(*text, nullptr, budget, *sink, hooks)
                                     : streamBinary(*binary, RowWindow{}, budget, *sink, hooks);
    if (!result.ok) {
        // Reached for a failure of the recording or of either kind of sink, so mat is set for CSV
        // too, while a failed open or commit leaves it false. Returning here skips the commit.
        failure.reason = result.failure;
        failure.error = result.error;
        failure.mat = true;
        return "";
    }
    // The CSV is committed only after the whole stream has succeeded, and a failing commit still
    // fails the conversion.
    if (options.format == "csv" && !file.commit()) {
        failure.reason = cannotWrite(pathText(output), file.failure());
        failure.error = file.error();
        return "";
    }
    return std::to_string(result.rows) + " rows x " + std::to_string(result.columns) + " columns";
}

ConversionMemory conversionMemory(const std::string& input, bool textHeader, const ConvertOptions& options,
                                  std::uint64_t available) {
    // The libraries, a CSV line buffer and HDF5's own structures stay well below this.
    constexpr std::uint64_t ownMemory = std::uint64_t{96} << 20;
    const auto [need, rows] = conversionNeed(input, textHeader);
    // Plans with --memory and what is available, not with options.share as the worker does.
    const ResultPlan plan = planResult(need, rows, options.memory, options.stream, available);
    ConversionMemory memory;
    memory.share = plan.stream ? plan.budget : need;
    // The cap keeps the sum within a signed 64-bit value however large the share is. A share of
    // 200 MiB gives 296 MiB reserved.
    memory.reserved = static_cast<std::int64_t>(std::min<std::uint64_t>(memory.share, INT64_MAX - ownMemory) + ownMemory);
    return memory;
}
