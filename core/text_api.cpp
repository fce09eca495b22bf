// The text recordings of the C contract: a handle over the header, the scan
// of the data file's lines, and reads of the whole result or of one column
// into the caller's memory.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>

#include <recread.h>
#include "runtime/large_buffer.h"
#include "runtime/reader_memory.h"
#include "runtime/worker_threads.h"

#ifdef _WIN32
#include "runtime/platform_windows.h"
#endif
#include "core/text/channel_list.h"
#include "core/text/column_lines.h"
#include "core/text/data_parser.h"
#include "core/text/data_scan.h"
#include "core/input_file.h"
#include "core/text/read_progress.h"
#include "core/text/text_failures.h"
#include "core/text/text_header.h"
#include "core/text/text_shortfall.h"
#include "core/text/time_column.h"

// Sits at the front of one memory block whose tail holds the header path. A failed open still
// yields a handle: openStatus keeps the failure, and the calls that need the header or the data
// stop there. The items of shortfall refer to entries of lines by index, so whatever replaces
// lines must release shortfall first.
struct recread_text {
    int openStatus = RECREAD_OK;
    recread_error error{};
    HeaderInfo header;
    const char* headerPath = nullptr;  // in the handle's own block, after it
    recread_progress_fn progress = nullptr;
    void* progressUser = nullptr;
    DataLineTable lines;
    TextShortfall shortfall;  // of the last recread_text_shortfall_get
};

namespace {

// What recread_text_error tells of the last handle this thread could not have at all.
thread_local recread_error noHandle{RECREAD_E_NO_MEMORY, 0, RECREAD_FILE_NONE, 0, 0, nullptr, nullptr,
                                    text_memory::handle};

// Pieces of the caller's memory that one thread clears.
constexpr std::size_t clearPieceDoubles = std::size_t{1} << 19;

const char* dataPathOf(const recread_text* text) noexcept { return text->header.dataPath.data; }

// Records failure in the handle with the path of the file it concerns; its status.
int record(recread_text* text, const ReadFailure& failure) noexcept {
    // Whatever is not marked as the data file's failure is paired with the header path, which may
    // be null.
    text->error = errorRecord(failure, failure.file == RECREAD_FILE_DATA ? dataPathOf(text) : text->headerPath);
    return failure.status;
}

// For failures that have nothing but a status; the other fields of ReadFailure keep their
// defaults.
int recordStatus(recread_text* text, int status) noexcept {
    ReadFailure failure;
    failure.status = status;
    return record(text, failure);
}

// The start of a call that can fail: RECREAD_OK with the last error
// cleared, or the status to return at once.
int beginCall(recread_text* text) noexcept {
    if (text == nullptr) return RECREAD_E_ARGUMENT;
    // The error is not cleared on this path, so recread_text_error goes on telling why the open
    // failed.
    if (text->openStatus != RECREAD_OK) return text->openStatus;
    text->error = recread_error{};
    return RECREAD_OK;
}

// The data file opened with its identity; false with the failure recorded.
bool openDataFile(recread_text* text, InputFile& data, FileState& identity, int& status) noexcept {
    ReadFailure failure;
    data.descriptor = openInputFile(dataPathOf(text), RECREAD_FILE_DATA, failure);
    if (!data.isOpen()) {
        status = record(text, failure);
        return false;
    }
    // The identity comes from the open descriptor, not from the path, so it describes the very
    // file that is read even if the path comes to name another one.
    if (!openFileState(data.descriptor, identity)) {
        status = record(text, fileFailure(RECREAD_E_READ, RECREAD_FILE_DATA, errno));
        return false;
    }
    return true;
}

// count zeros from destination on, by several threads when there are many.
void clearDoubles(double* destination, std::size_t count) noexcept {
    // Rounds up. A piece is 524288 doubles (4 MiB), so 1000000 doubles make two pieces, the second
    // of 475712.
    const std::size_t pieces = (count + clearPieceDoubles - 1) / clearPieceDoubles;
    auto clear = [&](std::size_t piece) noexcept {
        const std::size_t begin = piece * clearPieceDoubles;
        // Zero bytes are 0.0 in an IEEE double, so memset does for an assignment loop.
        std::memset(destination + begin, 0, std::min(clearPieceDoubles, count - begin) * sizeof(double));
    };
    // A piece for each thread: the first touches of fresh pages, which most
    // of a clear is, are served by the kernel on as many threads as there are.
    const unsigned threads = threadsFor(count, clearPieceDoubles, callThreadCount());
    prepareForWriting(destination, count * sizeof(double), threads);
    runTasks(pieces, threads, clear);
}

// The channel list split, or the status of its failure.
int splitList(recread_text* text, const char* channelList, ChannelList& channels) noexcept {
    ReadFailure failure;
    if (!splitChannelList(channelList, channels, failure)) return record(text, failure);
    return RECREAD_OK;
}

// The number of result columns without the time column. A header with 8 channels gives 8 when no
// names are listed, and 3 when the list has three names.
std::size_t columnsAfterTime(const recread_text* text, const ChannelList& channels) noexcept {
    return channels.count > 0 ? channels.count : static_cast<std::size_t>(text->header.channelCount);
}

// A handle naming header_path (may be null); null with noHandle set when it cannot be had.
recread_text* newHandle(const char* header_path) noexcept {
    const std::size_t pathLength = header_path != nullptr ? std::strlen(header_path) : 0;
    // The handle, then the path with its terminating zero. The extra byte is asked for even when
    // the path is null.
    const std::size_t bytes = sizeof(recread_text) + pathLength + 1;
    void* block = obtainMemoryBlock(nullptr, bytes);
    if (block == nullptr) {
        // There is no handle to hold this failure, so it goes into the thread's own record, which
        // recread_text_error returns for a null handle.
        noHandle = errorRecord(memoryFailure(lastAllocationRefused(), bytes, text_memory::handle), nullptr);
        return nullptr;
    }
    // Placement new into raw memory: recread_text_close has to match it with an explicit
    // destructor call and releaseMemoryBlock, never with delete.
    auto* text = new (block) recread_text{};
    // The first byte after the handle. Characters need no alignment, so no padding is reckoned
    // with.
    char* path = reinterpret_cast<char*>(text + 1);
    if (header_path != nullptr) {
        std::memcpy(path, header_path, pathLength + 1);
        text->headerPath = path;
    }
    return text;
}

}  // namespace

