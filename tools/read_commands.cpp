// recread read and recread text: one recording, shown, saved or written as CSV.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

#include "checked_output.h"
#include "commands.h"
#include "csv_output.h"
#include "progress_display.h"
#include "reader_calls.h"
#include "terminal_text.h"

namespace {

[[noreturn]] void fail(const std::string& message) {
    flushStandardOutput();
    std::fprintf(stderr, "recread: %s\n", forTerminal(message).c_str());
    std::exit(1);
}

// Refuses to write over an input: the MAT-file, or standard output when it
// is one of the input files (appending to it, say).
void guardInputs(const ReadOptions& options, bool textHeader) {
    std::vector<std::string> inputs = inputFilesOf(options.input, textHeader);
    if (!options.matFile.empty()) {
        std::string refusal = refuseOutput(options.matFile, inputs);
        if (!refusal.empty()) fail(refusal);
    }
    if (options.csv) {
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
    std::vector<std::string> names = columnNames(columns, channelNames);
    std::size_t shownColumns = columns < 9 ? columns : 9;
    for (std::size_t c = 0; c < shownColumns; ++c) outf("%14s", forTerminal(names[c]).c_str());
    outf("%s\n", shownColumns < columns ? "  ..." : "");
    std::size_t shownRows = rows < 10 ? rows : 10;
    for (std::size_t r = 0; r < shownRows; ++r) {
        for (std::size_t c = 0; c < shownColumns; ++c) outf("%14.10g", data[c * rows + r]);
        outf("%s\n", shownColumns < columns ? "  ..." : "");
    }
    if (shownRows < rows) outf("... %zu more rows\n", rows - shownRows);
}

// Saves a windowed read, which the reader itself never saves.
void saveMatrix(const mxArray* matrix, const std::string& path) {
    MATFile* file = matOpen(path.c_str(), "w");
    int put = file == nullptr ? 1 : matPutVariable(file, "data", matrix);
    int closed = file == nullptr ? 1 : matClose(file);
    if (put != 0 || closed != 0) fail("cannot write " + path);
}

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

// Runs one read with the console routed, and progress on a terminal (also
// when quiet: the line is erased at the end and leaves nothing behind).
CallResult readWithProgress(const ReadOptions& options, const std::function<mxArray*()>& call) {
    std::unique_ptr<ReadProgress> progress;
    if (standardErrorIsTerminal()) {
        progress = std::make_unique<ReadProgress>(options.input, options.matFile);
        ReadProgress* shown = progress.get();
        setConsoleDrawHooks([shown] { shown->line().clear(); }, [shown] { shown->line().redraw(); });
        routeConsole(options.quiet, [shown](const std::string& line) { shown->consoleLine(line); });
    } else {
        routeConsole(options.quiet);
    }
    standalone::setMatCompression(options.compress);
    CallResult result = callReader(call);
    setConsoleDrawHooks({}, {});
    progress.reset();
    return result;
}

}  // namespace

void reportReaderFailure(const std::string& message, const std::string& input, bool textHeader) {
    flushStandardOutput();
    std::string text = forTerminal(message);
    if (text.empty() || text.back() != '\n') text += '\n';
    std::fprintf(stderr, "recread: %s", text.c_str());
    if (textHeader) {
        std::string cause = textFailureCause(message, input);
        if (!cause.empty()) std::fprintf(stderr, "recread: %s\n", forTerminal(cause).c_str());
    }
}

int runRead(const ReadOptions& options) {
    guardInputs(options, false);
    const Readers& r = readers();
    const char* matFile = options.matFile.empty() ? nullptr : options.matFile.c_str();
    CallResult result = readWithProgress(options, [&]() -> mxArray* {
        if (options.windowed) return r.readBinaryWindow(options.input.c_str(), options.skip, options.count);
        return r.readBinary(options.input.c_str(), matFile);
    });
    if (result.failed) {
        reportReaderFailure(result.message, options.input, false);
        return 1;
    }
    if (result.matrix == nullptr) fail(binaryOpenFailure(options.input));
    if (options.windowed && matFile != nullptr) saveMatrix(result.matrix, options.matFile);
    show(result.matrix, options, {});
    mxDestroyArray(result.matrix);
    return 0;
}

int runText(const ReadOptions& options) {
    guardInputs(options, true);
    const Readers& r = readers();
    const char* matFile = options.matFile.empty() ? nullptr : options.matFile.c_str();
    const char* channels = options.haveChannels ? options.channels.c_str() : nullptr;
    CallResult result = readWithProgress(options, [&] { return r.readText(options.input.c_str(), matFile, channels); });
    if (result.failed) {
        reportReaderFailure(result.message, options.input, true);
        return 1;
    }
    std::vector<std::string> names;
    if (options.csv || matFile == nullptr) names = textColumnNames(options.input, options.haveChannels ? &options.channels : nullptr);
    show(result.matrix, options, names);
    mxDestroyArray(result.matrix);
    return 0;
}
