// The contract's binary recordings: handles over the binary reader
// (core/binary/binary_reader.h).
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "core/binary/binary_reader.h"
#include <recread.h>
#include "runtime/reader_memory.h"
#include "runtime/file_identity.h"

// One block of memory holds this struct and, right behind it, the copy of the path. openStatus
// decides which calls work at all, while error tells of the latest recorded outcome: a failed read
// leaves openStatus alone. Since error is mutable, calls that take a const handle write to it too.
struct recread_binary {
    BinaryRecording recording;
    int openStatus = RECREAD_OK;
    const char* path = nullptr;  // as opened, in the handle's own memory; null for a descriptor
    recread_progress_fn progress = nullptr;
    void* user = nullptr;
    // The time of row timeRow as the full read sums it, where the last
    // RECREAD_TIME_RECORDING read ended, so that the next one continues there.
    bool timeKnown = false;
    std::int64_t timeRow = 0;
    double timeValue = 0.0;
    // The file as it was opened (or as recread_binary_expect says it was).
    recread_file_state opened{};
    // The last failure (RECREAD_OK after a call that succeeded).
    mutable recread_error error{};
};

namespace {

// Why the last handle this thread asked for could not be had: what
// recread_binary_error(NULL) tells.
thread_local recread_error handleFailure{RECREAD_E_ARGUMENT, 0, RECREAD_FILE_NONE, 0, 0, nullptr, nullptr, nullptr};

// Stores the outcome where recread_binary_error finds it and hands back the status, so a caller
// can do both in one return statement. openStatus stays untouched.
int record(const recread_binary* handle, const ReadFailure& failure) noexcept {
    handle->error = recread_error{failure.status, failure.systemError, failure.file, failure.channel, failure.value,
                                  failure.file != RECREAD_FILE_NONE ? handle->path : nullptr, failure.key,
                                  failure.what};
    return failure.status;
}

int succeed(const recread_binary* handle) noexcept { return record(handle, ReadFailure{}); }

int argumentFailure(const recread_binary* handle, long long value) noexcept {
    ReadFailure failure;
    failure.status = RECREAD_E_ARGUMENT;
    failure.value = value;
    return record(handle, failure);
}

// A new handle with room for path's copy; null (and the reason kept for
// recread_binary_error(NULL)) when the memory cannot be had.
recread_binary* newHandle(const char* path, int* status) noexcept {
    // The extra byte is for the terminator: a path of 5 characters needs 6. Without a path nothing
    // is added and handle->path stays null.
    const std::size_t pathBytes = path != nullptr ? std::strlen(path) + 1 : 0;
    const std::size_t bytes = sizeof(recread_binary) + pathBytes;
    bool refused = false;
    void* memory = obtainMemoryBlock(nullptr, bytes, &refused);
    if (memory == nullptr) {
        const ReadFailure failure = memoryFailure(refused, bytes, "the handle");
        handleFailure = recread_error{failure.status, 0, RECREAD_FILE_NONE, 0, failure.value, nullptr, nullptr,
                                      failure.what};
        *status = failure.status;
        return nullptr;
    }
    auto* handle = new (memory) recread_binary;
    if (path != nullptr) {
        char* copy = static_cast<char*>(memory) + sizeof(recread_binary);
        std::memcpy(copy, path, pathBytes);
        handle->path = copy;
    }
    return handle;
}

// The state of the file the handle reads, now; false (errno set) when it cannot be told.
bool stateNow(const recread_binary* handle, recread_file_state& state) noexcept {
    FileState file;
    if (!openFileState(handle->recording.input().descriptor(), file)) return false;
    state.size = file.size;
    state.modified_ns = file.modifiedNs;
    state.device = file.identity.device;
    state.inode = file.identity.inode;
    return true;
}

// Last step of both ways to open. It fixes openStatus, notes the file's state for later
// comparisons and gives out the handle even after a failure, so that the error can be asked for;
// such a handle has to be closed as well.
int opened(recread_binary* handle, ReadFailure failure, recread_binary** out) noexcept {
    if (!failure.failed() && !stateNow(handle, handle->opened)) {
        failure = ReadFailure{};
        failure.status = RECREAD_E_READ;
        // Taken before the close below, which may overwrite errno.
        failure.systemError = errno;
        failure.file = RECREAD_FILE_RECORDING;
        handle->recording.close();
    }
    handle->openStatus = failure.status;
    *out = handle;
    return record(handle, failure);
}

// A block that ended early because the file is shorter now than the handle
// takes it to be: RECREAD_E_CHANGED with the size now; other failures as they are.
ReadFailure changedFile(const recread_binary* handle, ReadFailure failure) noexcept {
    recread_file_state now{};
    // The state is asked for only when a block ended early without a system error. With 10000
    // bytes in the layout and 8000 in the file now, the failure becomes RECREAD_E_CHANGED with
    // value 8000; at 10000 or more it stays as it is.
    if (failure.status != RECREAD_E_BLOCK_UNREADABLE || failure.systemError != 0 || !stateNow(handle, now) ||
        now.size >= handle->recording.layout().fileSize) {
        return failure;
    }
    failure.status = RECREAD_E_CHANGED;
    failure.value = now.size;
    return failure;
}

}  // namespace

