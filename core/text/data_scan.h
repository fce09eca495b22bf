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
    const char* nameOf(const DataLineEntry& entry) const noexcept { return names.data + entry.nameOffset; }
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
