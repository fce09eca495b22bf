/*
 * Holds the core's C handles for as long as a recording object lives: the constructor opens and
 * reads the header's figures, the destructor closes. A failed open throws nothing but stays in the
 * status, so callers check ok() before they read. Failure texts are made on request from the
 * handle's latest error, or from the copy kept when there was no handle. For text recordings, the
 * lines and their names come from the handle and are there only once the data file has been gone
 * through.
 */
#include "recording_handles.h"

#include "failure_text.h"
#include "tools/file_kind_text.h"

BinaryRecording::BinaryRecording(std::string path) : path_(std::move(path)) {
    status_ = recread_binary_open(path_.c_str(), &handle_);
    if (handle_ == nullptr) {
        // Not even the handle: why, as the core tells it for this thread.
        if (const recread_error* why = recread_binary_error(nullptr)) unallocated_ = *why;
        // Set even when the core gave no detail, so that error() still carries the status of the
        // failed open.
        unallocated_.status = status_;
    }
    if (status_ != RECREAD_OK) {
        // What the header told, when only the channel table failed.
        if (handle_ != nullptr) recread_binary_info_get(handle_, &info_);
        // The channel table stays empty here although info_.channels may be above 0, so loops over
        // channels must go by the size of channels().
        return;
    }
    status_ = recread_binary_info_get(handle_, &info_);
    if (status_ != RECREAD_OK) return;
    // Entry i takes channel i, and the first failure ends the loop with its status kept. With 4
    // channels and a failure at i = 2, entry 3 is as resize left it and ok() is false.
    channels_.resize(static_cast<std::size_t>(info_.channels));
    for (std::int32_t i = 0; i < info_.channels && status_ == RECREAD_OK; ++i) {
        status_ = recread_binary_channel(handle_, i, &channels_[static_cast<std::size_t>(i)]);
    }
}

BinaryRecording::~BinaryRecording() { recread_binary_close(handle_); }

const recread_error& BinaryRecording::error() const {
    // Without a handle the core could only answer for the thread, so the copy taken at the open is
    // used instead.
    const recread_error* error = handle_ != nullptr ? recread_binary_error(handle_) : nullptr;
    return error != nullptr ? *error : unallocated_;
}

std::string BinaryRecording::failure() const {
    return otherKind().value_or(failureText(error()));
}

std::optional<std::string> BinaryRecording::otherKind() const {
    return otherKindText(path_, TriedReader::binary, error().status, recreadCommands);
}

int BinaryRecording::read(std::int64_t first, std::int64_t count, double* destination) {
    std::int64_t rowsRead = 0;
    // No column list means every column, and the stride equals count, so the columns lie end to
    // end: with count 100, column 2 starts at element 200. The destination needs count doubles for
    // the time and for each channel.
    return recread_binary_read(handle_, first, count, nullptr, 0, destination, static_cast<std::size_t>(count),
                               RECREAD_TIME_WINDOW, &rowsRead);
}

int BinaryRecording::readColumns(std::int64_t first, std::int64_t count, const std::int32_t* columns,
                                 std::int32_t columnCount, double* destination, std::size_t stride, int time) {
    return recread_binary_read(handle_, first, count, columns, columnCount, destination, stride, time, nullptr);
}

void BinaryRecording::setProgress(recread_progress_fn progress, void* user) {
    if (handle_ != nullptr) recread_binary_set_progress(handle_, progress, user);
}

TextRecording::TextRecording(std::string headerPath) : path_(std::move(headerPath)) {
    status_ = recread_text_open(path_.c_str(), &handle_);
    if (handle_ == nullptr) {
        if (const recread_error* why = recread_text_error(nullptr)) unallocated_ = *why;
        unallocated_.status = status_;
    }
    // After a failed open the figures stay zeroed, which is why dataPath() allows for a null
    // pointer.
    if (status_ == RECREAD_OK) status_ = recread_text_info_get(handle_, &info_);
}

TextRecording::~TextRecording() { recread_text_close(handle_); }

const recread_error& TextRecording::error() const {
    const recread_error* error = handle_ != nullptr ? recread_text_error(handle_) : nullptr;
    return error != nullptr ? *error : unallocated_;
}

std::string TextRecording::failure() const {
    return otherKind().value_or(failureText(error()));
}

std::optional<std::string> TextRecording::otherKind() const {
    return otherKindText(path_, TriedReader::text, error().status, recreadCommands);
}

int TextRecording::scan(recread_issue_fn issues, void* user) { return recread_text_scan(handle_, issues, user); }

std::optional<TextRecordingLines> TextRecording::scanLines(const std::string* typedList) {
    return scanTextRecording(handle_, typedList);
}

std::vector<recread_text_line> TextRecording::lines() const {
    std::vector<recread_text_line> all;
    const std::int64_t count = recread_text_line_count(handle_);
    // A negative count must not reach the cast, where -1 would become a huge size; the loop below
    // then does nothing.
    all.reserve(static_cast<std::size_t>(count > 0 ? count : 0));
    for (std::int64_t i = 0; i < count; ++i) {
        recread_text_line line{};
        // A line the core does not give is left out, so a position in the result need not be the
        // core's line index.
        if (recread_text_line_get(handle_, i, &line) == RECREAD_OK) all.push_back(line);
    }
    return all;
}

std::vector<std::string> TextRecording::lineNames() const {
    std::vector<std::string> names;
    for (const recread_text_line& line : lines()) {
        // The text is copied by its length, and lines without a name are passed over, so there may
        // be fewer names than lines.
        if (line.name != nullptr) names.emplace_back(line.name, line.name_length);
    }
    return names;
}

std::int64_t TextRecording::columns(const char* channelList) const { return recread_text_columns(handle_, channelList); }

int TextRecording::read(const char* channelList, double* destination) {
    return recread_text_read(handle_, channelList, destination);
}

int TextRecording::readColumn(const char* channelList, std::int64_t column, double* destination) {
    return recread_text_read_column(handle_, channelList, column, destination);
}

void TextRecording::setProgress(recread_progress_fn progress, void* user) {
    if (handle_ != nullptr) recread_text_set_progress(handle_, progress, user);
}

std::vector<std::string> TextRecording::columnNames(const char* channelList) const {
    std::vector<std::string> names;
    const std::int64_t count = columns(channelList);
    // Starts at 1 because column 0 is the time, which has no name in this list.
    for (std::int64_t column = 1; column <= count; ++column) {
        const char* name = nullptr;
        std::size_t length = 0;
        if (recread_text_column_name(handle_, channelList, column, &name, &length) != RECREAD_OK || name == nullptr) {
            // All names or none: a list with a gap would pair later names with the wrong columns.
            // runText takes an empty list as the sign to use the lines' names.
            return {};
        }
        names.emplace_back(name, length);
    }
    return names;
}
