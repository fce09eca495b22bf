/*
 * Estimates the memory a result needs, lets planResult choose between memory and streaming, and
 * connects a streamed recording to its output sinks. The two read functions share one path: a
 * preview check when no output is named, the plan, Outputs, streamWithDisplay, then reportSaved.
 * They give back nullopt when the caller is to make the result itself, and a failed stream ends
 * the process through fail. convertStreamed plans the same way, but runs without hooks and returns
 * its outcome as text.
 */
#include "streamed_commands.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>

#include "checked_output.h"
#include "console_route.h"
#include "memory_budget.h"
#include "progress_display.h"
#include "result_sinks.h"
#include "stream_progress.h"
#include "streamed_reads.h"
#include "terminal_text.h"

namespace {

// Standard output is flushed first, so that lines already printed come out ahead of the message.
// std::exit destroys no local objects of the calling functions: what a destructor must undo has to
// be undone before the call.
[[noreturn]] void fail(const std::string& message) {
    flushStandardOutput();
    std::fprintf(stderr, "recread: %s\n", forTerminal(message).c_str());
    std::exit(1);
}

// The read's outputs: the MAT-file and/or CSV on standard output.
struct Outputs {
    std::unique_ptr<MatFileSink> mat;
    std::unique_ptr<CsvSink> csv;
    // Set only when both sinks exist. Declared after them, so it is destroyed before the two sinks
    // it was built from.
    std::unique_ptr<SinkPair> both;

    Outputs(const ReadOptions& options, std::vector<std::string> names) {
        if (!options.matFile.empty()) mat = std::make_unique<MatFileSink>(options.matFile);
        if (options.csv) csv = std::make_unique<CsvSink>(standardOutput(), "standard output", std::move(names));
        if (mat && csv) both = std::make_unique<SinkPair>(*mat, *csv);
    }
    // Needs a MAT-file name or the CSV option in the constructor's options: with neither, csv is
    // null here. Both read functions return before making an Outputs in that case.
    ResultSink& sink() {
        if (both) return *both;
        if (mat) return *mat;
        return *csv;
    }
};

// Streams with the console routed and, on a terminal, the progress shown;
// the end of recread when it fails.
template <class Stream>
StreamResult streamWithDisplay(const ReadOptions& options, const char* unit, Stream stream) {
    routeConsole(options.quiet);
    // Standard output failing ends recread at once: the MAT-file's temporary file goes first.
    setOutputFailureHandler(standalone::removeTemporaryFiles);
    std::unique_ptr<StreamProgress> progress;
    StreamHooks hooks;
    hooks.console = showReaderLines;
    if (standardErrorIsTerminal()) {
        progress = std::make_unique<StreamProgress>(options.input, options.matFile.empty() ? "CSV" : options.matFile,
                                                    unit);
        setConsoleProgressLine(&progress->line());
        // The hooks take a plain pointer while progress keeps the ownership, so progress must live
        // until stream has returned.
        StreamProgress* shown = progress.get();
        hooks.written = [shown](std::uint64_t done, std::uint64_t total, std::uint64_t bytes) {
            shown->written(done, total, bytes);
        };
        hooks.scanProgress = &StreamProgress::onScan;
        hooks.scanUser = shown;
    }
    StreamResult result = stream(hooks);
    // The order matters: the console lets go of the progress line before reset destroys its owner,
    // and both happen before fail, whose exit would skip the destructor of progress.
    setConsoleProgressLine(nullptr);
    progress.reset();
    if (!result.ok) fail(result.failure);
    return result;
}

void reportSaved(const ReadOptions& options, const StreamResult& result, const char* pieces) {
    // With --csv, standard output holds the CSV alone.
    if (!options.matFile.empty() && !options.csv) {
        outf("saved %lld rows x %lld columns as \"data\" in %s (MAT-file 7.3, written in %llu %s)\n",
             static_cast<long long>(result.rows), static_cast<long long>(result.columns), options.matFile.c_str(),
             static_cast<unsigned long long>(result.pieces), pieces);
    }
    flushStandardOutput();
}

// The names of a text read's channel columns, for the CSV header.
std::vector<std::string> textColumnNames(TextRecording& recording, const char* channels) {
    std::vector<std::string> names;
    if (channels != nullptr) names = recording.columnNames(channels);
    // Reached without a channel list, or with one that gave no names. lineNames is asked only
    // after a successful scan; when the scan fails, the list stays empty.
    if (names.empty() && recording.scan() == RECREAD_OK) names = recording.lineNames();
    return names;
}

// A child's report of a failure, with the MAT-file writer's causes from its console.
std::string failedReport(const std::string& failure, const std::string& console) {
    std::string cause;
    std::istringstream lines(console);
    for (std::string line; std::getline(lines, line);) {
        // rfind with position 0 tests the start of the line only. With failure "F" and console
        // lines "MAT-file: a", "other" and "MAT-file: b", the report's second line is "F
        // (MAT-file: a; MAT-file: b)".
        if (line.rfind("MAT-file: ", 0) == 0) cause += (cause.empty() ? "" : "; ") + line;
    }
    return "failed\n" + failure + (cause.empty() ? "" : " (" + cause + ")");
}

// "out/a.csv" gives "out", "a.csv" gives ".", and "/a.csv" gives "/", since a slash at position 0
// is kept instead of leaving an empty name.
std::string folderOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
}

}  // namespace

