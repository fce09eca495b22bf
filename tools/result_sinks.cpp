/*
 * Writes a matrix of doubles to a MAT-file, to CSV text or to both at once. A sink is started with
 * begin, fed by rows or by columns, and closed with finish, or dropped with abandon. The MAT-file
 * sink hands each piece on to the streamed writer. The CSV sink writes rows straight out, but
 * columns cannot be written as text until all are there, so they wait in a nameless working file
 * that finish turns into rows. Failing steps return false and generally leave their reason in
 * failure_, which the pair copies from the sink that failed.
 */
#include "result_sinks.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "csv_output.h"

namespace {

constexpr const char* putFailed = "Error using matPutVariable on line";
constexpr const char* closeFailed = "Error closing file";

// Writes or reads all of bytes at offset; false with errno set.
bool transferAll(int descriptor, char* bytes, std::size_t size, off_t offset, bool write) {
    while (size > 0) {
        const ssize_t done = write ? pwrite(descriptor, bytes, size, offset) : pread(descriptor, bytes, size, offset);
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) {
            // A transfer of 0 bytes sets no errno, so one is supplied for the caller's message.
            if (done == 0) errno = write ? EIO : ENODATA;
            return false;
        }
        bytes += done;
        size -= static_cast<std::size_t>(done);
        offset += done;
    }
    return true;
}

// A file without a name in folder (O_TMPFILE), or one whose name is removed
// at once: nothing of it outlives the process.
int unnamedFile(const std::string& folder) {
    // Not every file system supports O_TMPFILE; where this open fails, the named file below is
    // tried.
    int descriptor = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (descriptor >= 0) return descriptor;
    std::string name = folder + "/.recread-columns-XXXXXX";
    // mkostemp replaces the X's in name itself, so the unlink removes the file just made. The open
    // descriptor keeps its contents until it is closed.
    descriptor = mkostemp(name.data(), O_CLOEXEC);
    if (descriptor >= 0) unlink(name.c_str());
    return descriptor;
}

}  // namespace

// ---- MAT-file ----

MatFileSink::~MatFileSink() {
    if (file_ != nullptr) standalone::matCloseStreamed(file_);
}

// Turns a streamed writer's status into a success flag. The failure stays recorded, so finish
// fails later even when the file closes without error.
bool MatFileSink::written(int status) {
    if (status != 0) failure_ = putFailed;
    return status == 0;
}

bool MatFileSink::begin(std::uint64_t rows, std::uint64_t columns, std::uint64_t chunkRows) {
    file_ = standalone::matOpenStreamed(path_.c_str(), "data", rows, columns, chunkRows, compressed_);
    if (file_ == nullptr) failure_ = putFailed;
    return file_ != nullptr;
}

bool MatFileSink::writeRows(std::uint64_t first, std::uint64_t count, const double* data, std::size_t stride) {
    return written(standalone::matWriteRows(file_, first, count, data, stride));
}

bool MatFileSink::writeColumn(std::uint64_t column, const double* values) {
    return written(standalone::matWriteColumn(file_, column, values));
}

bool MatFileSink::finish() {
    standalone::StreamedMatFile* file = file_;
    // Cleared before closing, so that neither abandon nor the destructor closes the same file a
    // second time.
    file_ = nullptr;
    const bool closed = standalone::matCloseStreamed(file) == 0;
    // An earlier write failure keeps its message; the closing one is used only when there was
    // none.
    if (!closed && failure_.empty()) failure_ = closeFailed;
    return closed && failure_.empty();
}

void MatFileSink::abandon() {
    // A file not written to its end is removed without a word.
    if (file_ != nullptr) standalone::matCloseStreamed(file_);
    file_ = nullptr;
}

std::uint64_t MatFileSink::bytesWritten() const { return standalone::matStreamedBytes(file_); }

// ---- CSV ----

CsvSink::CsvSink(BlockWriter& out, std::string outputName, std::vector<std::string> names)
    : out_(out), outputName_(std::move(outputName)), names_(std::move(names)) {
    const char* temporary = std::getenv("TMPDIR");
    scratchFolder_ = temporary != nullptr && temporary[0] != '\0' ? temporary : "/tmp";
}

CsvSink::~CsvSink() {
    if (scratch_ >= 0) close(scratch_);
}

// An empty folder keeps the one chosen from TMPDIR. The folder counts only if set before the first
// writeColumn, which creates the working file. A windowRows of 0 makes finish read all rows in one
// window.
void CsvSink::useScratch(std::string folder, std::uint64_t windowRows) {
    if (!folder.empty()) scratchFolder_ = std::move(folder);
    windowRows_ = windowRows;
}

// Returns false in every case, so that callers can write "done || failWrite(...)". An error of 0
// is reported as EIO.
bool CsvSink::failWrite(int error) {
    failure_ = cannotWrite(outputName_, error != 0 ? error : EIO);
    return false;
}

