// The reading core's two handles as recread holds them: opened by path in
// the constructor, closed by the destructor, with the header's figures read
// once. A failure is kept as its status and described in recread's words.
#ifndef TOOLS_RECORDING_HANDLES_H
#define TOOLS_RECORDING_HANDLES_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <recread.h>
#include "tools/text_recording_lines.h"

// A binary recording: its info and channel table.
class BinaryRecording {
public:
    explicit BinaryRecording(std::string path);
    ~BinaryRecording();
    BinaryRecording(const BinaryRecording&) = delete;
    BinaryRecording& operator=(const BinaryRecording&) = delete;

    const std::string& path() const { return path_; }
    // RECREAD_OK, or why opening failed.
    int status() const { return status_; }
    bool ok() const { return status_ == RECREAD_OK; }
    // The last failure on the handle, in recread's words: for a file of
    // another kind, what it is and what reads it (otherKind).
    std::string failure() const;
    const recread_error& error() const;
    // When the file failed to open for being another kind of file, what it is.
    std::optional<std::string> otherKind() const;

    // The header's figures; after a failed channel table, those the header told.
    const recread_binary_info& info() const { return info_; }
    const std::vector<recread_channel_info>& channels() const { return channels_; }

    // recread_binary_read of rows first .. first + count - 1 of every column into
    // destination (column stride count), the times those of a window.
    int read(std::int64_t first, std::int64_t count, double* destination);
    // recread_binary_read as it is: the columns listed (nullptr: all) with stride and time mode.
    int readColumns(std::int64_t first, std::int64_t count, const std::int32_t* columns, std::int32_t columnCount,
                    double* destination, std::size_t stride, int time);
    void setProgress(recread_progress_fn progress, void* user);

private:
    std::string path_;
    recread_binary* handle_ = nullptr;
    int status_ = RECREAD_OK;
    recread_error unallocated_{};  // the detail when not even the handle could be had
    recread_binary_info info_{};
    std::vector<recread_channel_info> channels_;
};

// A text recording: its header's figures and, once scanned, its data lines.
class TextRecording {
public:
    explicit TextRecording(std::string headerPath);
    ~TextRecording();
    TextRecording(const TextRecording&) = delete;
    TextRecording& operator=(const TextRecording&) = delete;

    const std::string& path() const { return path_; }
    int status() const { return status_; }
    bool ok() const { return status_ == RECREAD_OK; }
    std::string failure() const;
    const recread_error& error() const;
    std::optional<std::string> otherKind() const;

    const recread_text_info& info() const { return info_; }
    std::string dataPath() const { return info_.data_path != nullptr ? info_.data_path : ""; }

    // One pass over the data file; issues, when given, hears of every issue.
    int scan(recread_issue_fn issues = nullptr, void* user = nullptr);
    // The data file's lines as the warnings take them: those a whole read
    // left when the file has not changed since, else those of a scan made
    // now; nothing when the scan fails.
    std::optional<TextRecordingLines> scanLines(const std::string* typedList = nullptr);
    // The lines of the last scan.
    std::vector<recread_text_line> lines() const;
    // The names of the lines of the last scan that have one, in file order.
    std::vector<std::string> lineNames() const;

    // Columns after the time column that channelList (nullptr: none) selects.
    std::int64_t columns(const char* channelList) const;
    // The names that select those columns, in order; empty when channelList names none.
    std::vector<std::string> columnNames(const char* channelList) const;
    int read(const char* channelList, double* destination);
    // Column column (0 the time) of that read, data_points doubles.
    int readColumn(const char* channelList, std::int64_t column, double* destination);
    void setProgress(recread_progress_fn progress, void* user);

private:
    std::string path_;
    recread_text* handle_ = nullptr;
    int status_ = RECREAD_OK;
    recread_error unallocated_{};
    recread_text_info info_{};
};

#endif
