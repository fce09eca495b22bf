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
#include "read_warnings.h"
#include "recording_reads.h"
#include "standard_output_mat.h"
#include "streamed_commands.h"
#include "tools/terminal_text.h"

namespace {

[[noreturn]] void fail(const std::string& message) {
    flushStandardOutput();
    std::fprintf(stderr, "recread: %s\n", forTerminal(message).c_str());
    std::exit(1);
}

// Refuses to write over an input: the MAT-file, or standard output when it
// is one of the input files (appending to it, say). A MAT-file for standard
// output (-o -) is refused before anything is read when it is a terminal.
void guardInputs(const ReadOptions& options, bool textHeader) {
    std::vector<std::string> inputs = inputFilesOf(options.input, textHeader);
    const bool matToStandardOutput = namesStandardOutput(options.matFile);
    if (!options.matFile.empty() && !matToStandardOutput) {
        std::string refusal = refuseOutput(options.matFile, inputs);
        if (!refusal.empty()) fail(refusal);
    }
    if (matToStandardOutput && !options.csv) {
        std::string refusal = refuseMatToStandardOutput();
        if (!refusal.empty()) fail(refusal);
    }
    if (options.csv || matToStandardOutput) {
        for (const std::string& input : inputs) {
            if (sameFile(input, "/dev/stdout")) {
                fail("will not write standard output: it is the input file " + pathText(input));
            }
        }
    }
}

void writePreview(const mxArray* matrix, const std::vector<std::string>& channelNames) {
    std::size_t rows = mxGetM(matrix);
    std::size_t columns = mxGetN(matrix);
    const double* data = mxGetPr(matrix);
    outf("%zu rows x %zu columns (time in ms, then one column per channel)\n", rows, columns);
    std::vector<std::string> names = columnNames(columns, channelNames);
    std::size_t shownColumns = columns < 9 ? columns : 9;
    for (std::size_t c = 0; c < shownColumns; ++c) outf("%14s", forTerminal(nameText(names[c], shownNameCharacters)).c_str());
    outf("%s\n", shownColumns < columns ? "  ..." : "");
    std::size_t shownRows = rows < 10 ? rows : 10;
    for (std::size_t r = 0; r < shownRows; ++r) {
        for (std::size_t c = 0; c < shownColumns; ++c) outf("%14.10g", data[c * rows + r]);
        outf("%s\n", shownColumns < columns ? "  ..." : "");
    }
    if (shownRows < rows) outf("... %zu more rows\n", rows - shownRows);
}

void show(const mxArray* matrix, const ReadOptions& options, const std::vector<std::string>& names) {
    if (options.csv) {
        writeCsv(standardOutput(), matrix, names);
    } else if (namesStandardOutput(options.matFile)) {
        // The MAT-file was standard output's only content.
    } else if (options.matFile.empty()) {
        writePreview(matrix, names);
    } else {
        outf("saved %zu rows x %zu columns as \"data\" in %s\n", mxGetM(matrix), mxGetN(matrix),
             forTerminal(pathText(options.matFile)).c_str());
    }
    flushStandardOutput();
}

// One read and its save, with the console routed and, on a terminal, the
// progress shown (also when quiet: the line is erased at the end and leaves
// nothing behind). The matrix, or the end of recread with the failure.
template <class Read>
HostMatrix readAndSave(const ReadOptions& options, Read read) {
    routeConsole(options.quiet);
    standalone::setMatCompression(options.compress);
    std::unique_ptr<ReadProgress> progress;
    ReadHooks hooks;
    hooks.console = showReaderLines;
    if (standardErrorIsTerminal()) {
        progress = std::make_unique<ReadProgress>(options.input, options.matFile);
        setConsoleProgressLine(&progress->line());
        hooks.progress = &ReadProgress::onProgress;
        hooks.progressUser = progress.get();
    }
    ReadResult result = read(hooks);
    // An uncompressed MAT-file is about as large as its matrix.
    if (progress) {
        progress->readDone(result.matrix && !options.compress ? static_cast<std::uint64_t>(mxGetM(result.matrix.get())) *
                                                                       mxGetN(result.matrix.get()) * sizeof(double)
                                                                 : 0);
    }
    std::string failure = result.failure;
    if (result.matrix && namesStandardOutput(options.matFile)) {
        // -o - with --csv: the CSV is what goes to standard output.
        if (!options.csv) failure = saveMatrixToStandardOutput(result.matrix.get());
    } else if (result.matrix && !options.matFile.empty()) {
        failure = saveMatrix(result.matrix.get(), options.matFile);
    }
    setConsoleProgressLine(nullptr);
    progress.reset();
    if (!failure.empty()) fail(failure);
    return std::move(result.matrix);
}

}  // namespace

int runRead(const ReadOptions& options) {
    guardInputs(options, false);
    BinaryRecording recording(options.input);
    const RowWindow window{options.windowed ? options.skip : 0, options.windowed ? options.count : 0};
    if (std::optional<StreamResult> streamed = readBinaryStreamed(recording, window, options)) {
        printWarnings(binaryReadWarnings(options.input));
        showStreamed(options, *streamed);
        return 0;
    }
    HostMatrix matrix = readAndSave(options, [&](const ReadHooks& hooks) { return readBinary(recording, window, hooks); });
    printWarnings(binaryReadWarnings(options.input));
    show(matrix.get(), options, {});
    return 0;
}

int runText(const ReadOptions& options) {
    guardInputs(options, true);
    TextRecording recording(options.input);
    // The names as typed, and in the form the data file has them.
    const std::string typed = fromTerminal(options.channels);
    const std::string list = options.haveChannels ? channelListToRead(options.input, typed) : "";
    const char* channels = options.haveChannels ? list.c_str() : nullptr;
    if (std::optional<StreamResult> streamed =
              readTextStreamed(recording, channels, options.haveChannels ? typed.c_str() : nullptr, options)) {
        printWarnings(textReadWarnings(options.input, options.haveChannels ? &typed : nullptr));
        showStreamed(options, *streamed);
        return 0;
    }
    HostMatrix matrix = readAndSave(options, [&](const ReadHooks& hooks) { return readText(recording, channels, hooks); });
    // The lines the read left (or a scan, when the data file changed since) give the warnings and the lines' names.
    const std::optional<TextRecordingLines> lines = recording.scanLines(options.haveChannels ? &typed : nullptr);
    printWarnings(textReadWarnings(options.input, options.haveChannels ? &typed : nullptr, lines));
    std::vector<std::string> names;
    if (options.csv || options.matFile.empty()) {
        // The names as typed, which display as their lines' names do.
        if (options.haveChannels) names = recording.columnNames(typed.c_str());
        if (names.empty() && lines) names = recording.lineNames();
    }
    show(matrix.get(), options, names);
    return 0;
}
