#include "binary_reader.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <mutex>

#include "runtime/large_buffer.h"
#include "runtime/worker_threads.h"

namespace {

// Rows of one column written by one task: enough to make a task worth
// taking, few enough that the tasks spread evenly over the threads.
constexpr std::int64_t pieceRows = std::int64_t{1} << 16;
// Cells each thread must have to be worth starting.
constexpr std::size_t cellsPerThread = std::size_t{1} << 18;
// Bytes of one positioned read of the whole-window path, and the bytes each
// thread must have to be worth starting for the reads.
constexpr std::size_t readPieceBytes = std::size_t{1} << 20;
constexpr std::size_t readBytesPerThread = std::size_t{4} << 20;
// Cells written between two progress reports of readWindowColumns.
constexpr std::int64_t batchCells = std::int64_t{1} << 23;

ReadFailure blockUnreadable(int channel, int error) noexcept {
    ReadFailure failure;
    failure.status = RECREAD_E_BLOCK_UNREADABLE;
    failure.file = RECREAD_FILE_RECORDING;
    failure.channel = channel;
    failure.systemError = error;
    return failure;
}

// The first failure in a fixed order of places (batch, channel, then
// piece), as several threads may find failures at once: the result does not
// depend on which thread came first.
class FirstFailure {
public:
    void record(std::int64_t batch, std::int64_t order, std::int64_t piece, int channel, int error) noexcept {
        std::lock_guard<std::mutex> lock(mutex_);
        if (found_.load(std::memory_order_relaxed) &&
            (batch > batch_ || (batch == batch_ && (order > order_ || (order == order_ && piece >= piece_))))) {
            return;
        }
        batch_ = batch;
        order_ = order;
        piece_ = piece;
        channel_ = channel;
        error_ = error;
        firstBatch_.store(batch, std::memory_order_relaxed);
        found_.store(true, std::memory_order_relaxed);
    }
    bool found() const noexcept { return found_.load(std::memory_order_relaxed); }
    // Whether a failure was found in a batch before this one: its places
    // need not be looked at.
    bool foundBefore(std::int64_t batch) const noexcept {
        return found() && firstBatch_.load(std::memory_order_relaxed) < batch;
    }
    ReadFailure failure() const noexcept { return blockUnreadable(channel_, error_); }

private:
    std::mutex mutex_;
    std::atomic<bool> found_{false};
    std::atomic<std::int64_t> firstBatch_{0};
    std::int64_t batch_ = 0;
    std::int64_t order_ = 0;
    std::int64_t piece_ = 0;
    int channel_ = 0;
    int error_ = 0;
};

// Reads samples first .. first + count - 1 of channel into raw.
bool readSamples(const RecordingInput& input, const ChannelDescriptor& channel, std::int64_t first, std::int64_t count,
                 unsigned char* raw, int* error) noexcept {
    const std::size_t bytes = static_cast<std::size_t>(count) * static_cast<std::size_t>(channel.sampleWidth);
    return input.readAt(raw, bytes, channel.dataPosition + first * channel.sampleWidth, error);
}

// The channel's last sample, the padding of the positions after its samples.
bool readLastSample(const RecordingInput& input, const ChannelDescriptor& channel, double* value, int* error) noexcept {
    unsigned char bytes[4];
    if (!readSamples(input, channel, channel.sampleCount - 1, 1, bytes, error)) return false;
    *value = decodeSample(bytes, channel.sampleWidth);
    return true;
}

}  // namespace

// ---- BinaryRecording ----

ReadFailure BinaryRecording::open(const char* path) noexcept { return readLayout(input_.open(path)); }

ReadFailure BinaryRecording::openDescriptor(int descriptor, bool closeDescriptor) noexcept {
    return readLayout(input_.adopt(descriptor, closeDescriptor));
}

ReadFailure BinaryRecording::readLayout(ReadFailure opened) noexcept {
    layout_ = RecordingLayout{};
    if (opened.failed()) return opened;
    ReadFailure failure = readRecordingLayout(input_, layout_);
    if (failure.failed()) input_.close();
    return failure;
}

// ---- Time ----

