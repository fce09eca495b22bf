// recread read and recread text: one recording, shown, saved or written as CSV.
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "checked_output.h"
#include "commands.h"
#include "console_route.h"
#include "csv_output.h"
#include "input_files.h"
#include "progress_display.h"
#include "recording_reads.h"
#include "streamed_commands.h"
#include "terminal_text.h"

namespace {

// Flushes first so that output already printed comes before the message. std::exit does not
// destroy local objects of the callers, so anything that must be cleaned up has to be released
// before calling this.
[[noreturn]] void fail(const std::string& message) {
    flushStandardOutput();
    std::fprintf(stderr, "recread: %s\n", forTerminal(message).c_str());
    std::exit(1);
}

// Refuses to write over an input: the MAT-file, or standard output when it
// is one of the input files (appending to it, say).
void guardInputs(const ReadOptions& options, bool textHeader) {
    // For a text recording the list also holds the data file named by the header, so neither of
    // the two can be overwritten.
    std::vector<std::string> inputs = inputFilesOf(options.input, textHeader);
    if (!options.matFile.empty()) {
        std::string refusal = refuseOutput(options.matFile, inputs);
        if (!refusal.empty()) fail(refusal);
    }
    if (options.csv) {
        // stat on /dev/stdout follows the link to whatever standard output is redirected to, so a
        // redirect into the recording is noticed before anything is written.
        for (const std::string& input : inputs) {
            if (sameFile(input, "/dev/stdout")) fail("will not write standard output: it is the input file " + input);
        }
    }
}

void writePreview(const mxArray* matrix, const std::vector<std::string>& channelNames) {
    std::size_t rows = mxGetM(matrix);
    std::size_t columns = mxGetN(matrix);
    const double* data = mxGetPr(matrix);
    outf("%zu rows x %zu columns (time in ms, then one column per channel)\n", rows, columns);
    // The loop below indexes names up to shownColumns, so columnNames has to return at least that
    // many entries.
    std::vector<std::string> names = columnNames(columns, channelNames);
    std::size_t shownColumns = columns < 9 ? columns : 9;
    for (std::size_t c = 0; c < shownColumns; ++c) outf("%14s", forTerminal(names[c]).c_str());
    outf("%s\n", shownColumns < columns ? "  ..." : "");
    std::size_t shownRows = rows < 10 ? rows : 10;
    for (std::size_t r = 0; r < shownRows; ++r) {
        // The matrix is stored column by column: with 100 rows, row 5 of column 2 is element 205.
        for (std::size_t c = 0; c < shownColumns; ++c) outf("%14.10g", data[c * rows + r]);
        outf("%s\n", shownColumns < columns ? "  ..." : "");
    }
    if (shownRows < rows) outf("... %zu more rows\n", rows - shownRows);
}

// Only reports; a MAT-file has already been saved by readAndSave. CSV is tested first, so standard
// output then carries the table and no "saved" line.
void show(const mxArray* matrix, const ReadOptions& options, const std::vector<std::string>& names) {
    if (options.csv) {
        writeCsv(standardOutput(), matrix, names);
    } else if (options.matFile.empty()) {
        writePreview(matrix, names);
    } else {
        outf("saved %zu rows x %zu columns as \"data\" in %s\n", mxGetM(matrix), mxGetN(matrix), options.matFile.c_str());
    }
    flushStandardOutput();
}

// One read and its save, with the console routed and, on a terminal, the
// progress shown (also when quiet: the line is erased at the end and leaves
// nothing behind). The matrix, or the end of recread with the failure.
template <class Read>
HostMatrix readAndSave(const ReadOptions& options, Read read) {
    // The console is routed before the read starts so that the reader's lines already pass through
    // the filter.
    routeConsole(options.quiet);
    standalone::setMatCompression(options.compress);
    std::unique_ptr<ReadProgress> progress;
    ReadHooks hooks;
    hooks.console = showReaderLines;
    if (standardErrorIsTerminal()) {
        progress = std::make_unique<ReadProgress>(options.input, options.matFile);
        setConsoleProgressLine(&progress->line());
        hooks.progress = &ReadProgress::onProgress;
        // The hooks keep a plain pointer, so progress has to stay alive until read returns.
        hooks.progressUser = progress.get();
    }
    ReadResult result = read(hooks);
    if (progress) progress->readDone();
    std::string failure = result.failure;
    // Saves only when there is a matrix; the outcome of the save then becomes the outcome of the
    // whole step, with an empty string meaning success.
    if (result.matrix && !options.matFile.empty()) failure = saveMatrix(result.matrix.get(), options.matFile);
    // The console must let go of the line before reset destroys it, or it would keep a dangling
    // pointer. Both come before fail, which exits without running the destructor of progress.
    setConsoleProgressLine(nullptr);
    progress.reset();
    if (!failure.empty()) fail(failure);
    // The move is needed because a member of a local object is not moved implicitly on return.
    return std::move(result.matrix);
}

}  // namespace

int runRead(const ReadOptions& options) {
    guardInputs(options, false);
    BinaryRecording recording(options.input);
    const RowWindow window{options.windowed ? options.skip : 0, options.windowed ? options.count : 0};
    // Streaming gets the first chance. An engaged optional holds the exit status of a finished
    // run; an empty one means the result is to be made in memory below.
    if (std::optional<int> streamed = readBinaryStreamed(recording, window, options)) return *streamed;
    HostMatrix matrix = readAndSave(options, [&](const ReadHooks& hooks) { return readBinary(recording, window, hooks); });
    show(matrix.get(), options, {});
    return 0;
}

int runText(const ReadOptions& options) {
    guardInputs(options, true);
    TextRecording recording(options.input);
    // Null stands for no channel list. The pointer refers to the string inside options, which
    // outlives the read.
    const char* channels = options.haveChannels ? options.channels.c_str() : nullptr;
    if (std::optional<int> streamed = readTextStreamed(recording, channels, options)) return *streamed;
    HostMatrix matrix = readAndSave(options, [&](const ReadHooks& hooks) { return readText(recording, channels, hooks); });
    std::vector<std::string> names;
    // Names are gathered only for CSV or a preview, since the "saved" line does not use them.
    if (options.csv || options.matFile.empty()) {
        if (options.haveChannels) names = recording.columnNames(options.channels.c_str());
        // Falls back to the names found in the data file when no list was given or it yielded
        // none. The scan comes first and must succeed before lineNames is asked.
        if (names.empty() && recording.scan() == RECREAD_OK) names = recording.lineNames();
    }
    show(matrix.get(), options, names);
    return 0;
}
