// Which lines of a text recording's data file write into one column of the
// result, found from the scan's line table (data_scan.h) without reading the
// file: the parser's state (data_parser.h) is followed from line to line.
// With a channel list, a named line moves to the column of its name's first
// match (position (k + 1) x rows) or, unlisted, is skipped; a line without a
// name goes on from where the previous one stopped; without a list, values
// run on across lines. A line's values may run past its column's end into
// the next one; none are stored at or past total.
#ifndef CORE_TEXT_COLUMN_LINES_H
#define CORE_TEXT_COLUMN_LINES_H

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "channel_list.h"
#include "data_parser.h"
#include "data_scan.h"

// Visits, in file order, each run of consecutive lines of table that store
// at least one value in positions columnBegin .. columnEnd - 1 of a result of
// rows rows and total positions: visit(begin, end, atFileEnd, start) with
// the run's bytes begin .. end - 1 (up to the next line of the table, or to
// fileSize), and the parser's state at the run's start. A visit that
// returns false ends the walk, which then returns false.
template <class Visit>
bool forEachColumnRun(const DataLineTable& table, const ChannelList& channels, std::size_t rows, std::size_t total,
                      std::size_t columnBegin, std::size_t columnEnd, std::int64_t fileSize, Visit&& visit) {
    const bool selecting = channels.count > 0;
    LineStart state{false, rows};
    bool inRun = false;
    LineStart runStart;
    std::int64_t runBegin = 0;
    for (std::size_t i = 0; i < table.count; ++i) {
        const DataLineEntry& line = table.entries[i];
        const LineStart before = state;
        if (selecting && line.named) {
            std::ptrdiff_t index = findChannel(channels, table.nameOf(line), line.nameLength);
            if (index < 0) {
                state.skip = true;
            } else {
                state.skip = false;
                state.write = (static_cast<std::size_t>(index) + 1) * rows;
            }
        }
        bool writes = false;
        if (!state.skip && line.values > 0 && state.write < total) {
            const std::size_t end = state.write + std::min(static_cast<std::size_t>(line.values), total - state.write);
            writes = state.write < columnEnd && end > columnBegin;
            state.write = end;
        }
        if (writes && !inRun) {
            inRun = true;
            runStart = before;
            runBegin = line.offset;
        } else if (!writes && inRun) {
            inRun = false;
            if (!visit(runBegin, line.offset, false, runStart)) return false;
        }
    }
    if (inRun && !visit(runBegin, fileSize, true, runStart)) return false;
    return true;
}

#endif
