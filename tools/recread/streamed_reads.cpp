/*
 * Moves a recording into a ResultSink piece by piece within a memory budget. streamBinary() takes
 * windows of rows sized by planWindows(), and streamText() one whole column at a time, each
 * through a single buffer that is reused. Both keep the same order: sink.begin(), the writes in
 * ascending order with a report to hooks.written after each, then sink.finish(). When a read or a
 * write fails in between, the sink is abandoned and failed() returns the result with the pieces
 * counted so far.
 */
#include "streamed_reads.h"

#include <algorithm>
#include <memory>
#include <new>
#include <numeric>
#include <vector>

#include "binary_console_lines.h"
#include "memory_budget.h"

namespace {

StreamResult failed(std::string why, const StreamResult& so_far) {
    StreamResult result = so_far;
    result.ok = false;
    result.failure = std::move(why);
    return result;
}

std::string budgetText(std::uint64_t bytes) { return memoryText(bytes); }

// Memory for count doubles, not touched yet; null when it cannot be had.
std::unique_ptr<double[]> doubles(std::uint64_t count) {
    return std::unique_ptr<double[]>(new (std::nothrow) double[static_cast<std::size_t>(count)]);
}

}  // namespace

std::uint64_t balancedChunkRows(std::uint64_t rows, std::uint64_t atMost) {
    // Rounding up twice spreads the rows evenly: 1050 rows with 1000 at most make 2 chunks of 525,
    // not a full one and a nearly empty one. The outcome does not exceed atMost.
    const std::uint64_t chunks = (rows + atMost - 1) / atMost;
    return std::max<std::uint64_t>(1, (rows + chunks - 1) / chunks);
}

std::int64_t windowRowCount(const BinaryRecording& recording, const RowWindow& window) {
    const std::int64_t rows = recording.info().rows;
    // A skip past the end leaves no rows, and a count of 0 or less means up to the end. Of 100
    // rows, skip 90 with count 20 gives 10.
    const std::int64_t first = std::min<std::int64_t>(std::max(window.skip, 0), rows);
    std::int64_t count = rows - first;
    if (window.count > 0) count = std::min<std::int64_t>(count, window.count);
    return count;
}

WindowPlan planWindows(const BinaryRecording& recording, std::uint64_t rows, std::uint64_t budget, bool chunked) {
    const std::uint64_t columns = static_cast<std::uint64_t>(recording.info().channels) + 1;
    // A row of the window: its doubles and the core's samples as stored.
    std::uint64_t perRow = columns * sizeof(double);
    for (const recread_channel_info& channel : recording.channels()) {
        // Rounded up to whole bytes: a width of 2 with a divider of 4 counts (2 + 4 - 1) / 4 = 1
        // byte a row.
        perRow += (static_cast<std::uint64_t>(channel.width) + static_cast<std::uint64_t>(channel.scan_divider) - 1) /
                  static_cast<std::uint64_t>(std::max(channel.scan_divider, 1));
    }
    WindowPlan plan;
    // Half the budget goes to the window, but never less than one row: at 27 bytes a row, 5400
    // bytes give 100 rows.
    plan.windowRows = std::clamp<std::uint64_t>(budget / 2 / perRow, 1, std::max<std::uint64_t>(rows, 1));
    if (chunked) {
        plan.chunkRows = balancedChunkRows(rows, std::min(chunkRowsWanted, plan.windowRows));
        // Whole chunks only, so that each window but the last ends on a chunk border: 100 rows
        // with chunks of 30 become 90. At least one chunk remains, since chunkRows is no larger
        // than windowRows.
        plan.windowRows -= plan.windowRows % plan.chunkRows;
    }
    return plan;
}