// The same as adding step additions times, one addition at a time, but
// without making them all. Within one binade [2^(e-1), 2^e) every sum is
// rounded to a multiple of the same ulp, so the amount one addition adds
// depends on nothing but the parity of t in ulps, and only when step is an
// odd number of half ulps (a tie, rounded to even); after one addition in
// the binade t is even, and from the second on each one adds the same
// amount. The run of further additions that stays in the binade is then
// one exact multiplication; the additions that cross into the next binade
// are made one by one.
double advanceTime(double t, double step, std::int64_t additions) noexcept {
    int inBinade = 0;  // additions in a row whose operand and sum share a binade
    while (additions > 0) {
        const double before = t;
        t = t + step;
        --additions;
        int binadeBefore = 0;
        int binade = 0;
        std::frexp(before, &binadeBefore);
        std::frexp(t, &binade);
        if (!(step > 0.0) || !(before >= std::numeric_limits<double>::min()) || !std::isfinite(t) ||
            binade != binadeBefore) {
            inBinade = 0;
            continue;
        }
        if (++inBinade < 2) continue;
        const double increment = t - before;  // exact: both are multiples of the binade's ulp
        if (increment == 0.0) return t;      // step is lost in t's rounding from here on
        const double ulp = std::ldexp(1.0, binade - std::numeric_limits<double>::digits);
        const auto room = static_cast<std::int64_t>((std::ldexp(1.0, binade) - t) / ulp);  // ulps to the binade's end
        const std::int64_t each = static_cast<std::int64_t>(increment / ulp);
        const std::int64_t run = std::min((room - 1) / each, additions);
        t = t + static_cast<double>(run) * increment;  // exact: a multiple of the ulp inside the binade
        additions -= run;
        inBinade = 0;
    }
    return t;
}

double fillTime(double t, double step, std::int64_t rows, double* out) noexcept {
    for (std::int64_t r = 0; r < rows; ++r) {
        out[r] = t;
        t = t + step;
    }
    return t;
}

// ---- The whole window ----

std::size_t planCompactBlock(const RecordingLayout& layout, std::int64_t first, std::int64_t rows,
                             std::size_t pageBytes, std::size_t* offsets) noexcept {
    offsets[0] = 0;
    for (int i = 0; i < layout.channelCount; ++i) {
        const std::size_t bytes = compactBytes(layout.channels[i], first, rows);
        offsets[i + 1] =
              offsets[i] + (bytes >= 16 * pageBytes ? (bytes + pageBytes - 1) / pageBytes * pageBytes : bytes);
    }
    return offsets[layout.channelCount];
}

ReadFailure readCompactWindow(const BinaryRecording& recording, std::int64_t first, std::int64_t rows,
                              unsigned char* block, const std::size_t* offsets, CompactWindow& window) noexcept {
    const RecordingLayout& layout = recording.layout();
    const int channelCount = layout.channelCount;
    window.first = first;
    window.rows = rows;
    SampleRange ranges[maxChannels];
    // Pieces of each channel's read: channel i has pieces pieceStart[i] .. pieceStart[i + 1] - 1.
    std::size_t pieceStart[maxChannels + 1] = {};
    std::size_t totalBytes = 0;
    for (int i = 0; i < channelCount; ++i) {
        ranges[i] = neededSamples(layout.channels[i], first, rows);
        const std::size_t bytes = static_cast<std::size_t>(ranges[i].samples) *
                                  static_cast<std::size_t>(layout.channels[i].sampleWidth);
        totalBytes += bytes;
        pieceStart[i + 1] = pieceStart[i] + (bytes + readPieceBytes - 1) / readPieceBytes;
    }
    FirstFailure firstFailure;
    auto task = [&](std::size_t index) noexcept {
        const auto* after = std::upper_bound(pieceStart, pieceStart + channelCount + 1, index);
        const int i = static_cast<int>(after - pieceStart) - 1;
        const ChannelDescriptor& channel = layout.channels[i];
        const std::int64_t width = channel.sampleWidth;
        // Pieces of whole samples: readPieceBytes is a multiple of every width.
        const std::int64_t piece = static_cast<std::int64_t>(index - pieceStart[i]);
        const std::int64_t samplesPerPiece = static_cast<std::int64_t>(readPieceBytes) / width;
        const std::int64_t begin = piece * samplesPerPiece;
        const std::int64_t count = std::min(samplesPerPiece, ranges[i].samples - begin);
        int error = 0;
        if (!readSamples(recording.input(), channel, ranges[i].firstSample + begin, count,
                         block + offsets[i] + static_cast<std::size_t>(begin * width), &error)) {
            firstFailure.record(0, i, piece, i + 1, error);
        }
    };
    runTasks(pieceStart[channelCount], threadsFor(totalBytes, readBytesPerThread, callThreadCount()), task);

    for (int i = 0; i < channelCount; ++i) {
        const ChannelDescriptor& channel = layout.channels[i];
        const unsigned char* raw = block + offsets[i];
        double padValue = 0.0;
        if (needsPadding(channel, ranges[i], first, rows)) {
            if (ranges[i].samples > 0 && ranges[i].firstSample + ranges[i].samples == channel.sampleCount) {
                // Among the samples read already.
                padValue = decodeSample(raw + static_cast<std::size_t>(ranges[i].samples - 1) * channel.sampleWidth,
                                        channel.sampleWidth);
            } else if (int error = 0; !readLastSample(recording.input(), channel, &padValue, &error)) {
                firstFailure.record(0, i, INT64_MAX, i + 1, error);
            }
        }
        window.channels[i] = describeCompact(channel, ranges[i], first, raw, padValue);
    }
    return firstFailure.found() ? firstFailure.failure() : ReadFailure{};
}

