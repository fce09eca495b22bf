/*
 * Reads a recording into a new host matrix and saves such a matrix to a file. Both reads take the
 * same path: the handle's status is checked, the size is refused or the matrix made, and the core
 * then writes straight into the matrix's doubles. The progress hook is set on the recording only
 * around that call. A failure comes back as text with a null matrix, so a partly filled one is
 * never handed out.
 */
#include "recording_reads.h"

#include <algorithm>
#include <climits>
#include <cstdio>

#include "binary_console_lines.h"
#include "failure_text.h"
#include "memory_budget.h"

namespace {

ReadResult failed(std::string why) { return ReadResult{nullptr, std::move(why)}; }

// A host matrix holds at most 2^31 - 1 rows and columns, as a host with a
// 32-bit size type does.
std::string sizeRefusal(std::int64_t rows, std::int64_t columns) {
    if (rows > INT32_MAX) {
        return "Result of " + std::to_string(rows) + " rows is too large: a host matrix holds at most 2147483647 rows.";
    }
    if (columns > INT32_MAX) {
        return "Result of " + std::to_string(columns) +
               " columns is too large: a host matrix holds at most 2147483647 columns.";
    }
    return "";
}

HostMatrix createMatrix(std::int64_t rows, std::int64_t columns, bool textRecording, std::string& failure) {
    // The limit is checked before the casts to HostSize: 2147483647 rows pass, 2147483648 are
    // refused.
    failure = sizeRefusal(rows, columns);
    if (!failure.empty()) return nullptr;
    HostMatrix matrix(mxCreateDoubleMatrix(static_cast<HostSize>(rows), static_cast<HostSize>(columns), 0));  // within 2^31 - 1
    if (!matrix) failure = resultDoesNotFit(rows, columns, textRecording);
    return matrix;
}

// Why a read into memory failed: for memory the core could not have, what does not fit.
std::string readFailure(const auto& recording, int status, std::int64_t rows, std::int64_t columns, bool textRecording) {
    return status == RECREAD_E_NO_MEMORY ? resultDoesNotFit(rows, columns, textRecording) : recording.failure();
}

}  // namespace

ReadResult readBinary(BinaryRecording& recording, const RowWindow& window, const ReadHooks& hooks) {
    auto console = [&](const std::string& lines) {
        if (hooks.console) hooks.console(lines);
    };
    // Checked before the recording's own status, so a negative skip is what gets reported even
    // when the file did not open.
    if (window.skip < 0) {
        return failed("Invalid skip " + std::to_string(window.skip) +
                      ": the number of rows to skip must not be negative.");
    }
    if (!recording.ok()) {
        // The binary reader's exports print the rate line of a damaged
        // table; a file of another kind is told as what it is instead.
        if (isBinaryTableFailure(recording.status()) && !recording.otherKind()) {
            console(rateLine(recording.info().base_rate));
        }
        return failed(recording.failure());
    }
    const recread_binary_info& info = recording.info();
    console(rateLine(info.base_rate) + sizeLines(recording.channels()));

    // A skip at or beyond the last row leaves no rows.
    const std::int64_t first = std::min<std::int64_t>(window.skip, info.rows);
    // Of 1000 rows, skip 990 with count 50 gives first 990 and 10 rows; skip 2000 gives first 1000
    // and 0 rows.
    std::int64_t rows = info.rows - first;
    if (window.count > 0) rows = std::min<std::int64_t>(rows, window.count);
    std::string failure;
    // One column more than the channels, for the time. The sum is made in 64 bits, so the largest
    // 32-bit channel count does not overflow and is refused by size instead.
    HostMatrix matrix = createMatrix(rows, std::int64_t{info.channels} + 1, false, failure);
    if (!matrix) return failed(failure);

    recording.setProgress(hooks.progress, hooks.progressUser);
    // With no rows the core is not called, and the empty matrix counts as a success.
    const int status = rows > 0 ? recording.read(first, rows, mxGetPr(matrix.get())) : RECREAD_OK;
    // Cleared on failure as well, before the status is looked at: the recording outlives this
    // call, while the caller may free what progressUser points to, as readAndSave does.
    recording.setProgress(nullptr, nullptr);
    const std::size_t channels = recording.channels().size();
    if (status == RECREAD_E_BLOCK_UNREADABLE || status == RECREAD_E_CHANGED) {
        const recread_error& error = recording.error();
        // The error counts channels from 1, so a failure in channel 3 means 2 were complete.
        // Channel 0 means none were, and the limit below keeps the number within the table.
        std::size_t complete = error.channel > 0 ? static_cast<std::size_t>(error.channel) - 1 : 0;
        console(channelReadLines(info.base_rate, recording.channels(), std::min(complete, channels), true));
    }
    if (status != RECREAD_OK) return failed(readFailure(recording, status, rows, std::int64_t{info.channels} + 1, false));
    console(channelReadLines(info.base_rate, recording.channels(), channels, false));
    return ReadResult{std::move(matrix), ""};
}

ReadResult readText(TextRecording& recording, const char* channelList, const ReadHooks& hooks) {
    if (!recording.ok()) return failed(recording.failure());
    const std::int64_t rows = recording.info().data_points;
    // The matrix is sized from the same list that the read gets below; with a different one the
    // core would write another number of columns than the matrix holds.
    const std::int64_t columns = 1 + recording.columns(channelList);
    std::string failure;
    HostMatrix matrix = createMatrix(rows, columns, true, failure);
    if (!matrix) return failed(failure);
    recording.setProgress(hooks.progress, hooks.progressUser);
    const int status = recording.read(channelList, mxGetPr(matrix.get()));
    recording.setProgress(nullptr, nullptr);
    if (status != RECREAD_OK) return failed(readFailure(recording, status, rows, columns, true));
    return ReadResult{std::move(matrix), ""};
}

std::string saveMatrix(const mxArray* matrix, const std::string& path) {
    MATFile* file = matOpen(path.c_str(), "w");
    if (matPutVariable(file, "data", matrix) != 0) {
        // Closed so that nothing is left open; the store has failed already.
        matClose(file);
        return "Error using matPutVariable on line";
    }
    // Only a store and a close that both succeed count as saved, since closing can still fail to
    // write.
    if (matClose(file) != 0) return "Error closing file";
    return "";
}
