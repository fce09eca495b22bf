// The data file of a text recording: one line per channel, the channel's
// name followed by its values, each value ended by a blank.
#ifndef TXTREC_DATA_PARSER_H
#define TXTREC_DATA_PARSER_H

#include <cstddef>
#include <cstdio>

#include "channel_list.h"
#include "host_boundary/fatal_error.h"

// The longest name or value read in full: a longer token is cut there, the
// rest of it up to its separator is skipped, and it reads as its first
// tokenLimit bytes do (a value as the number they give, a name as those
// bytes for the lookup). Keeps the memory of one token bounded.
inline constexpr std::size_t tokenLimit = std::size_t{1} << 20;

// How a data file is parsed by several threads: a regular file of at least
// minimumFileBytes is read in windows of windowBytes new bytes, cut into
// pieces of whole lines of at least pieceBytes each; an unfinished line of
// at most carryBytes at a window's end is carried into the next window (a
// longer one is parsed on the calling thread). The read buffer holds
// windowBytes + carryBytes. With threads 1, or a smaller or irregular file,
// the file is read in blocks of 256 KiB on the calling thread.
struct ParsePlan {
    unsigned threads = 1;
    std::size_t minimumFileBytes = std::size_t{8} << 20;
    std::size_t windowBytes = std::size_t{64} << 20;  // at most 64 MiB
    std::size_t carryBytes = std::size_t{16} << 20;
    std::size_t pieceBytes = std::size_t{1} << 20;
};

// Parses the data file into values, a column-major buffer of rows x columns
// doubles whose column 0 is left alone. With names in channels, each line
// whose name is listed goes to the column of the first listed match (index
// k to column k + 1) and other lines are skipped; without names, values are
// stored one after another from column 1 on. Values that would land beyond
// the buffer are dropped. The result does not depend on the plan. False,
// with fatal recorded, when the file cannot be read or memory runs out
// (on any thread of the call).
bool parseDataFile(std::FILE* file, const ChannelList& channels, std::size_t rows, std::size_t columns, double* values,
                   const ParsePlan& plan, FatalError& fatal) noexcept;

#endif