void writeCompactWindow(const CompactWindow& window, std::int32_t channelCount, double step, double* destination,
                        const CompactRelease* release) noexcept {
    const std::int64_t rows = window.rows;
    const std::size_t height = static_cast<std::size_t>(rows);
    const std::size_t piecesPerColumn = static_cast<std::size_t>((rows + pieceRows - 1) / pieceRows);
    const std::size_t channels = static_cast<std::size_t>(channelCount);
    // Each channel's samples go back to the kernel once its column is
    // written, so that memory grows little beyond the destination.
    std::atomic<std::size_t> piecesLeft[maxChannels];
    for (std::size_t c = 0; c < channels; ++c) piecesLeft[c].store(piecesPerColumn, std::memory_order_relaxed);
    auto task = [&](std::size_t index) noexcept {
        if (index == 0) {
            // One sequence of additions: the time column is one task.
            fillTime(static_cast<double>(window.first) * step, step, rows, destination);
            return;
        }
        const std::size_t channel = (index - 1) / piecesPerColumn;
        const std::int64_t begin = static_cast<std::int64_t>((index - 1) % piecesPerColumn) * pieceRows;
        const std::int64_t end = std::min(rows, begin + pieceRows);
        double* column = destination + height * (channel + 1);
        expandCompact(window.channels[channel], window.first + begin, window.first + end, column + begin);
        if (release != nullptr && piecesLeft[channel].fetch_sub(1, std::memory_order_acq_rel) == 1) {
            releasePages(release->block, release->mappedBytes, release->offsets[channel],
                         release->offsets[channel + 1] - release->offsets[channel]);
        }
    };
    const std::size_t cells = height * (channels + 1);
    const unsigned threads = threadsFor(cells, cellsPerThread, callThreadCount());
    prepareForWriting(destination, cells * sizeof(double), threads);
    runTasks(1 + channels * piecesPerColumn, threads, task);
}

// ---- Any columns ----

namespace {

// One batch of readWindowColumns: rows begin .. end - 1 of the window
// (counted from its first row) of every listed column, in pieces of
// pieceRows rows, taken piece by piece across the columns (so that the
// time columns, one piece each, start first).
struct Batch {
    std::int64_t begin;
    std::int64_t end;
    std::size_t piecesPerColumn;
};

class ColumnReader {
public:
    ColumnReader(const BinaryRecording& recording, const WindowColumns& request) noexcept
        : recording_(recording), layout_(recording.layout()), request_(request), step_(binaryTimeStep(layout_.baseRate)) {
        for (std::int32_t k = 0; k < request.columnCount; ++k) {
            if (request.columns[k] == 0 && firstTime_ < 0) firstTime_ = k;
        }
    }

    ReadFailure run(double* timeAfter, bool* timeWritten) noexcept;

private:
    void readPads(FirstFailure& failure) noexcept;
    std::size_t slotBytes() const noexcept;
    Batch batchAt(std::int64_t begin) const noexcept;
    std::uint64_t batchUnits(const Batch& batch) const noexcept;
    std::int64_t batchRows() const noexcept;
    void runBatch(const Batch& batch, WorkerTeam& team, unsigned threads, unsigned char* scratch, std::size_t slot,
                  double timeStart, double* timeEnd, FirstFailure& failure) noexcept;
    double* columnAt(std::int32_t listed, std::int64_t row) const noexcept {
        return request_.destination + static_cast<std::size_t>(listed) * request_.stride +
               static_cast<std::size_t>(row);
    }