bool CsvSink::begin(std::uint64_t rows, std::uint64_t columns, std::uint64_t) {
    rows_ = rows;
    columns_ = columns;
    appendCsvHeader(out_.buffer(), columns, names_);
    return out_.writeIfLarge() || failWrite(out_.error());
}

// The row number is ignored: rows are appended as they come, so the caller must deliver them in
// order.
bool CsvSink::writeRows(std::uint64_t, std::uint64_t count, const double* data, std::size_t stride) {
    return writeCsvRows(out_, data, count, columns_, stride) || failWrite(out_.error());
}

bool CsvSink::writeColumn(std::uint64_t column, const double* values) {
    const std::uint64_t columnBytes = rows_ * sizeof(double);
    if (scratch_ < 0) {
        // The whole working file reserved at once: a full disk shows now.
        scratch_ = unnamedFile(scratchFolder_);
        // posix_fallocate returns its error instead of setting errno, hence the separate variable.
        int error = scratch_ < 0 ? errno : posix_fallocate(scratch_, 0, static_cast<off_t>(columnBytes * columns_));
        // These two codes can mean that the file system cannot reserve space, or that the size is
        // zero; writing then goes on without a reservation.
        if (error != 0 && error != EOPNOTSUPP && error != EINVAL) {
            failure_ = cannotWrite("the working file in " + scratchFolder_, error);
            return false;
        }
    }
    // transferAll takes one pointer type for both directions; with write true it only reads from
    // these bytes.
    char* bytes = const_cast<char*>(reinterpret_cast<const char*>(values));
    // Each column has its fixed place, so columns may come in any order: with 1000 rows a column
    // takes 8000 bytes and column 2 starts at byte 16000.
    if (!transferAll(scratch_, bytes, columnBytes, static_cast<off_t>(column * columnBytes), true)) {
        failure_ = cannotWrite("the working file in " + scratchFolder_, errno);
        return false;
    }
    ++columnsWritten_;
    return true;
}

void CsvSink::abandon() {
    // Text still in the buffer is dropped, not written. Closing the nameless working file gives
    // its space back.
    out_.buffer().clear();
    if (scratch_ >= 0) close(scratch_);
    scratch_ = -1;
}

bool CsvSink::finish() {
    if (!failure_.empty() || (scratch_ >= 0 && columnsWritten_ != columns_)) return false;
    if (scratch_ >= 0) {
        // The columns read back window by window, written as rows.
        const std::uint64_t windowRows = std::max<std::uint64_t>(1, std::min(windowRows_ > 0 ? windowRows_ : rows_, rows_));
        // The nothrow form turns a lack of memory into an ordinary failure with a message.
        std::unique_ptr<double[]> window(new (std::nothrow) double[windowRows * columns_]);
        if (!window) {
            failure_ = cannotWrite(outputName_, ENOMEM);
            return false;
        }
        // With 10 rows and windows of 4, first is 0, 4 and 8, and count is 4, 4 and 2.
        for (std::uint64_t first = 0; first < rows_; first += windowRows) {
            const std::uint64_t count = std::min(windowRows, rows_ - first);
            for (std::uint64_t c = 0; c < columns_; ++c) {
                // The file holds column after column. With 10 rows, column 1 from row 4 starts at
                // value 14, byte 112.
                const off_t at = static_cast<off_t>((c * rows_ + first) * sizeof(double));
                if (!transferAll(scratch_, reinterpret_cast<char*>(window.get() + c * count), count * sizeof(double), at,
                                 false)) {
                    failure_ = "cannot read the working file in " + scratchFolder_ + ": " + std::strerror(errno);
                    return false;
                }
            }
            // The columns lie count values apart in the window, also in a shorter last one, so
            // count is the stride as well.
            if (!writeCsvRows(out_, window.get(), count, columns_, count)) return failWrite(out_.error());
            if (onRows_) onRows_(first + count);
        }
        close(scratch_);
        scratch_ = -1;
    }
    return out_.flush() || failWrite(out_.error());
}

// ---- Both ----

bool SinkPair::both(bool firstDone, bool secondDone) {
    // The first sink's reason wins; the second's is taken only when the first succeeded.
    if (!firstDone) failure_ = first_.failure();
    if (firstDone && !secondDone) failure_ = second_.failure();
    return firstDone && secondDone;
}

bool SinkPair::begin(std::uint64_t rows, std::uint64_t columns, std::uint64_t chunkRows) {
    const bool firstBegun = first_.begin(rows, columns, chunkRows);
    // The && keeps the second sink from being started once the first has failed; the row and
    // column writes below do the same.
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
    // A second output must not be completed when the first failed, so it is dropped instead of
    // finished.
    if (!firstDone) second_.abandon();
    return both(firstDone, firstDone && second_.finish());
}

void SinkPair::abandon() {
    first_.abandon();
    second_.abandon();
}
