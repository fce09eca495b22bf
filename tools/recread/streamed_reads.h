// A recording read through the reading core piece by piece into a result
// sink, never holding the whole result: a binary recording window of rows
// after window (every column of each), a text recording column after column.
// The pieces are bit for bit those of the whole read: the same time column
// (summed as the readers sum it), the same padding, the same cells.
#ifndef TOOLS_STREAMED_READS_H
#define TOOLS_STREAMED_READS_H

#include <cstdint>
#include <functional>
#include <string>

#include "recording_handles.h"
#include "recording_reads.h"
#include "result_sinks.h"

// Rows of a MAT-file chunk when the budget allows: 1 MiB of one column.
inline constexpr std::uint64_t chunkRowsWanted = 131072;

struct StreamHooks {
    // The binary reader's console lines, as for a read in memory; empty: none.
    std::function<void(const std::string& lines)> console;
    // Pieces written: done of total units (rows, or a text recording's
    // columns), and the output's bytes so far.
    std::function<void(std::uint64_t done, std::uint64_t total, std::uint64_t bytes)> written;
    // A text recording's scan of its data file, through the core's callback.
    recread_progress_fn scanProgress = nullptr;
    void* scanUser = nullptr;
};

struct StreamResult {
    bool ok = false;
    std::string failure;  // in recread's words
    int error = 0;        // the system's error behind failure (0: a reason of recread's own, or none known)
    std::int64_t rows = 0;
    std::int64_t columns = 0;
    std::uint64_t pieces = 0;  // windows or columns written
    const char* pieceName = "window";
    const char* piecesName = "windows";
};

// Rows per chunk, at most atMost, as even over rows as can be: a column's
// last chunk, padded to a whole one in the file, wastes fewer rows than there
// are chunks.
std::uint64_t balancedChunkRows(std::uint64_t rows, std::uint64_t atMost);

// The rows of window in the recording (a skip at or beyond the last row leaves none).
std::int64_t windowRowCount(const BinaryRecording& recording, const RowWindow& window);

// How a binary read is cut: rows per window and per chunk of the sink,
// within budget (the window's result and the core's working memory take at
// most half of it).
struct WindowPlan {
    std::uint64_t windowRows = 0;
    std::uint64_t chunkRows = 0;
};
WindowPlan planWindows(const BinaryRecording& recording, std::uint64_t rows, std::uint64_t budget, bool chunked);

// window as readBinary reads it (skip >= 0), into sink.
StreamResult streamBinary(BinaryRecording& recording, const RowWindow& window, std::uint64_t budget, ResultSink& sink,
                          const StreamHooks& hooks);
// Every channel, or those channelList names, column by column into sink; a
// column must fit in budget.
StreamResult streamText(TextRecording& recording, const char* channelList, std::uint64_t budget, ResultSink& sink,
                        const StreamHooks& hooks);

#endif
