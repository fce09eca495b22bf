// The three calls of the binary recording reader: adapters over the reading
// core (binary_reader.h) that turn its layout into the console lines and its
// failures into the fatal messages of libbinrec.
//
// A call holds its recording and working memory in owners within one
// scope: open and read the layout, read the samples the result needs, close
// the file, create the host matrix and fill it, release the working memory.
// Only after that scope, holding nothing but plain data, does it call the
// host in ways that may end the call: it prints the console lines collected
// on the way, saves the MAT-file (full reads) and, as its very last act,
// raises a recorded fatal error. So a host that ends the call by an
// exception or by a jump from inside mexPrintf leaves nothing behind.
#include "binrec.h"

#include <algorithm>
#include <cstdint>
#include <type_traits>

#include "core/binary/binary_reader.h"
#include "failure_messages.h"
#include "host_boundary/export_ending.h"
#include "host_boundary/result_buffer.h"
#include "messages.h"
#include "runtime/input_identity.h"
#include "runtime/large_buffer.h"

namespace {

// The console lines of one call, as far as it got.
struct ConsoleReport {
    bool rate = false;                  // "rate = %d\n" once the header was read (full and windowed reads)
    bool sizes = false;                 // "size: %d\n" per channel once the table was accepted
    std::int32_t channelsStarted = 0;   // "scanrate=%d\n" and "channeloff: %X\n" of the channels reached
    std::int32_t channelsFinished = 0;  // "\n" after each channel read
    RecordingLayout layout;
};

// A jump out of the host's console skips the frame that holds the report: it must need no destructor.
static_assert(std::is_trivially_destructible_v<ConsoleReport>);

void printReport(const ConsoleReport& report) {
    const RecordingLayout& layout = report.layout;
    if (report.rate) mexPrintf("rate = %d\n", layout.baseRate);
    if (report.sizes) {
        for (int i = 0; i < layout.channelCount; ++i) {
            const ChannelDescriptor& channel = layout.channels[i];
            if (channel.sampleCount <= INT32_MAX) {
                mexPrintf("size: %d\n", static_cast<int>(channel.sampleCount));
            } else {
                mexPrintf("size: %lld\n", static_cast<long long>(channel.sampleCount));
            }
            if (channel.sampleCount < channel.declaredSamples) {
                mexPrintf("Warning: channel %d is truncated: %lld samples declared, %lld in the file.\n", i + 1,
                          static_cast<long long>(channel.declaredSamples), static_cast<long long>(channel.sampleCount));
            }
        }
    }
    for (int i = 0; i < report.channelsStarted; ++i) {
        const ChannelDescriptor& channel = layout.channels[i];
        mexPrintf("scanrate=%d\n", layout.baseRate / channel.scanDivider);
        mexPrintf("channeloff: %X\n", channel.dataOffset);
        if (i < report.channelsFinished) mexPrintf("\n");
    }
}

// A recording that cannot be opened (or is no regular file) gives null without a message.
bool cannotOpen(const ReadFailure& failure) noexcept {
    return failure.status == RECREAD_E_OPEN || failure.status == RECREAD_E_NOT_REGULAR ||
           failure.status == RECREAD_E_ARGUMENT;
}

void recordFailure(const ReadFailure& failure, const RecordingLayout& layout, FatalError& fatal) noexcept {
    formatFailureMessage(failure, layout.baseRate > 0, fatal.text, sizeof fatal.text);
}

mxArray* summarizeRecording(const char* fileName, FatalError& fatal) {
    ConsoleReport report;
    double summary[3];
    {
        BinaryRecording recording;
        const ReadFailure failure = recording.open(fileName);
        if (cannotOpen(failure)) return nullptr;
        if (failure.failed()) {
            recordFailure(failure, recording.layout(), fatal);
            return nullptr;
        }
        report.layout = recording.layout();
        report.sizes = true;
    }
    const RecordingLayout& layout = report.layout;
    summary[0] = static_cast<double>(layout.baseRate);
    summary[1] = static_cast<double>(layout.channelCount);
    summary[2] = static_cast<double>(layout.rows);
    mxArray* matrix = createResultMatrix(summary, 3, 1, fatal);
    printReport(report);
    return matrix;
}

// What the host matrix is filled from.
struct WindowFill {
    const CompactWindow* window;
    std::int32_t channelCount;
    double step;
    const CompactRelease* release;

