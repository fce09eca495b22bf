// The three calls of the binary recording reader. Each export keeps its
// working state inside a helper that has released everything (stream,
// working memory) by the time it returns; the export then raises a recorded
// fatal error as its very last act, so that neither a host exception nor a
// host longjmp can leave anything behind. The stream and the working memory
// are held in the thread's call holdings, not in the frames, and the frames
// hold only plain data: a host that ends a call by a jump from inside
// mexPrintf skips them harmlessly, and the next call releases what that one
// held.
#include "binrec.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <type_traits>

#include "channel_expansion.h"
#include "messages.h"
#include "host_boundary/call_holdings.h"
#include "host_boundary/export_ending.h"
#include "runtime/input_identity.h"
#include "host_boundary/result_buffer.h"
#include "runtime/worker_threads.h"
#include "recording_file.h"
#include "recording_layout.h"

namespace {

// Rows of one column written by one task: enough to make a task worth
// taking, few enough that the tasks spread evenly over the threads.
constexpr std::int64_t pieceRows = std::int64_t{1} << 16;
// Cells each thread must have to be worth starting.
constexpr std::size_t cellsPerThread = std::size_t{1} << 18;

void closeNothing(void*) noexcept {}
void releaseNothing(void*) noexcept {}

mxArray* summarizeRecording(const char* fileName, FatalError& fatal) {
    std::int64_t fileSize = 0;
    std::FILE* stream = callHoldings().stream = openRecording(fileName, fileSize).release();
    if (stream == nullptr) return nullptr;
    RecordingLayout layout;
    bool readable = readRecordingLayout(stream, fileSize, false, layout, fatal);
    closeHeldStream();
    if (!readable) return nullptr;
    std::int64_t longest = findLongestChannel(layout.channels, layout.channelCount);
    const double summary[3] = {static_cast<double>(layout.baseRate), static_cast<double>(layout.channelCount),
                               static_cast<double>(longest)};
    const BufferCopy copy{summary, 3};
    return endExport(ExportState{&closeNothing, &releaseNothing, nullptr}, 3, 1, copyFill(copy), nullptr, fatal);
}

// A window of the full read between reading and the host matrix: the
// recording, then the samples each channel needs.
struct WindowState {
    std::FILE* stream = nullptr;     // owned by the call holdings
    unsigned char* samples = nullptr;  // likewise
    std::size_t samplesMapped = 0;
    RecordingLayout layout;
    CompactChannel channels[maxChannels];
    std::size_t offsets[maxChannels + 1] = {};  // of each channel's samples in samples, page-aligned
    std::int64_t first = 0;  // position of row 0
    std::int64_t rows = 0;

