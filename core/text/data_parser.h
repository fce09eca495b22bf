// The data file of a text recording: one line per channel, the channel's
// name followed by its values, each value ended by a blank.
#ifndef CORE_TEXT_DATA_PARSER_H
#define CORE_TEXT_DATA_PARSER_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "channel_list.h"
#include "core/read_failure.h"
#include "read_progress.h"

class LineCollector;

// The longest name or value read in full: a longer token is cut there, the
// rest of it up to its separator is skipped, and it reads as its first
// tokenLimit bytes do (a value as the number they give, a name as those
// bytes for the lookup). Keeps the memory of one token bounded.
inline constexpr std::size_t tokenLimit = std::size_t{1} << 20;

// How a data file is parsed by several threads: a regular file of at least
// minimumFileBytes is read in windows of windowBytes new bytes (at most 8 MiB
// per thread: a smaller window for a few threads), cut into
// pieces of at least pieceBytes each, every piece ending just after a blank
// or a line feed; an unfinished token of at most carryBytes at a window's
// end is carried into the next window (a longer one is collected on the
// calling thread). The read buffer holds windowBytes + carryBytes. With
// threads 1, or a smaller or irregular file, the file is read in blocks of
// 256 KiB on the calling thread. The scan (data_scan.h) follows the same
// plan in chunks of windowBytes / (4 x threads), at most 256 KiB each.
struct ParsePlan {
    unsigned threads = 1;
    std::size_t minimumFileBytes = std::size_t{8} << 20;
    std::size_t windowBytes = std::size_t{64} << 20;  // at most 64 MiB
    std::size_t carryBytes = std::size_t{16} << 20;
    std::size_t pieceBytes = std::size_t{1} << 20;
};

// Parses the data file (an open descriptor, read from its start whatever
// its offset) into values, a column-major buffer of rows x columns doubles
// whose column 0 is left alone. With names in channels, each line whose
// name is listed goes to the column of the first listed match (index k to
// column k + 1) and other lines are skipped; without names, values are
// stored one after another from column 1 on. Values that would land beyond
// the buffer are dropped. The result does not depend on the plan. progress
// (may be null) hears of the bytes parsed after each block or window. False,
// with failure set, when the file cannot be read (RECREAD_E_READ, role
// RECREAD_FILE_DATA), memory runs out (on any thread of the call), or
// progress asked to stop (RECREAD_E_CANCELLED). lines (may be null) is
// given every byte parsed, in file order, while it is in memory, and
// finished at the file's end; it does not change the result.
bool parseDataFile(int descriptor, const ChannelList& channels, std::size_t rows, std::size_t columns, double* values,
                   const ParsePlan& plan, ReadFailure& failure, ReadProgress* progress = nullptr,
                   LineCollector* lines = nullptr) noexcept;

// The same for a stream that has not been read from.
inline bool parseDataFile(std::FILE* file, const ChannelList& channels, std::size_t rows, std::size_t columns,
                          double* values, const ParsePlan& plan, ReadFailure& failure,
                          ReadProgress* progress = nullptr) noexcept {
    return parseDataFile(fileno(file), channels, rows, columns, values, plan, failure, progress);
}

// Where the parser stands at the start of a line: whether the line's values
// are skipped, and the position in the result its first value goes to.
struct LineStart {
    bool skip = false;
    std::size_t write = 0;
};

// Parses the bytes begin .. end - 1 of the data file, which start at the
// start of a line, from the state start, on the calling thread, as
// parseDataFile would parse them with that state in a result of rows rows
// and positions up to total; only positions first .. total - 1 are stored,
// position p at values[p - first]. atFileEnd: end is the end of the file,
// whose last token a missing line feed does not drop. False with failure
// set as for parseDataFile.
bool parseDataRange(int descriptor, const ChannelList& channels, std::size_t rows, std::int64_t begin,
                    std::int64_t end, bool atFileEnd, LineStart start, std::size_t first, std::size_t total,
                    double* values, ReadFailure& failure, ReadProgress* progress = nullptr) noexcept;

#endif
