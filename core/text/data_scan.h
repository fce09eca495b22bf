// One pass over a text recording's data file that stores nothing of the
// result: which lines it has, with their names and the number of values
// the reader stores from each, and, when asked, what the reader reads other
// than it appears (values dropped before a line feed, values joined by
// tabs, tokens that are no whole number). The rules are those of the
// parser (data_parser.h): a value is a non-empty token ended by a blank or
// by the end of the file, a token ended by a line feed is dropped, carriage
// returns are not seen, a comma is a full stop, and a line that starts with
// a blank has no name and continues the previous line's channel.
#ifndef CORE_TEXT_DATA_SCAN_H
#define CORE_TEXT_DATA_SCAN_H

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

#include <recread.h>

#include "byte_buffer.h"
#include "core/read_failure.h"
#include "data_parser.h"
#include "read_progress.h"
#include "runtime/file_identity.h"

// A line that holds a name or values; lines with neither change nothing.
struct DataLineEntry {
    std::int64_t number;     // 1-based
    std::int64_t offset;     // of the line's first byte
    std::size_t nameOffset;  // into the table's names
    std::size_t nameLength;  // as the parser looks it up: carriage returns left out, commas as full stops, cut at tokenLimit
    std::int64_t values;
    bool named;              // false: the line starts with a blank
};

struct DataLineTable {
    DataLineEntry* entries = nullptr;
    std::size_t count = 0;
    std::size_t capacity = 0;
    ByteBuffer names;
    bool complete = false;  // the scan went to the end of the file
    FileState file;  // the file the table was made from, so that a changed file is scanned again

    DataLineTable() = default;
    DataLineTable(const DataLineTable&) = delete;
    DataLineTable& operator=(const DataLineTable&) = delete;
    ~DataLineTable() { release(); }
    void release() noexcept;
    // Exchanges the contents of the two tables.
    void swap(DataLineTable& other) noexcept;
    const char* nameOf(const DataLineEntry& entry) const noexcept { return names.data + entry.nameOffset; }
};

// The line table of a data file built from its bytes as another pass over
// them (the parser's, data_parser.h) has them in memory, so that a read
// leaves the lines that a scan would find without reading the file again.
// The bytes are given in file order: feed on the calling thread, or a
// stretch cut into pieces (each starting and ending just after a blank or a
// line feed, the first where the bytes before it ended) scanned by any
// threads with scanPiece and joined in order on the calling thread. The
// table is the one scanDataFile gives the same bytes, whatever the cutting.
class LineCollector {
public:
    // The table, emptied, is made for file (as it was when its bytes began to be read).
    LineCollector(DataLineTable& table, const FileState& file) noexcept;
    ~LineCollector();
    LineCollector(const LineCollector&) = delete;
    LineCollector& operator=(const LineCollector&) = delete;

    // False once memory for the lines ran out; the table is then empty and
    // the rest of what is given is ignored.
    bool usable() const noexcept;
    void feed(const char* begin, const char* end, std::int64_t offset) noexcept;
    // Room for count pieces of the next stretch; false (not usable) without it.
    bool preparePieces(std::size_t count) noexcept;
    // Piece index of the stretch: [begin, end) at offset of the file.
    void scanPiece(std::size_t index, const char* begin, const char* end, std::int64_t offset) noexcept;
    // The first count pieces, scanned, joined into the table.
    void joinPieces(std::size_t count) noexcept;
    // The end of the file at fileEnd: the table made complete.
    void finish(std::int64_t fileEnd) noexcept;

private:
    struct State;
    State* state_ = nullptr;
    DataLineTable& table_;
    FileState file_;
};

// Scans the open data file from its start into table (replacing what it
// held). With issues, every value is looked at and each issue reported in
// file order; a non-zero answer stops the scan, which then succeeds with
// the lines found so far and table.complete false. Without issues, a large
// regular file is scanned by several threads as plan says (data_parser.h),
// with the same table as one thread gives. progress (may be null) hears of
// the bytes scanned. False with failure set when the file cannot be read,
// memory runs out or progress asked to stop; table is empty then.
bool scanDataFile(int descriptor, DataLineTable& table, recread_issue_fn issues, void* user, ReadProgress* progress,
                  ReadFailure& failure, const ParsePlan& plan = ParsePlan{}) noexcept;

#endif
