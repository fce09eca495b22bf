/*
 * Turns a matrix that arrives in pieces into CSV text, and feeds one matrix to two outputs at
 * once. Windows of rows become lines straight away; whole columns cannot, since a line needs a
 * value from each of them, so they are parked in a working file and turned into rows by finish.
 * The calls run begin, then writeRows or writeColumn, then finish or abandon. A pair calls its
 * second sink only if the first succeeded, and takes over the failing one's message and error.
 */
#include "result_sinks.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "csv_output.h"
#include "scratch_files.h"

// ---- CSV ----

CsvSink::CsvSink(BlockWriter& out, std::string outputName, std::vector<std::string> names)
    : out_(out), outputName_(std::move(outputName)), names_(std::move(names)) {
    scratchFolder_ = temporaryFolder();
}

CsvSink::~CsvSink() {
    if (scratch_ >= 0) close(scratch_);
}

// An empty folder keeps the default, and 0 rows means one window of the whole matrix. The folder
// has to be set before the first writeColumn, which opens the file.
void CsvSink::useScratch(std::string folder, std::uint64_t windowRows) {
    if (!folder.empty()) scratchFolder_ = std::move(folder);
    windowRows_ = windowRows;
}

// Returns false so that callers can write "done || failWrite(...)". An error of 0 becomes EIO, so
// a failed write does not look like one without a cause.
bool CsvSink::failWrite(int error) {
    error_ = error != 0 ? error : EIO;
    failure_ = cannotWrite(outputName_, error_);
    return false;
}

bool CsvSink::begin(std::uint64_t rows, std::uint64_t columns, std::uint64_t) {
    rows_ = rows;
    columns_ = columns;
    appendCsvHeader(out_.buffer(), static_cast<std::size_t>(columns), names_);
    return out_.writeIfLarge() || failWrite(out_.error());
}

bool CsvSink::writeRows(std::uint64_t, std::uint64_t count, const double* data, std::size_t stride) {
    // A window of rows is in memory: its counts fit in size_t.
    return writeCsvRows(out_, data, static_cast<std::size_t>(count), static_cast<std::size_t>(columns_), stride) ||
           failWrite(out_.error());
}

bool CsvSink::writeColumn(std::uint64_t column, const double* values) {
    const std::uint64_t columnBytes = rows_ * sizeof(double);
    if (scratch_ < 0) {
        // The whole working file reserved at once: a full disk shows now.
        scratch_ = openWorkingFile(scratchFolder_);
        // A file system that cannot reserve space is no failure: the columns are then written
        // without the early check.
        int error = scratch_ < 0 ? errno : reserveWorkingBytes(scratch_, columnBytes * columns_);
        if (error != 0 && error != EOPNOTSUPP && error != EINVAL) {
            error_ = error;
            failure_ = cannotWrite("the working file in " + scratchFolder_, error);
            return false;
        }
    }
    char* bytes = const_cast<char*>(reinterpret_cast<const char*>(values));
    // Columns lie one after another, so their place follows from their number and they may come in
    // any order: with 1000 rows, column 2 starts at byte 16000.
    if (!transferAt(scratch_, bytes, static_cast<std::size_t>(columnBytes), column * columnBytes, true)) {
        error_ = errno;
        failure_ = cannotWrite("the working file in " + scratchFolder_, error_);
        return false;
    }
    ++columnsWritten_;
    return true;
}

void CsvSink::abandon() {
    out_.buffer().clear();
    if (scratch_ >= 0) close(scratch_);
    // Marks the file as closed, so that the destructor does not close the descriptor again.
    scratch_ = -1;
}

bool CsvSink::finish() {
    if (!failure_.empty() || (scratch_ >= 0 && columnsWritten_ != columns_)) return false;
    if (scratch_ >= 0) {
        // The columns read back window by window, written as rows.
        const std::uint64_t windowRows = std::max<std::uint64_t>(1, std::min(windowRows_ > 0 ? windowRows_ : rows_, rows_));
        std::unique_ptr<double[]> window(new (std::nothrow) double[windowRows * columns_]);
        if (!window) {
            error_ = ENOMEM;
            failure_ = cannotWrite(outputName_, ENOMEM);
            return false;
        }
        for (std::uint64_t first = 0; first < rows_; first += windowRows) {
            const std::uint64_t count = std::min(windowRows, rows_ - first);
            for (std::uint64_t c = 0; c < columns_; ++c) {
                // For 1000 rows, column 2 of the window starting at row 300 is read from byte
                // (2000 + 300) * 8 = 18400. In memory the columns are spaced by count, not
                // windowRows, so the shorter last window is packed too and count is its stride.
                const std::uint64_t at = (c * rows_ + first) * sizeof(double);
                if (!transferAt(scratch_, reinterpret_cast<char*>(window.get() + c * count),
                                static_cast<std::size_t>(count * sizeof(double)), at, false)) {
                    error_ = errno;
                    failure_ = "cannot read the working file in " + scratchFolder_ + ": " + std::strerror(error_);
                    return false;
                }
            }
            const auto windowCount = static_cast<std::size_t>(count);
            if (!writeCsvRows(out_, window.get(), windowCount, static_cast<std::size_t>(columns_), windowCount)) {
                return failWrite(out_.error());
            }
            if (onRows_) onRows_(first + count);
        }
        close(scratch_);
        scratch_ = -1;
    }
    return out_.flush() || failWrite(out_.error());
}

// ---- Both ----

bool SinkPair::both(bool firstDone, bool secondDone) {
    // If the first failed, the second was not called, so its message would say nothing about this
    // call.
    if (!firstDone) {
        failure_ = first_.failure();
        error_ = first_.error();
    }
    if (firstDone && !secondDone) {
        failure_ = second_.failure();
        error_ = second_.error();
    }
    return firstDone && secondDone;
}

bool SinkPair::begin(std::uint64_t rows, std::uint64_t columns, std::uint64_t chunkRows) {
    const bool firstBegun = first_.begin(rows, columns, chunkRows);
    return both(firstBegun, firstBegun && second_.begin(rows, columns, chunkRows));
}

bool SinkPair::writeRows(std::uint64_t first, std::uint64_t count, const double* data, std::size_t stride) {
    const bool firstDone = first_.writeRows(first, count, data, stride);
    return both(firstDone, firstDone && second_.writeRows(first, count, data, stride));
}

bool SinkPair::writeColumn(std::uint64_t column, const double* values) {
    const bool firstDone = first_.writeColumn(column, values);
    return both(firstDone, firstDone && second_.writeColumn(column, values));
}

bool SinkPair::finish() {
    const bool firstDone = first_.finish();
    // The second output is given up too, so that it is not left half written beside a failed first
    // one.
    if (!firstDone) second_.abandon();
    return both(firstDone, firstDone && second_.finish());
}

void SinkPair::abandon() {
    first_.abandon();
    second_.abandon();
}