StreamResult streamBinary(BinaryRecording& recording, const RowWindow& window, std::uint64_t budget, ResultSink& sink,
                          const StreamHooks& hooks) {
    auto console = [&](const std::string& lines) {
        if (hooks.console) hooks.console(lines);
    };
    const recread_binary_info& info = recording.info();
    console(rateLine(info.base_rate) + sizeLines(recording.channels()));
    StreamResult result;
    result.rows = windowRowCount(recording, window);
    result.columns = std::int64_t{info.channels} + 1;
    // The skip must not be negative here; readBinaryStreamed() turns such a window away
    // beforehand.
    const std::int64_t first = std::min<std::int64_t>(window.skip, info.rows);
    const auto rows = static_cast<std::uint64_t>(result.rows);
    const auto columns = static_cast<std::uint64_t>(result.columns);
    const WindowPlan plan = planWindows(recording, rows, budget, sink.chunked());
    std::unique_ptr<double[]> buffer = doubles(plan.windowRows * columns);
    if (!buffer) {
        return failed("no memory for a window of " + std::to_string(plan.windowRows) + " rows within the budget of " +
                            budgetText(budget),
                      result);
    }
    if (!sink.begin(rows, columns, plan.chunkRows)) return failed(sink.failure(), result);

    // The time column: the full read's sum from row 0, which the core continues
    // window after window; a window of rows (--skip, --count) sums from its
    // first row's time, as readFileEx does, continued here.
    const bool fullRead = window.skip == 0 && window.count <= 0;
    const double step = 1000.0 / info.base_rate;
    std::vector<std::int32_t> channelColumns(static_cast<std::size_t>(info.channels));
    // Columns 1 to channels, leaving out column 0, the time, which is filled in below for the
    // later windows.
    std::iota(channelColumns.begin(), channelColumns.end(), 1);
    double nextTime = 0.0;
    for (std::uint64_t done = 0; done < rows; done += plan.windowRows) {
        const std::uint64_t count = std::min(plan.windowRows, rows - done);
        // Also the distance between columns in the buffer, so in a shorter last window the first
        // channel starts right after its count times.
        const auto windowRows = static_cast<std::size_t>(count);  // a window is in memory
        const std::int64_t at = first + static_cast<std::int64_t>(done);
        double* data = buffer.get();
        int status;
        if (fullRead || done == 0) {
            status = recording.readColumns(at, static_cast<std::int64_t>(count), nullptr, 0, data, windowRows,
                                           fullRead ? RECREAD_TIME_RECORDING : RECREAD_TIME_WINDOW);
        } else {
            status = recording.readColumns(at, static_cast<std::int64_t>(count), channelColumns.data(), info.channels,
                                           data + windowRows, windowRows, RECREAD_TIME_WINDOW);
            for (std::uint64_t r = 0; r < count; ++r) {
                // Added step by step rather than multiplied out, so that rounding builds up as in
                // one unbroken sum and the times do not depend on the window size.
                data[r] = nextTime;
                nextTime = nextTime + step;
            }
        }
        if (status != RECREAD_OK) {
            if (status == RECREAD_E_BLOCK_UNREADABLE || status == RECREAD_E_CHANGED) {
                const recread_error& error = recording.error();
                // error.channel counts from 1, and the channels before it are taken as complete: 3
                // gives 2, and 0 gives none.
                const std::size_t complete = error.channel > 0 ? static_cast<std::size_t>(error.channel) - 1 : 0;
                console(channelReadLines(info.base_rate, recording.channels(),
                                         std::min(complete, recording.channels().size()), true));
            }
            sink.abandon();
            return failed(recording.failure(), result);
        }
        // count is at least 1 here, so there is a last row to continue from.
        nextTime = data[count - 1] + step;
        if (!sink.writeRows(done, count, data, windowRows)) {
            sink.abandon();
            return failed(sink.failure(), result);
        }
        ++result.pieces;
        if (hooks.written) hooks.written(done + count, rows, sink.bytesWritten());
    }
    // Frees the window before sink.finish(), so the two do not hold memory together.
    buffer.reset();
    console(channelReadLines(info.base_rate, recording.channels(), recording.channels().size(), false));
    if (!sink.finish()) return failed(sink.failure(), result);
    result.ok = true;
    return result;
}

StreamResult streamText(TextRecording& recording, const char* channelList, std::uint64_t budget, ResultSink& sink,
                        const StreamHooks& hooks) {
    StreamResult result;
    result.pieceName = "column";
    result.piecesName = "columns";
    result.rows = recording.info().data_points;
    result.columns = 1 + recording.columns(channelList);
    const auto rows = static_cast<std::uint64_t>(result.rows);
    const auto columns = static_cast<std::uint64_t>(result.columns);
    // A column is read whole, so it must fit in the budget: 1000000 rows need 8000000 bytes.
    if (rows * sizeof(double) > budget) {
        return failed("one column of " + std::to_string(rows) + " rows (" + budgetText(rows * sizeof(double)) +
                            ") does not fit in the memory budget of " + budgetText(budget) + "; --memory SIZE raises it",
                      result);
    }
    // The lines of the data file, found once for every column.
    recording.setProgress(hooks.scanProgress, hooks.scanUser);
    const int scanned = recording.scan();
    // Cleared on either outcome of the scan, so the recording does not hold on to the caller's
    // progress object.
    recording.setProgress(nullptr, nullptr);
    // The sink has not begun yet, so there is nothing to abandon.
    if (scanned != RECREAD_OK) return failed(recording.failure(), result);
    std::unique_ptr<double[]> column = doubles(rows);
    if (!column) return failed("no memory for a column of " + std::to_string(rows) + " rows", result);
    if (!sink.begin(rows, columns, balancedChunkRows(rows, chunkRowsWanted))) return failed(sink.failure(), result);
    for (std::uint64_t c = 0; c < columns; ++c) {
        if (recording.readColumn(channelList, static_cast<std::int64_t>(c), column.get()) != RECREAD_OK) {
            sink.abandon();
            return failed(recording.failure(), result);
        }
        if (!sink.writeColumn(c, column.get())) {
            sink.abandon();
            return failed(sink.failure(), result);
        }
        ++result.pieces;
        if (hooks.written) hooks.written(c + 1, columns, sink.bytesWritten());
    }
    column.reset();
    if (!sink.finish()) return failed(sink.failure(), result);
    result.ok = true;
    return result;
}