extern "C" {

RECREAD_API int recread_binary_open(const char* path, recread_binary** handle) {
    if (handle == nullptr) return RECREAD_E_ARGUMENT;
    int status = RECREAD_OK;
    recread_binary* created = newHandle(path, &status);
    *handle = created;
    if (created == nullptr) return status;
    return opened(created, created->recording.open(path), handle);
}

// With close_fd set, fd is taken over from the moment of the call, even when the call fails. Until
// the recording has been given the descriptor, the early returns have to close it here, or it
// would leak.
RECREAD_API int recread_binary_open_fd(int fd, int close_fd, recread_binary** handle) {
    if (handle == nullptr) {
        if (close_fd != 0 && fd >= 0) ::close(fd);
        return RECREAD_E_ARGUMENT;
    }
    int status = RECREAD_OK;
    recread_binary* created = newHandle(nullptr, &status);
    *handle = created;
    if (created == nullptr) {
        if (close_fd != 0 && fd >= 0) ::close(fd);
        return status;
    }
    return opened(created, created->recording.openDescriptor(fd, close_fd != 0), handle);
}

RECREAD_API void recread_binary_close(recread_binary* handle) {
    if (handle == nullptr) return;
    // The handle was built in place in a block from obtainMemoryBlock, so the destructor is run by
    // hand and the block released afterwards; delete does not fit here. The path copy goes with
    // the block, and pointers got from recread_binary_error for this handle end here.
    handle->~recread_binary();
    releaseMemoryBlock(handle);
}

// The pointer leads into the handle, so the next call that records an outcome changes what it
// shows. A caller that needs the details later has to copy them.
RECREAD_API const recread_error* recread_binary_error(const recread_binary* handle) {
    return handle != nullptr ? &handle->error : &handleFailure;
}

RECREAD_API int recread_binary_info_get(const recread_binary* handle, recread_binary_info* info) {
    if (handle == nullptr) return RECREAD_E_ARGUMENT;
    const int openStatus = handle->openStatus;
    // The header was read when only the channel table failed: its fields are still known.
    const bool headerRead = openStatus == RECREAD_E_TABLE_TRUNCATED || openStatus == RECREAD_E_WIDTH_CODE ||
                            openStatus == RECREAD_E_SCAN_DIVIDER;
    // RECREAD_E_READ is not among the statuses above: it can come from reading the header or from
    // later steps, so it does not prove that the header fields are known.
    if (openStatus != RECREAD_OK && !headerRead) return openStatus;
    if (info == nullptr) return openStatus != RECREAD_OK ? openStatus : argumentFailure(handle, 0);
    const RecordingLayout& layout = handle->recording.layout();
    // Rows and truncated stay 0 here, because counts are derived only after the whole table has
    // passed. The open failure stays in the handle's error, as nothing is recorded on this path.
    if (headerRead) {
        *info = recread_binary_info{};
        info->base_rate = layout.baseRate;
        info->rate_divisor = layout.rateDivisor;
        info->channels = layout.channelCount;
        info->file_size = layout.fileSize;
        return openStatus;
    }
    info->base_rate = layout.baseRate;
    info->rate_divisor = layout.rateDivisor;
    info->channels = layout.channelCount;
    info->truncated = layout.truncatedChannels;
    info->rows = layout.rows;
    info->file_size = layout.fileSize;
    return succeed(handle);
}

RECREAD_API int recread_binary_channel(const recread_binary* handle, int32_t index, recread_channel_info* info) {
    if (handle == nullptr) return RECREAD_E_ARGUMENT;
    if (handle->openStatus != RECREAD_OK) return handle->openStatus;
    const RecordingLayout& layout = handle->recording.layout();
    // index counts from 0, unlike the column numbers of recread_binary_read, where 0 is the time
    // and the first channel is column 1.
    if (info == nullptr || index < 0 || index >= layout.channelCount) return argumentFailure(handle, index);
    const ChannelDescriptor& channel = layout.channels[index];
    info->width = channel.sampleWidth;
    info->width_code = channel.widthCode;
    info->divider_a = channel.dividerA;
    info->divider_b = channel.dividerB;
    info->scan_divider = channel.scanDivider;
    info->truncated = channel.sampleCount < channel.declaredSamples ? 1 : 0;
    // An accepted table has no zero divider, so this cannot divide by zero. A base rate of 25600
    // with dividers 2 and 5 gives 2560 samples per second.
    info->rate = static_cast<double>(layout.baseRate) / channel.scanDivider;
    info->samples = channel.sampleCount;
    info->declared_samples = channel.declaredSamples;
    info->data_offset = channel.dataOffset;
    info->data_length = channel.dataLength;
    info->data_position = channel.dataPosition;
    return succeed(handle);
}

// Each output may be null, and on failure none of them is written. changed looks at size and
// modification time only, and after a successful recread_binary_expect the comparison is with the
// state given there.
RECREAD_API int recread_binary_file_state(const recread_binary* handle, recread_file_state* opened,
                                          recread_file_state* now, int* changed) {
    if (handle == nullptr) return RECREAD_E_ARGUMENT;
    if (handle->openStatus != RECREAD_OK) return handle->openStatus;
    recread_file_state current{};
    if (!stateNow(handle, current)) {
        ReadFailure failure;
        failure.status = RECREAD_E_READ;
        failure.systemError = errno;
        failure.file = RECREAD_FILE_RECORDING;
        return record(handle, failure);
    }
    if (opened != nullptr) *opened = handle->opened;
    if (now != nullptr) *now = current;
    if (changed != nullptr) {
        *changed = current.size != handle->opened.size || current.modified_ns != handle->opened.modified_ns ? 1 : 0;
    }
    return succeed(handle);
}

RECREAD_API int recread_binary_expect(recread_binary* handle, const recread_file_state* expected) {
    if (handle == nullptr) return RECREAD_E_ARGUMENT;
    if (handle->openStatus != RECREAD_OK) return handle->openStatus;
    if (expected == nullptr || expected->size < 0) return argumentFailure(handle, 0);
    // Another inode means another file, so the handle keeps its state and figures. The device is
    // not compared.
    if (expected->inode != handle->opened.inode) {
        ReadFailure failure;
        failure.status = RECREAD_E_CHANGED;
        failure.file = RECREAD_FILE_RECORDING;
        failure.value = handle->opened.size;
        return record(handle, failure);
    }
    // A new size replaces the one the layout was worked out for. The saved time is dropped with
    // it, so the next RECREAD_TIME_RECORDING read sums from row 0 again.
    if (expected->size != handle->recording.layout().fileSize) {
        handle->recording.assumeFileSize(expected->size);
        handle->timeKnown = false;
    }
    handle->opened = *expected;
    return succeed(handle);
}

RECREAD_API void recread_binary_set_progress(recread_binary* handle, recread_progress_fn fn, void* user) {
    if (handle == nullptr) return;
    handle->progress = fn;
    // Without a callback the user pointer is dropped too, so that no unused pointer of the
    // caller's is kept.
    handle->user = fn != nullptr ? user : nullptr;
}

RECREAD_API int recread_binary_read(recread_binary* handle, int64_t first, int64_t count, const int32_t* columns,
                                    int32_t column_count, double* destination, size_t stride, int time,
                                    int64_t* rows_read) {
    if (rows_read != nullptr) *rows_read = 0;
    if (handle == nullptr) return RECREAD_E_ARGUMENT;
    if (handle->openStatus != RECREAD_OK) return handle->openStatus;
    const RecordingLayout& layout = handle->recording.layout();
    if (first < 0) return argumentFailure(handle, first);
    if (count < 0) return argumentFailure(handle, count);
    if (time != RECREAD_TIME_WINDOW && time != RECREAD_TIME_RECORDING) return argumentFailure(handle, time);

    std::int32_t allColumns[maxChannels + 1];
    // A null list stands for the time and every channel in order, whatever column_count says.
    if (columns == nullptr) {
        for (std::int32_t c = 0; c <= layout.channelCount; ++c) allColumns[c] = c;
        columns = allColumns;
        column_count = layout.channelCount + 1;
    }
    if (column_count < 0) return argumentFailure(handle, column_count);
    bool timeListed = false;
    for (std::int32_t k = 0; k < column_count; ++k) {
        if (columns[k] < 0 || columns[k] > layout.channelCount) return argumentFailure(handle, columns[k]);
        timeListed = timeListed || columns[k] == 0;
    }
    // Cut at the last row, as a slice is.
    const std::int64_t rows = first >= layout.rows ? 0 : (count < layout.rows - first ? count : layout.rows - first);
    // The cut subtracts because first + count could overflow: with 1000 rows, first 900 and count
    // 500 leave 100. destination and stride are checked against the cut number, so a window past
    // the end succeeds even with a null destination.
    if (rows > 0 && column_count > 0) {
        if (destination == nullptr) return argumentFailure(handle, 0);
        if (stride < static_cast<std::size_t>(rows)) return argumentFailure(handle, static_cast<long long>(stride));
    }

    const double step = binaryTimeStep(layout.baseRate);
    WindowColumns request;
    request.first = first;
    request.rows = rows;
    request.columns = columns;
    request.columnCount = column_count;
    request.destination = destination;
    request.stride = stride;
    request.progress = handle->progress;
    request.user = handle->user;
    if (timeListed && rows > 0) {
        if (time == RECREAD_TIME_WINDOW) {
            // One multiplication, independent of earlier reads; the other mode adds step by step,
            // which can round differently.
            request.timeStart = static_cast<double>(first) * step;
        } else if (handle->timeKnown && handle->timeRow <= first) {
            // Going on from the saved row spares the sum from row 0: with timeRow 1000 and first
            // 1500, 500 steps are added. A window that starts before timeRow cannot use it and
            // sums afresh.
            request.timeStart = advanceTime(handle->timeValue, step, first - handle->timeRow);
        } else {
            request.timeStart = advanceTime(0.0, step, first);
        }
    }
    double timeAfter = 0.0;
    bool timeWritten = false;
    const ReadFailure failure = readWindowColumns(handle->recording, request, &timeAfter, &timeWritten);
    if (time == RECREAD_TIME_RECORDING && timeListed && rows > 0) {
        // Where the next window may continue the sum: after this one, or at its start when it failed.
        handle->timeKnown = true;
        // If rows 1000 to 1499 were asked for and the time was written, the sum goes on from row
        // 1500, even when the read failed otherwise. If it was not written, row 1000 and its start
        // time are kept.
        handle->timeRow = timeWritten ? first + rows : first;
        handle->timeValue = timeWritten ? timeAfter : request.timeStart;
    }
    if (failure.failed()) return record(handle, changedFile(handle, failure));
    if (rows_read != nullptr) *rows_read = rows;
    return succeed(handle);
}

}  // extern "C"