    static void fill(const void* source, double* destination) noexcept {
        const auto& fill = *static_cast<const WindowFill*>(source);
        writeCompactWindow(*fill.window, fill.channelCount, fill.step, destination, fill.release);
    }
};

// Rows skip onwards, at most count of them (count <= 0: up to the last row),
// as a host matrix; every owner of the call lives and ends in here.
mxArray* readMatrix(const char* fileName, std::int32_t skip, std::int32_t count, const char* matFileName,
                    ConsoleReport& report, FatalError& fatal) {
    BinaryRecording recording;
    ReadFailure failure = recording.open(fileName);
    if (cannotOpen(failure)) return nullptr;
    if (refersToInputFile(matFileName, &fileName, 1)) {
        // Before anything is shown or written: the save would destroy the recording.
        formatFatal(fatal, binrec_messages::saveOverInput, matFileName);
        return nullptr;
    }
    const RecordingLayout& layout = recording.layout();
    report.layout = layout;
    report.rate = layout.baseRate > 0;
    if (failure.failed()) {
        recordFailure(failure, layout, fatal);
        return nullptr;
    }
    report.sizes = true;

    // A skip at or beyond the last row leaves no rows.
    const std::int64_t first = std::min<std::int64_t>(skip, layout.rows);
    std::int64_t rows = layout.rows - first;
    if (count > 0 && rows > count) rows = count;
    const std::int32_t columns = layout.channelCount + 1;
    std::size_t offsets[maxChannels + 1];
    const std::size_t bytes = planCompactBlock(layout, first, rows, memoryPageBytes(), offsets);
    ByteBlock samples = allocateWorkingBytes(bytes, rows, columns, fatal);
    if (!samples) return nullptr;
    CompactWindow window;
    failure = readCompactWindow(recording, first, rows, samples.get(), offsets, window);
    if (failure.failed()) {
        // The channels before the one that failed were read whole; that one was begun.
        report.channelsStarted = failure.channel;
        report.channelsFinished = failure.channel - 1;
        recordFailure(failure, layout, fatal);
        return nullptr;
    }
    report.channelsStarted = report.channelsFinished = layout.channelCount;
    recording.close();

    const CompactRelease release{samples.get(), samples.get_deleter().bytes, offsets};
    const WindowFill source{&window, layout.channelCount, binaryTimeStep(layout.baseRate), &release};
    return createFilledMatrix(static_cast<std::int32_t>(rows), columns, ResultFill{&WindowFill::fill, &source}, fatal);
}

// The full read is skip 0 and count 0, and only it saves a MAT-file.
mxArray* readRecordingRows(const char* fileName, std::int32_t skip, std::int32_t count, const char* matFileName,
                           FatalError& fatal) {
    if (skip < 0) {
        formatFatal(fatal, binrec_messages::negativeSkip, skip);
        return nullptr;
    }
    ConsoleReport report;
    mxArray* matrix = readMatrix(fileName, skip, count, matFileName, report, fatal);
    printReport(report);
    if (matrix != nullptr) saveToMatFile(matFileName, matrix, fatal);
    return matrix;
}

}  // namespace

extern "C" {

BINREC_EXPORT mxArray* getFileInfo(const char* fileName) {
    return runExport([&](FatalError& fatal) { return summarizeRecording(fileName, fatal); });
}

BINREC_EXPORT mxArray* readFile(const char* fileName, const char* matFileName) {
    return runExport([&](FatalError& fatal) { return readRecordingRows(fileName, 0, 0, matFileName, fatal); });
}

BINREC_EXPORT mxArray* readFileEx(const char* fileName, std::int32_t skip, std::int32_t count) {
    return runExport([&](FatalError& fatal) { return readRecordingRows(fileName, skip, count, nullptr, fatal); });
}

}  // extern "C"