extern "C" {

RECREAD_API int recread_text_open(const char* header_path, recread_text** handle) {
    if (handle == nullptr) return RECREAD_E_ARGUMENT;
    recread_text* text = newHandle(header_path);
    *handle = text;
    // The caller's handle is null here, and newHandle has just set noHandle on this same thread.
    if (text == nullptr) return noHandle.status;
    ReadFailure failure;
    // The caller has the handle even when the header cannot be read, so that the error can be
    // asked for. It must be closed in that case too.
    if (!readHeaderFile(header_path, text->header, failure)) text->openStatus = record(text, failure);
    return text->openStatus;
}

RECREAD_API int recread_text_open_fd(int fd, const char* header_path, int close_fd, recread_text** handle) {
    // Closes the caller's descriptor on whichever return is taken, the refusal of a null handle
    // included, if close_fd asked for it. A negative fd is left alone.
    struct Closing {
        int fd;
        bool wanted;
        ~Closing() {
            if (wanted && fd >= 0) ::close(fd);
        }
    } closing{fd, close_fd != 0};
    if (handle == nullptr) return RECREAD_E_ARGUMENT;
    recread_text* text = newHandle(header_path);
    *handle = text;
    if (text == nullptr) return noHandle.status;
    ReadFailure failure;
    int descriptor = fd;
#ifdef _WIN32
    // A positioned read moves the pointer of the descriptor it goes through on Windows: the header is read through
    // a descriptor of its own to the same file where there can be one.
    InputFile own;
    int reopenError = 0;
    // Not getting a second descriptor is no failure of the open: descriptor then stays fd, and the
    // check below decides whether that one can be used.
    if (checkInputDescriptor(fd, RECREAD_FILE_HEADER, failure)) own.descriptor = windowsReopenForReading(fd, &reopenError);
    if (own.isOpen()) descriptor = own.descriptor;
#endif
    if (!checkInputDescriptor(descriptor, RECREAD_FILE_HEADER, failure) ||
        !readHeaderDescriptor(descriptor, header_path != nullptr ? header_path : "", text->header, failure)) {
        text->openStatus = record(text, failure);
    }
    return text->openStatus;
}

RECREAD_API void recread_text_close(recread_text* handle) {
    if (handle == nullptr) return;
    // The destructor must run while the block is still there; releasing the block alone would skip
    // the members' own cleanup. The header path given out by recread_text_info_get lies in this
    // block and ends with it.
    handle->~recread_text();
    releaseMemoryBlock(handle);
}

// The result points into the handle or at the calling thread's record, not at a copy. The next
// call on the handle that goes through beginCall clears it, so a caller copies what it wants to
// keep.
RECREAD_API const recread_error* recread_text_error(const recread_text* handle) {
    return handle != nullptr ? &handle->error : &noHandle;
}

RECREAD_API int recread_text_info_get(const recread_text* handle, recread_text_info* info) {
    // The handle is const to the caller, yet its error is cleared and set here. Two threads
    // therefore need a lock of their own even for the getters on one handle.
    auto* text = const_cast<recread_text*>(handle);
    if (int status = beginCall(text); status != RECREAD_OK) return status;
    if (info == nullptr) return recordStatus(text, RECREAD_E_ARGUMENT);
    const HeaderInfo& header = text->header;
    *info = recread_text_info{};
    info->channels = header.channelCount;
    info->data_points = header.dataPoints;
    info->sampling_interval = header.samplingInterval;
    info->step_ms = textTimeStep(header.samplingInterval);
    // Points into the same string as data_path: with the path "/d/run.dat" and a directoryLength
    // of 3 it is "run.dat".
    info->data_file = header.dataPath.data + header.directoryLength;  // the path ends with the name
    info->data_path = header.dataPath.data;
    info->header_path = text->headerPath;
    return RECREAD_OK;
}

// Also accepted on a handle whose open failed, since no status is looked at. The pair is copied
// into a ReadProgress when a later call starts its work, so it has to be set before that call.
RECREAD_API void recread_text_set_progress(recread_text* handle, recread_progress_fn fn, void* user) {
    if (handle == nullptr) return;
    handle->progress = fn;
    handle->progressUser = user;
}

RECREAD_API int recread_text_scan(recread_text* handle, recread_issue_fn issues, void* user) {
    if (int status = beginCall(handle); status != RECREAD_OK) return status;
    // Goes before the lines its items refer to. From here on a failure, even one to open the data
    // file, leaves the handle without its earlier line table.
    handle->shortfall.release();
    handle->lines.release();
    InputFile data;
    FileState identity;
    int status = RECREAD_OK;
    if (!openDataFile(handle, data, identity, status)) return status;
    // A scan is one pass, so the total work is the size of the file in bytes.
    ReadProgress progress{handle->progress, handle->progressUser, 0, static_cast<std::uint64_t>(identity.size)};
    ReadFailure failure;
    if (!scanDataFile(data.descriptor, handle->lines, issues, user, &progress, failure, ParsePlan{callThreadCount()})) {
        return record(handle, failure);
    }
    return RECREAD_OK;
}

RECREAD_API int64_t recread_text_line_count(const recread_text* handle) {
    // An unusable handle counts as having no lines. Unlike the calls that go through beginCall,
    // this one leaves the recorded error as it was.
    if (handle == nullptr || handle->openStatus != RECREAD_OK) return 0;
    return static_cast<int64_t>(handle->lines.count);
}

RECREAD_API int recread_text_line_get(const recread_text* handle, int64_t index, recread_text_line* line) {
    auto* text = const_cast<recread_text*>(handle);
    if (int status = beginCall(text); status != RECREAD_OK) return status;
    // Indexes start at 0: with 5 lines, 0 to 4 are accepted.
    if (line == nullptr || index < 0 || static_cast<uint64_t>(index) >= text->lines.count) {
        return recordStatus(text, RECREAD_E_ARGUMENT);
    }
    const DataLineEntry& entry = text->lines.entries[index];
    *line = recread_text_line{};
    line->number = entry.number;
    line->offset = entry.offset;
    // A line without a name gives null and length 0. The length is handed out with the name, so
    // the caller need not look for an end.
    line->name = entry.named ? text->lines.nameOf(entry) : nullptr;
    line->name_length = entry.named ? entry.nameLength : 0;
    line->values = entry.values;
    return RECREAD_OK;
}

// Counts the names without splitting the list into a ChannelList, so it needs no memory for one
// and records no error. The time column is not included, and -1 tells of a handle that cannot be
// used.
RECREAD_API int64_t recread_text_columns(const recread_text* handle, const char* channel_list) {
    if (handle == nullptr || handle->openStatus != RECREAD_OK) return -1;
    const std::size_t names = countChannelNames(channel_list);
    return static_cast<int64_t>(names > 0 ? names : static_cast<std::size_t>(handle->header.channelCount));
}

// Columns count from 1 here, as column 0 of a result is the time. Failures come back as a status
// only and are not recorded in the handle. Once the output pointers are accepted, a failure leaves
// a null name and length 0.
RECREAD_API int recread_text_column_name(const recread_text* handle, const char* channel_list, int64_t column,
                                         const char** name, size_t* length) {
    if (handle == nullptr) return RECREAD_E_ARGUMENT;
    if (handle->openStatus != RECREAD_OK) return handle->openStatus;
    if (name == nullptr || length == nullptr) return RECREAD_E_ARGUMENT;
    *name = nullptr;
    *length = 0;
    const std::size_t names = countChannelNames(channel_list);
    const std::size_t columns = names > 0 ? names : static_cast<std::size_t>(handle->header.channelCount);
    if (column < 1 || static_cast<std::uint64_t>(column) > columns) return RECREAD_E_ARGUMENT;
    // Success with a null name: without a list there is no name to give for the column.
    if (names == 0) return RECREAD_OK;
    // The column-th name, as the list is split for a read.
    int64_t seen = 0;
    // Each step moves position on and overwrites the name and length. For column 2 the loop
    // returns at the second name, leaving just that one in the caller's variables.
    for (std::size_t position = 0; nextChannelName(channel_list, position, *name, *length);) {
        if (++seen == column) return RECREAD_OK;
    }
    *name = nullptr;
    *length = 0;
    return RECREAD_E_ARGUMENT;
}

// Fills destination column after column: the time first, then one block of rows values for each
// channel column. With 1000 data points and three listed names, the caller provides room for 4000
// doubles.
RECREAD_API int recread_text_read(recread_text* handle, const char* channel_list, double* destination) {
    if (int status = beginCall(handle); status != RECREAD_OK) return status;
    if (destination == nullptr) return recordStatus(handle, RECREAD_E_ARGUMENT);
    ChannelList channels;
    if (int status = splitList(handle, channel_list, channels); status != RECREAD_OK) return status;
    const auto rows = static_cast<std::size_t>(handle->header.dataPoints);
    const std::size_t columns = 1 + columnsAfterTime(handle, channels);
    // Divides instead of multiplying, so the test itself cannot overflow. Once it passes, the byte
    // count rows * columns * sizeof(double) fits in size_t. The division relies on rows being
    // above zero.
    if (columns > SIZE_MAX / sizeof(double) / rows) return recordStatus(handle, RECREAD_E_ARGUMENT);
    InputFile data;
    FileState identity;
    int status = RECREAD_OK;
    // Opened before anything is cleared, so a data file that cannot be opened leaves destination
    // untouched.
    if (!openDataFile(handle, data, identity, status)) return status;
    // The time column is cleared with the rest, so that its first touches of
    // fresh pages are shared by the threads too, and then filled on this one.
    clearDoubles(destination, rows * columns);
    fillTimeColumn(destination, static_cast<std::int64_t>(rows), handle->header.samplingInterval);
    ReadProgress progress{handle->progress, handle->progressUser, 0, static_cast<std::uint64_t>(identity.size)};
    ReadFailure failure;
    // The lines come with the read, as a scan made now would find them,
    // unless the handle has them of this very file already. They replace
    // the handle's only once the read has succeeded.
    const bool linesWanted = !handle->lines.complete || !(handle->lines.file == identity);
    DataLineTable lines;
    std::optional<LineCollector> collector;
    // Without a collector the parse gets a null pointer and the handle keeps the table it has.
    if (linesWanted) collector.emplace(lines, identity);
    if (!parseDataFile(data.descriptor, channels, rows, columns, destination, ParsePlan{callThreadCount()}, failure,
                       &progress, collector ? &*collector : nullptr)) {
        return record(handle, failure);
    }
    // Only a complete table is taken over. The old shortfall refers to entries of the old table
    // and is dropped first; after the swap the old table is freed with the local variable.
    if (linesWanted && lines.complete) {
        handle->shortfall.release();
        handle->lines.swap(lines);
    }
    return RECREAD_OK;
}

// Reads a single column into room for rows doubles. The time column is computed without opening
// the data file; for another one the line table tells which byte ranges can hold its values, and
// only those are parsed.
RECREAD_API int recread_text_read_column(recread_text* handle, const char* channel_list, int64_t column,
                                         double* destination) {
    if (int status = beginCall(handle); status != RECREAD_OK) return status;
    if (destination == nullptr) return recordStatus(handle, RECREAD_E_ARGUMENT);
    ChannelList channels;
    if (int status = splitList(handle, channel_list, channels); status != RECREAD_OK) return status;
    const auto rows = static_cast<std::size_t>(handle->header.dataPoints);
    const std::size_t columns = 1 + columnsAfterTime(handle, channels);
    // The time column counts here: with three listed names, columns 0 to 3 are accepted.
    if (column < 0 || static_cast<uint64_t>(column) >= columns) return recordStatus(handle, RECREAD_E_ARGUMENT);
    if (column == 0) {
        fillTimeColumn(destination, static_cast<std::int64_t>(rows), handle->header.samplingInterval);
        return RECREAD_OK;
    }
    InputFile data;
    FileState identity;
    int status = RECREAD_OK;
    if (!openDataFile(handle, data, identity, status)) return status;
    clearDoubles(destination, rows);
    DataLineTable& lines = handle->lines;
    // The table is reused only when it is complete and belongs to the file in its present state.
    // Otherwise its offsets could point at the wrong bytes.
    const bool scanNeeded = !lines.complete || !(lines.file == identity);
    // When a scan comes first, the ranges to parse are not known yet, so the parse is reckoned as
    // a second full pass: a file of 100 bytes starts with a total of 200. Without a scan the total
    // starts at zero and is added up below.
    const auto fileBytes = static_cast<std::uint64_t>(identity.size);
    // Work: the scan when one is needed, then the bytes of the lines parsed.
    ReadProgress progress{handle->progress, handle->progressUser, 0, scanNeeded ? 2 * fileBytes : 0};
    ReadFailure failure;
    // The scan below rewrites the table that the shortfall's items refer to.
    if (scanNeeded) handle->shortfall.release();
    if (scanNeeded &&
        !scanDataFile(data.descriptor, lines, nullptr, nullptr, &progress, failure, ParsePlan{callThreadCount()})) {
        return record(handle, failure);
    }
    const std::size_t total = rows * columns;
    // Values are numbered column after column with the time as column 0. With 1000 rows, column 2
    // is the half-open range from 2000 to 3000.
    const std::size_t first = static_cast<std::size_t>(column) * rows;
    const std::size_t last = first + rows;
    // A first walk over the same runs only adds up their bytes, so that the progress of the parse
    // has its exact total before it begins.
    if (!scanNeeded) {
        forEachColumnRun(lines, channels, rows, total, first, last, identity.size,
                         [&](std::int64_t begin, std::int64_t end, bool, LineStart) {
                             progress.total += static_cast<std::uint64_t>(end - begin);
                             return true;
                         });
    }
    const bool parsed = forEachColumnRun(
          lines, channels, rows, total, first, last, identity.size,
          [&](std::int64_t begin, std::int64_t end, bool atFileEnd, LineStart start) {
              return parseDataRange(data.descriptor, channels, rows, begin, end, atFileEnd, start, first, last,
                                    destination, failure, &progress);
          });
    if (!parsed) return record(handle, failure);
    // After a scan the total was an estimate. If the scan counted 100 bytes and the runs 30, then
    // 70 of the 200 are still open and are reported in one step, so the total is reached. This
    // last report can still cancel the call, although the column has been parsed by then.
    if (progress.done < progress.total && !progress.advance(progress.total - progress.done)) {
        return recordStatus(handle, RECREAD_E_CANCELLED);
    }
    return RECREAD_OK;
}

// Compares the data file as it is now with the one the line table was made from, without reading
// its lines. Each of the three outputs may be null when it is not wanted.
RECREAD_API int recread_text_file_state(recread_text* handle, recread_file_state* scanned, recread_file_state* now,
                                        int* changed) {
    if (int status = beginCall(handle); status != RECREAD_OK) return status;
    InputFile data;
    FileState identity;
    int status = RECREAD_OK;
    if (!openDataFile(handle, data, identity, status)) return status;
    const FileState& seen = handle->lines.file;
    auto state = [](const FileState& file) noexcept {
        return recread_file_state{file.size, file.modifiedNs, file.identity.device, file.identity.inode};
    };
    if (scanned != nullptr) *scanned = state(seen);
    if (now != nullptr) *now = state(identity);
    // A default FileState means that no table has recorded a file yet. There is nothing to compare
    // then, and changed is 0.
    if (changed != nullptr) *changed = seen == FileState{} || seen == identity ? 0 : 1;
    return RECREAD_OK;
}

RECREAD_API int recread_text_shortfall_get(recread_text* handle, const char* channel_list,
                                           recread_text_shortfall* shortfall) {
    if (int status = beginCall(handle); status != RECREAD_OK) return status;
    if (shortfall == nullptr) return recordStatus(handle, RECREAD_E_ARGUMENT);
    ChannelList channels;
    if (int status = splitList(handle, channel_list, channels); status != RECREAD_OK) return status;
    // Released before the file is opened: if a later step fails, the getters for single items
    // cannot answer from the result of an earlier channel list.
    handle->shortfall.release();
    InputFile data;
    FileState identity;
    int status = RECREAD_OK;
    if (!openDataFile(handle, data, identity, status)) return status;
    DataLineTable& lines = handle->lines;
    ReadFailure failure;
    // A table that still fits the file spares the scan, and the shortfall is then found from the
    // table and the header alone.
    if (!lines.complete || !(lines.file == identity)) {
        ReadProgress progress{handle->progress, handle->progressUser, 0, static_cast<std::uint64_t>(identity.size)};
        if (!scanDataFile(data.descriptor, lines, nullptr, nullptr, &progress, failure, ParsePlan{callThreadCount()})) {
            return record(handle, failure);
        }
    }
    const HeaderInfo& header = handle->header;
    // Kept in the handle because the caller's structure gets only the counts. The items are
    // fetched one by one through recread_text_short_line_get and recread_text_unknown_name_get,
    // with indexes below short_lines and unknown_names.
    TextShortfall& found = handle->shortfall;
    if (!findTextShortfall(lines, channels, header.channelCount, header.dataPoints, found, failure)) {
        return record(handle, failure);
    }
    *shortfall = recread_text_shortfall{};
    shortfall->channels = header.channelCount;
    shortfall->data_points = header.dataPoints;
    shortfall->lines = found.lines;
    shortfall->short_lines = static_cast<int64_t>(found.shortCount);
    shortfall->unknown_names = static_cast<int64_t>(found.unknownCount);
    shortfall->cells = found.cells;
    shortfall->zero_cells = found.zeroCells;
    return RECREAD_OK;
}

RECREAD_API int recread_text_short_line_get(const recread_text* handle, int64_t index, recread_text_short_line* line) {
    auto* text = const_cast<recread_text*>(handle);
    if (int status = beginCall(text); status != RECREAD_OK) return status;
    const TextShortfall& found = text->shortfall;
    if (line == nullptr || index < 0 || static_cast<uint64_t>(index) >= found.shortCount) {
        return recordStatus(text, RECREAD_E_ARGUMENT);
    }
    const ShortLine& item = found.shortLines[index];
    // The item holds an index into the line table, not a copy of the line. It stays valid because
    // the calls that replace the table release the shortfall first.
    const DataLineEntry& entry = text->lines.entries[item.entry];
    *line = recread_text_short_line{};
    line->line = entry.number;
    line->name = text->lines.nameOf(entry);
    line->name_length = entry.nameLength;
    line->values = item.values;
    line->column = item.column;
    return RECREAD_OK;
}

// Answers from the last recread_text_shortfall_get on this handle. A new scan, or a read that
// replaces the line table, discards that result, so it must be asked for again afterwards.
RECREAD_API int recread_text_unknown_name_get(const recread_text* handle, int64_t index, int64_t* column) {
    auto* text = const_cast<recread_text*>(handle);
    if (int status = beginCall(text); status != RECREAD_OK) return status;
    const TextShortfall& found = text->shortfall;
    if (column == nullptr || index < 0 || static_cast<uint64_t>(index) >= found.unknownCount) {
        return recordStatus(text, RECREAD_E_ARGUMENT);
    }
    *column = found.unknownColumns[index];
    return RECREAD_OK;
}

}  // extern "C"
