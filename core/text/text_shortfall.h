// What a text read's result does not tell, found from the lines of a scan
// of the data file (data_scan.h): the channel lines that hold fewer values
// than DataPoints, the listed names that no line has, and the cells left at
// zero when the file's values run out. A channel line is a named line with
// the nameless lines after it, whose values continue it.
#ifndef CORE_TEXT_TEXT_SHORTFALL_H
#define CORE_TEXT_TEXT_SHORTFALL_H

#include <cstddef>
#include <cstdint>

#include "channel_list.h"
#include "data_scan.h"
#include "core/read_failure.h"

struct ShortLine {
    std::size_t entry;    // the named line's index in the line table
    std::int64_t values;  // of the channel line, fewer than DataPoints
    std::int64_t column;  // 1-based: its place among the named lines, or the listed name's column
};

struct TextShortfall {
    std::int64_t lines = 0;      // named lines
    std::int64_t cells = 0;      // the cells after the time column that the data file is to fill
    std::int64_t zeroCells = 0;  // without a list: cells at the result's end no value fills; with one: -1
    ShortLine* shortLines = nullptr;
    std::size_t shortCount = 0;
    std::int64_t* unknownColumns = nullptr;  // 1-based columns of the list
    std::size_t unknownCount = 0;

    TextShortfall() = default;
    TextShortfall(const TextShortfall&) = delete;
    TextShortfall& operator=(const TextShortfall&) = delete;
    ~TextShortfall() { release(); }
    void release() noexcept;
};

// The shortfall of a read of list (no names: every channel in the file's
// order) from a header of channels x dataPoints, as the parser fills the
// result: without a list the values of line after line fill column after
// column; with one a line writes into the column of the first listed name
// that matches it (the letters A to Z in either case), the line of the most
// values counting. Short lines without a list: among the first channels
// named lines; with one: of each name's first listing. Unknown names: the
// first listing of each name no named line has, names that differ in case
// counted apart (as typed). False with failure set
// (RECREAD_E_NO_MEMORY, RECREAD_E_REFUSED) when its memory cannot be had.
bool findTextShortfall(const DataLineTable& lines, const ChannelList& list, std::int32_t channels,
                       std::int32_t dataPoints, TextShortfall& shortfall, ReadFailure& failure) noexcept;

#endif
