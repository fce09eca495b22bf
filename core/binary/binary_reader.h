// The binary recording reader as its two users call it: the C contract
// (core/binary_api.cpp) and libbinrec's exports (binrec/exports.cpp).
// Nothing here calls the host or prints; every failure is a ReadFailure.
//
// Two ways to read rows first .. first + rows - 1:
//   - the whole window at once, as the exports need it: every channel's
//     samples are read into one block of compact memory while the file is
//     open (readCompactWindow), and the columns are written from them once
//     the file is closed and the destination exists (writeCompactWindow);
//   - any list of columns straight into the caller's memory, in pieces
//     that each read only the samples they write (readWindowColumns), with
//     a progress callback between pieces.
// Both give the same cells, bit for bit, with any number of worker threads.
#ifndef CORE_BINARY_BINARY_READER_H
#define CORE_BINARY_BINARY_READER_H

#include <cstddef>
#include <cstdint>

#include "channel_expansion.h"
#include "core/read_failure.h"
#include "recording_input.h"
#include "recording_layout.h"

// An open recording: its file and its layout.
class BinaryRecording {
public:
    // Opens path and reads its header and channel table. After a failure
    // the file is closed; the layout keeps what was read (the base rate once
    // the header was read: RecordingLayout::baseRate > 0).
    ReadFailure open(const char* path) noexcept;
    // The same for an open descriptor (recording_input.h).
    ReadFailure openDescriptor(int descriptor, bool closeDescriptor) noexcept;
    // Closes the file; the layout stays.
    void close() noexcept { input_.close(); }

    bool isOpen() const noexcept { return input_.isOpen(); }
    const RecordingLayout& layout() const noexcept { return layout_; }
    // The layout for a file of fileSize bytes with the same header and table
    // (resizeRecordingLayout), for a handle that stands for the file as it was.
    void assumeFileSize(std::int64_t fileSize) noexcept { resizeRecordingLayout(layout_, fileSize); }
    const RecordingInput& input() const noexcept { return input_; }

private:
    ReadFailure readLayout(ReadFailure opened) noexcept;

    RecordingInput input_;
    RecordingLayout layout_;
};

// The time column's step in milliseconds.
inline double binaryTimeStep(std::int32_t baseRate) noexcept { return 1000.0 / baseRate; }
// t after additions more additions of step: the times of the rows that follow.
double advanceTime(double t, double step, std::int64_t additions) noexcept;
// out[r] = t, then t = t + step, for rows rows; returns the t after the last.
// By repeated addition, not row x step: late rows differ in the last bits.
double fillTime(double t, double step, std::int64_t rows, double* out) noexcept;

// ---- The whole window, for the exports ----

// Every channel's samples for rows first .. first + rows - 1, as read.
struct CompactWindow {
    std::int64_t first = 0;
    std::int64_t rows = 0;
    CompactChannel channels[maxChannels];
};

// Where each channel's samples go in one block of compact memory: channel i
// at offsets[i] .. offsets[i + 1] - 1, in whole pages of pageBytes for a
// channel of 16 pages or more (so that each can be given back alone).
// Returns the block's size, offsets[channelCount].
std::size_t planCompactBlock(const RecordingLayout& layout, std::int64_t first, std::int64_t rows,
                             std::size_t pageBytes, std::size_t* offsets) noexcept;

// Reads the samples planned by planCompactBlock into block and describes
// them in window. RECREAD_E_BLOCK_UNREADABLE (channel, errno when a read
// failed) names the first channel in table order whose samples cannot be
// read. Uses worker threads for large reads.
ReadFailure readCompactWindow(const BinaryRecording& recording, std::int64_t first, std::int64_t rows,
                              unsigned char* block, const std::size_t* offsets, CompactWindow& window) noexcept;

// Compact memory whose pages go back to the kernel once a channel's column
// is written (block as mapped, offsets as planned).
struct CompactRelease {
    unsigned char* block;
    std::size_t mappedBytes;
    const std::size_t* offsets;
};

// Writes the window's rows x (channelCount + 1) cells column-major into
// destination: the time column from first x step, then each channel.
// Uses worker threads for large windows. release may be null.
void writeCompactWindow(const CompactWindow& window, std::int32_t channelCount, double step, double* destination,
                        const CompactRelease* release) noexcept;

// ---- Any columns, for the C contract ----

typedef int (*ReadProgress)(void* user, std::uint64_t done, std::uint64_t total);

struct WindowColumns {
    std::int64_t first = 0;  // 0 <= first, first + rows <= layout.rows
    std::int64_t rows = 0;
    const std::int32_t* columns = nullptr;  // columnCount entries: 0 the time column, c >= 1 channel c - 1
    std::int32_t columnCount = 0;
    double* destination = nullptr;  // the k-th column listed at destination + k * stride
    std::size_t stride = 0;         // >= rows
    double timeStart = 0.0;         // the time of row first
    ReadProgress progress = nullptr;
    void* user = nullptr;
};

// Writes the listed columns of the window. The samples of each piece of
// 65536 rows of a column are read just before it is written, into memory
// of a few hundred KiB per thread. progress (when given) is called on the
// calling thread after each batch of pieces (about 8 Mi cells), done out of
// total units (bytes read plus cells written); non-zero ends the read with
// RECREAD_E_CANCELLED. Without progress the window is one batch, so that
// no thread waits for the others before the end; a failure is named as by
// batches all the same.
// Failures: RECREAD_E_BLOCK_UNREADABLE (the first listed channel whose
// samples cannot be read), RECREAD_E_NO_MEMORY / RECREAD_E_REFUSED (what:
// "the samples of a window"). When the time column is listed, *timeAfter
// (when given) is the time after the window's last row and *timeWritten is
// set; else *timeWritten is cleared.
ReadFailure readWindowColumns(const BinaryRecording& recording, const WindowColumns& request, double* timeAfter,
                              bool* timeWritten) noexcept;

#endif