std::optional<int> readBinaryStreamed(BinaryRecording& recording, const RowWindow& window, const ReadOptions& options) {
    if (!recording.ok() || window.skip < 0) return std::nullopt;
    const std::int64_t rows = windowRowCount(recording, window);
    const std::int64_t columns = std::int64_t{recording.info().channels} + 1;
    const std::uint64_t need = binaryResultNeed(recording, rows);
    // Without an output there is nothing to stream to: the result is either refused, which ends
    // recread, or left to the caller.
    if (options.matFile.empty() && !options.csv) {
        const std::string refusal = previewRefusal(rows, columns, need, false);
        if (!refusal.empty()) fail(refusal);
        return std::nullopt;
    }
    const ResultPlan plan = planResult(need, rows, options.memory, options.stream);
    if (!plan.stream) return std::nullopt;
    Outputs outputs(options, {});
    const StreamResult result = streamWithDisplay(options, "rows", [&](const StreamHooks& hooks) {
        return streamBinary(recording, window, plan.budget, outputs.sink(), hooks);
    });
    reportSaved(options, result, result.pieces == 1 ? "window" : "windows");
    return 0;
}

std::optional<int> readTextStreamed(TextRecording& recording, const char* channels, const ReadOptions& options) {
    if (!recording.ok()) return std::nullopt;
    const std::int64_t rows = recording.info().data_points;
    const std::int64_t columns = 1 + recording.columns(channels);
    const std::uint64_t need = textResultNeed(recording, columns);
    if (options.matFile.empty() && !options.csv) {
        const std::string refusal = previewRefusal(rows, columns, need, true);
        if (!refusal.empty()) fail(refusal);
        return std::nullopt;
    }
    const ResultPlan plan = planResult(need, rows, options.memory, options.stream);
    if (!plan.stream) return std::nullopt;
    Outputs outputs(options, options.csv ? textColumnNames(recording, channels) : std::vector<std::string>{});
    if (outputs.csv) {
        // The second argument is the number of whole rows of doubles that fit in half the budget:
        // with 64 MiB and 4 columns, 33554432 / (4 * 8) = 1048576 rows.
        outputs.csv->useScratch("", plan.budget / 2 / (static_cast<std::uint64_t>(columns) * sizeof(double)));
    }
    const StreamResult result = streamWithDisplay(options, "channels", [&](const StreamHooks& hooks) {
        return streamText(recording, channels, plan.budget, outputs.sink(), hooks);
    });
    reportSaved(options, result, result.pieces == 1 ? "column" : "columns");
    return 0;
}

std::optional<std::string> convertStreamed(const std::string& input, bool textHeader, const std::string& output,
                                           const ConvertOptions& options, const std::string& console) {
    const bool csv = options.format == "csv";
    std::unique_ptr<BinaryRecording> binary;
    std::unique_ptr<TextRecording> text;
    std::uint64_t need = 0;
    std::int64_t rows = 0, columns = 0;
    // Exactly one of text and binary is set by this choice, and the later tests of text pick the
    // matching reader.
    if (textHeader) {
        text = std::make_unique<TextRecording>(input);
        if (!text->ok()) return std::nullopt;
        rows = text->info().data_points;
        columns = 1 + text->columns(nullptr);
        need = textResultNeed(*text, columns);
    } else {
        binary = std::make_unique<BinaryRecording>(input);
        if (!binary->ok()) return std::nullopt;
        rows = binary->info().rows;
        columns = std::int64_t{binary->info().channels} + 1;
        need = binaryResultNeed(*binary, rows);
    }
    const ResultPlan plan = planResult(need, rows, options.memory, options.stream);
    if (!plan.stream) return std::nullopt;

    std::unique_ptr<ResultSink> sink;
    AtomicFile file(output);
    if (csv) {
        if (!file.open()) return "failed\n" + cannotWrite(output, file.error());
        auto csvSink = std::make_unique<CsvSink>(file.writer(), output,
                                                 text ? textColumnNames(*text, nullptr) : std::vector<std::string>{});
        csvSink->useScratch(folderOf(output), plan.budget / 2 / (static_cast<std::uint64_t>(columns) * sizeof(double)));
        sink = std::move(csvSink);
    } else {
        sink = std::make_unique<MatFileSink>(output);
    }
    const StreamResult result = text ? streamText(*text, nullptr, plan.budget, *sink, StreamHooks{})
                                     : streamBinary(*binary, RowWindow{}, plan.budget, *sink, StreamHooks{});
    if (!result.ok) return failedReport(result.failure, console);
    // The commit comes only after a stream that succeeded, so a CSV cut short by a failure is not
    // committed.
    if (csv && !file.commit()) return "failed\n" + cannotWrite(output, file.error());
    return "ok\n" + std::to_string(result.rows) + " rows x " + std::to_string(result.columns) + " columns";
}

std::int64_t conversionMemoryCeiling(const ConvertOptions& options) {
    // The libraries, a CSV line buffer and HDF5's own structures stay well below this.
    constexpr std::uint64_t ownMemory = std::uint64_t{96} << 20;
    // The sum is capped at INT64_MAX so that the cast cannot give a negative ceiling. A budget of
    // 512 MiB gives 512 + 96 = 608 MiB, or 637534208 bytes.
    return static_cast<std::int64_t>(std::min<std::uint64_t>(memoryBudget(options.memory) + ownMemory, INT64_MAX));
}