    static void closeInput(void* state) noexcept {
        static_cast<WindowState*>(state)->stream = nullptr;
        closeHeldStream();
    }
    static void release(void* state) noexcept {
        static_cast<WindowState*>(state)->samples = nullptr;
        releaseHeldBlock();
    }
};

// A jump out of the call skips this state's frame: it must need no destructor.
static_assert(std::is_trivially_destructible_v<WindowState>);

// The time column by repeated addition, not row x step: late rows differ in
// the last bits, and results stay bit-exact.
void fillTime(const WindowState& window, double* time) noexcept {
    const double step = 1000.0 / window.layout.baseRate;
    double t = static_cast<double>(window.first) * step;
    for (std::int64_t r = 0; r < window.rows; ++r) {
        time[r] = t;
        t = t + step;
    }
}

// Writes the whole window into the host's storage: task 0 the time column
// (one sequence of additions), then each channel's column in pieces of
// pieceRows rows.
void fillWindow(const void* source, double* destination) noexcept {
    const auto& window = *static_cast<const WindowState*>(source);
    const std::int64_t rows = window.rows;
    const std::size_t height = static_cast<std::size_t>(rows);
    const std::size_t piecesPerColumn = static_cast<std::size_t>((rows + pieceRows - 1) / pieceRows);
    const std::size_t channelCount = static_cast<std::size_t>(window.layout.channelCount);
    // Each channel's samples go back to the kernel once its column is
    // written, so that memory grows little beyond the host matrix.
    std::atomic<std::size_t> piecesLeft[maxChannels];
    for (std::size_t c = 0; c < channelCount; ++c) piecesLeft[c].store(piecesPerColumn, std::memory_order_relaxed);
    auto task = [&](std::size_t index) noexcept {
        if (index == 0) {
            fillTime(window, destination);
            return;
        }
        const std::size_t channel = (index - 1) / piecesPerColumn;
        const std::int64_t begin = static_cast<std::int64_t>((index - 1) % piecesPerColumn) * pieceRows;
        const std::int64_t end = std::min(rows, begin + pieceRows);
        double* column = destination + height * (channel + 1);
        expandCompact(window.channels[channel], window.first + begin, window.first + end, column + begin);
        if (piecesLeft[channel].fetch_sub(1, std::memory_order_acq_rel) == 1) {
            releasePages(window.samples, window.samplesMapped, window.offsets[channel],
                         window.offsets[channel + 1] - window.offsets[channel]);
        }
    };
    const std::size_t cells = height * (channelCount + 1);
    runTasks(1 + channelCount * piecesPerColumn, threadsFor(cells, cellsPerThread, callThreadCount()), task);
}

// bytes of working memory for the window's samples, held by the call
// holdings (so that no frame that prints owns it); false with fatal recorded.
bool holdSamples(WindowState& window, std::size_t bytes, std::int32_t columns, FatalError& fatal) noexcept {
    ByteBlock samples = allocateWorkingBytes(bytes, window.rows, columns, fatal);
    if (!samples) return false;
    window.samplesMapped = callHoldings().blockMappedBytes = samples.get_deleter().bytes;
    window.samples = callHoldings().block = samples.release();
    return true;
}

// Rows first .. first + rows - 1 of the full read; saved to matFileName when one is given.
mxArray* readRows(WindowState& window, const char* matFileName, FatalError& fatal) {
    const RecordingLayout& layout = window.layout;
    const std::int32_t columns = layout.channelCount + 1;
    std::size_t* offsets = window.offsets;
    const std::size_t page = memoryPageBytes();
    for (int i = 0; i < layout.channelCount; ++i) {
        std::size_t bytes = compactBytes(layout.channels[i], window.first, window.rows);
        // Whole pages per channel (beyond the first few), so that each can be given back alone.
        offsets[i + 1] = offsets[i] + (bytes >= 16 * page ? (bytes + page - 1) / page * page : bytes);
    }
    if (!holdSamples(window, offsets[layout.channelCount], columns, fatal)) return nullptr;

    for (int i = 0; i < layout.channelCount; ++i) {
        if (!readCompactChannel(window.stream, layout.channels[i], i + 1, layout.baseRate, window.first, window.rows,
                                window.samples + offsets[i], window.channels[i], fatal)) {
            return nullptr;
        }
    }
    const ExportState state{&WindowState::closeInput, &WindowState::release, &window};
    return endExport(state, static_cast<std::int32_t>(window.rows), columns, ResultFill{&fillWindow, &window},
                     matFileName, fatal);
}

// Rows skip onwards, at most count of them (count <= 0: up to the last row);
// the full read is skip 0 and count 0, and only it saves a MAT-file.
mxArray* readRecordingRows(const char* fileName, std::int32_t skip, std::int32_t count, const char* matFileName,
                           FatalError& fatal) {
    if (skip < 0) {
        formatFatal(fatal, binrec_messages::negativeSkip, skip);
        return nullptr;
    }
    std::int64_t fileSize = 0;
    WindowState window;
    window.stream = callHoldings().stream = openRecording(fileName, fileSize).release();
    if (window.stream == nullptr) return nullptr;
    if (refersToInputFile(matFileName, &fileName, 1)) {
        // Before anything is read or written: the save would destroy the recording.
        formatFatal(fatal, binrec_messages::saveOverInput, matFileName);
        return nullptr;
    }
    if (!readRecordingLayout(window.stream, fileSize, true, window.layout, fatal)) return nullptr;
    std::int64_t longest = findLongestChannel(window.layout.channels, window.layout.channelCount);
    // A skip at or beyond the last row leaves no rows.
    window.first = std::min<std::int64_t>(skip, longest);
    window.rows = longest - window.first;
    if (count > 0 && window.rows > count) window.rows = count;
    return readRows(window, matFileName, fatal);
}

// One call: what an earlier call on this thread left held (it was ended by
// a jump) is released first, and everything this one holds before its error
// is raised.
template <class Read>
mxArray* runHeld(Read&& read) {
    releaseCallHoldings();
    return runExport([&](FatalError& fatal) {
        mxArray* matrix = read(fatal);
        releaseCallHoldings();
        return matrix;
    });
}

}  // namespace

extern "C" {

BINREC_EXPORT mxArray* getFileInfo(const char* fileName) {
    return runHeld([&](FatalError& fatal) { return summarizeRecording(fileName, fatal); });
}

BINREC_EXPORT mxArray* readFile(const char* fileName, const char* matFileName) {
    return runHeld([&](FatalError& fatal) { return readRecordingRows(fileName, 0, 0, matFileName, fatal); });
}

BINREC_EXPORT mxArray* readFileEx(const char* fileName, std::int32_t skip, std::int32_t count) {
    return runHeld([&](FatalError& fatal) { return readRecordingRows(fileName, skip, count, nullptr, fatal); });
}

}  // extern "C"
