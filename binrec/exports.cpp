// The three calls of the binary recording reader. Each export keeps its
// working state inside a helper that has released everything (stream,
// buffers) by the time it returns; the export then raises a recorded fatal
// error as its very last act, so that neither a host exception nor a host
// longjmp can leave anything behind.
#include "binrec.h"

#include <algorithm>
#include <cstdint>

#include "channel_expansion.h"
#include "host/result_buffer.h"
#include "host/result_handoff.h"
#include "recording_file.h"
#include "recording_layout.h"

namespace {

mxArray* summarizeRecording(const char* fileName, FatalError& fatal) {
    std::int64_t fileSize = 0;
    RecordingStream stream = openRecording(fileName, fileSize);
    if (!stream) return nullptr;
    RecordingLayout layout;
    bool readable = readRecordingLayout(stream.get(), fileSize, false, layout, fatal);
    stream.reset();
    if (!readable) return nullptr;
    std::int64_t longest = findLongestChannel(layout.channels, layout.channelCount);
    const double summary[3] = {static_cast<double>(layout.baseRate), static_cast<double>(layout.channelCount),
                               static_cast<double>(longest)};
    return createResultMatrix(summary, 3, 1, fatal);
}

// Rows first .. first + rows - 1 of the full read; saved to matFileName when one is given.
mxArray* readRows(RecordingStream& stream, const RecordingLayout& layout, std::int64_t first, std::int64_t rows,
                  const char* matFileName, FatalError& fatal) {
    const std::int32_t columns = layout.channelCount + 1;
    // The result, then the chunk through which the blocks are read.
    DoubleBuffer result = allocateResultBuffer(rows, columns, readChunkBytes / sizeof(double), fatal);
    if (!result) return nullptr;
    const std::size_t height = static_cast<std::size_t>(rows);
    const std::size_t cells = height * static_cast<std::size_t>(columns);
    const ReadChunk chunk{reinterpret_cast<unsigned char*>(result.get() + cells), readChunkBytes};

    // Time by repeated addition, not row x step: late rows differ in the last bits, and results stay bit-exact.
    double* time = result.get();
    const double step = 1000.0 / layout.baseRate;
    double t = static_cast<double>(first) * step;
    for (std::size_t r = 0; r < height; ++r) {
        time[r] = t;
        t = t + step;
    }

    for (int i = 0; i < layout.channelCount; ++i) {
        double* column = result.get() + height * static_cast<std::size_t>(i + 1);
        if (!expandChannel(stream.get(), layout.channels[i], layout.baseRate, first, rows, column, chunk)) {
            formatFatal(fatal, "Channel %d: data block could not be read.\n", i + 1);
            return nullptr;
        }
    }

    stream.reset();
    mxArray* matrix = createResultMatrix(result.get(), static_cast<std::int32_t>(rows), columns, fatal);
    result.reset();
    if (matrix != nullptr) saveToMatFile(matFileName, matrix, fatal);
    return matrix;
}

// Rows skip onwards, at most count of them (count <= 0: up to the last row);
// the full read is skip 0 and count 0, and only it saves a MAT-file.
mxArray* readRecordingRows(const char* fileName, std::int32_t skip, std::int32_t count, const char* matFileName,
                           FatalError& fatal) {
    if (skip < 0) {
        formatFatal(fatal, "Invalid skip %d: the number of rows to skip must not be negative.\n", skip);
        return nullptr;
    }
    std::int64_t fileSize = 0;
    RecordingStream stream = openRecording(fileName, fileSize);
    if (!stream) return nullptr;
    RecordingLayout layout;
    if (!readRecordingLayout(stream.get(), fileSize, true, layout, fatal)) return nullptr;
    std::int64_t longest = findLongestChannel(layout.channels, layout.channelCount);
    // A skip at or beyond the last row leaves no rows.
    std::int64_t first = std::min<std::int64_t>(skip, longest);
    std::int64_t rows = longest - first;
    if (count > 0 && rows > count) rows = count;
    return readRows(stream, layout, first, rows, matFileName, fatal);
}

}  // namespace

extern "C" {

BINREC_EXPORT mxArray* getFileInfo(const char* fileName) {
    FatalError fatal{};
    mxArray* summary = summarizeRecording(fileName, fatal);
    raiseIfFatal(fatal);
    return summary;
}

BINREC_EXPORT mxArray* readFile(const char* fileName, const char* matFileName) {
    FatalError fatal{};
    mxArray* matrix = readRecordingRows(fileName, 0, 0, matFileName, fatal);
    raiseIfFatal(fatal);
    return matrix;
}

BINREC_EXPORT mxArray* readFileEx(const char* fileName, std::int32_t skip, std::int32_t count) {
    FatalError fatal{};
    mxArray* matrix = readRecordingRows(fileName, skip, count, nullptr, fatal);
    raiseIfFatal(fatal);
    return matrix;
}

}  // extern "C"
