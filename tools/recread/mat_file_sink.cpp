// The streamed MAT-file 7.3 of the stand-in (standalone::matOpenStreamed).
#include "result_sinks.h"

#include "host_boundary/messages.h"
#include "legacy_text.h"

namespace {

// messageLine drops the line feed that ends the message, so failure_ holds text that can be shown
// as one line.
const std::string putFailed = messageLine(host_messages::cannotStoreVariable);
const std::string closeFailed = messageLine(host_messages::cannotCloseFile);

}  // namespace

MatFileSink::~MatFileSink() {
    if (file_ != nullptr) standalone::matCloseStreamed(file_);
}

// Turns a writer's status into success or failure. A later success doesn't clear failure_, so one
// failed write still makes finish() return false.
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

// file_ is emptied before the close, so that neither the destructor nor abandon() closes the same
// handle again. A write failure recorded earlier keeps its message; closeFailed is used just when
// nothing failed before the close.
bool MatFileSink::finish() {
    standalone::StreamedMatFile* file = file_;
    file_ = nullptr;
    const bool closed = standalone::matCloseStreamed(file) == 0;
    if (!closed && failure_.empty()) failure_ = closeFailed;
    return closed && failure_.empty();
}

void MatFileSink::abandon() {
    // A file not written to its end is removed without a word.
    if (file_ != nullptr) standalone::matCloseStreamed(file_);
    // Leaves the destructor nothing to close.
    file_ = nullptr;
}

std::uint64_t MatFileSink::bytesWritten() const { return standalone::matStreamedBytes(file_); }