    const BinaryRecording& recording_;
    const RecordingLayout& layout_;
    const WindowColumns& request_;
    const double step_;
    std::int32_t firstTime_ = -1;  // the first time column listed
    double padValues_[maxChannels] = {};
};

// The bytes a piece of at most pieceRows rows of any listed channel needs.
std::size_t ColumnReader::slotBytes() const noexcept {
    std::size_t most = 0;
    bool seen[maxChannels] = {};
    for (std::int32_t k = 0; k < request_.columnCount; ++k) {
        const std::int32_t column = request_.columns[k];
        if (column == 0 || seen[column - 1]) continue;
        seen[column - 1] = true;
        const ChannelDescriptor& channel = layout_.channels[column - 1];
        const std::int64_t samples =
              std::min(channel.sampleCount, (pieceRows + channel.scanDivider - 1) / channel.scanDivider + 1);
        most = std::max(most, static_cast<std::size_t>(samples) * static_cast<std::size_t>(channel.sampleWidth));
    }
    return most;
}

// The last sample of each listed channel whose rows in the window reach its padding.
void ColumnReader::readPads(FirstFailure& failure) noexcept {
    bool seen[maxChannels] = {};
    for (std::int32_t k = 0; k < request_.columnCount; ++k) {
        const std::int32_t column = request_.columns[k];
        if (column == 0 || seen[column - 1]) continue;
        seen[column - 1] = true;
        const ChannelDescriptor& channel = layout_.channels[column - 1];
        const SampleRange range = neededSamples(channel, request_.first, request_.rows);
        int error = 0;
        if (needsPadding(channel, range, request_.first, request_.rows) &&
            !readLastSample(recording_.input(), channel, &padValues_[column - 1], &error)) {
            failure.record(0, k, -1, column, error);
        }
    }
}

// Rows of each batch but perhaps the last: whole pieces of about batchCells cells.
std::int64_t ColumnReader::batchRows() const noexcept {
    const std::int64_t wanted = (batchCells / request_.columnCount + pieceRows - 1) / pieceRows * pieceRows;
    return std::max(pieceRows, wanted);
}

Batch ColumnReader::batchAt(std::int64_t begin) const noexcept {
    const std::int64_t end = std::min(request_.rows, begin + batchRows());
    return Batch{begin, end, static_cast<std::size_t>((end - begin + pieceRows - 1) / pieceRows)};
}

std::uint64_t ColumnReader::batchUnits(const Batch& batch) const noexcept {
    // Every cell written, then the bytes each channel piece reads.
    std::uint64_t units =
          static_cast<std::uint64_t>(batch.end - batch.begin) * static_cast<std::uint64_t>(request_.columnCount);
    for (std::int32_t k = 0; k < request_.columnCount; ++k) {
        if (request_.columns[k] == 0) continue;
        const ChannelDescriptor& channel = layout_.channels[request_.columns[k] - 1];
        for (std::int64_t a = batch.begin; a < batch.end; a += pieceRows) {
            const std::int64_t b = std::min(batch.end, a + pieceRows);
            const SampleRange range = neededSamples(channel, request_.first + a, b - a);
            units += static_cast<std::uint64_t>(range.samples) * static_cast<std::uint64_t>(channel.sampleWidth);
        }
    }
    return units;
}

void ColumnReader::runBatch(const Batch& batch, WorkerTeam& team, unsigned threads, unsigned char* scratch,
                            std::size_t slot, double timeStart, double* timeEnd, FirstFailure& failure) noexcept {
    std::atomic<std::size_t> next{0};
    const std::size_t columns = static_cast<std::size_t>(request_.columnCount);
    const std::size_t pieces = batch.piecesPerColumn * columns;
    // Each worker has its own slot of the scratch memory for the samples of its piece.
    auto worker = [&](std::size_t workerIndex) noexcept {
        unsigned char* raw = scratch + workerIndex * slot;
        for (;;) {
            const std::size_t index = next.fetch_add(1, std::memory_order_relaxed);
            if (index >= pieces) return;
            const auto listed = static_cast<std::int32_t>(index % columns);
            const std::int64_t a = batch.begin + static_cast<std::int64_t>(index / columns) * pieceRows;
            const std::int32_t column = request_.columns[listed];
            if (column == 0) {
                // One sequence of additions: the batch's whole time column is its first piece.
                if (a != batch.begin) continue;
                const double end = fillTime(timeStart, step_, batch.end - batch.begin, columnAt(listed, batch.begin));
                if (listed == firstTime_) *timeEnd = end;
                continue;
            }
            // The batch this piece would be read in by batches: a failure
            // found in an earlier one is the one named.
            const std::int64_t progressBatch = a / batchRows();
            if (failure.foundBefore(progressBatch)) continue;
            const std::int64_t b = std::min(batch.end, a + pieceRows);
            const ChannelDescriptor& channel = layout_.channels[column - 1];
            const std::int64_t first = request_.first + a;
            const SampleRange range = neededSamples(channel, first, b - a);
            int error = 0;
            if (range.samples > 0 &&
                !readSamples(recording_.input(), channel, range.firstSample, range.samples, raw, &error)) {
                failure.record(progressBatch, listed, a, column, error);
                continue;
            }
            const CompactChannel compact = describeCompact(channel, range, first, raw, padValues_[column - 1]);
            expandCompact(compact, first, request_.first + b, columnAt(listed, a));
        }
    };
    team.run(threads, threads, worker);
}

ReadFailure ColumnReader::run(double* timeAfter, bool* timeWritten) noexcept {
    *timeWritten = false;
    if (request_.rows <= 0 || request_.columnCount <= 0) return ReadFailure{};
    // A padding sample that cannot be read is named once the first batch
    // has shown whether a channel listed before it fails too.
    FirstFailure failure;
    readPads(failure);

    const std::size_t cells = static_cast<std::size_t>(request_.rows) * static_cast<std::size_t>(request_.columnCount);
    const unsigned threads = threadsFor(cells, cellsPerThread, callThreadCount());
    // Columns one after another fill the destination whole.
    if (request_.stride == static_cast<std::size_t>(request_.rows)) {
        prepareForWriting(request_.destination, cells * sizeof(double), threads);
    }
    const std::size_t slot = slotBytes();
    ByteBlock scratch;
    if (slot > 0) {
        bool refused = false;
        scratch = allocateBytes(slot * threads, &refused);
        if (!scratch) return memoryFailure(refused, slot * threads, "the samples of a window");
    }
    // The threads are started once for every batch.
    WorkerTeam team(threads);
    double t = request_.timeStart;
    if (request_.progress == nullptr) {
        // Nobody to tell between batches: the whole window at once, with
        // failures named as by batches.
        const Batch whole{0, request_.rows, static_cast<std::size_t>((request_.rows + pieceRows - 1) / pieceRows)};
        double end = t;
        runBatch(whole, team, threads, scratch.get(), slot, t, &end, failure);
        if (failure.found()) return failure.failure();
        t = end;
    } else {
        std::uint64_t total = 0;
        for (std::int64_t begin = 0; begin < request_.rows;) {
            const Batch batch = batchAt(begin);
            total += batchUnits(batch);
            begin = batch.end;
        }
        std::uint64_t done = 0;
        for (std::int64_t begin = 0; begin < request_.rows;) {
            const Batch batch = batchAt(begin);
            double end = t;
            runBatch(batch, team, threads, scratch.get(), slot, t, &end, failure);
            if (failure.found()) return failure.failure();
            t = end;
            begin = batch.end;
            done += batchUnits(batch);
            if (request_.progress(request_.user, done, total) != 0) {
                ReadFailure cancelled;
                cancelled.status = RECREAD_E_CANCELLED;
                return cancelled;
            }
        }
    }
    if (firstTime_ >= 0) {
        *timeAfter = t;
        *timeWritten = true;
    }
    return ReadFailure{};
}

}  // namespace

ReadFailure readWindowColumns(const BinaryRecording& recording, const WindowColumns& request, double* timeAfter,
                              bool* timeWritten) noexcept {
    double after = 0.0;
    bool written = false;
    ReadFailure failure = ColumnReader(recording, request).run(&after, &written);
    if (timeAfter != nullptr && written) *timeAfter = after;
    if (timeWritten != nullptr) *timeWritten = written;
    return failure;
}
