// The data file of a text recording: one line per channel, the channel's
// name followed by its values, each value ended by a blank.
#ifndef TXTREC_DATA_PARSER_H
#define TXTREC_DATA_PARSER_H

#include <cstddef>
#include <cstdio>

#include "channel_list.h"

enum class ParseOutcome { parsed, unreadable, outOfMemory };

// Parses the data file into values, a column-major buffer of rows x columns
// doubles whose column 0 is left alone. With names in channels, each line
// whose name is listed goes to the column of the first listed match (index
// k to column k + 1) and other lines are skipped; without names, values are
// stored one after another from column 1 on. Values that would land beyond
// the buffer are dropped.
ParseOutcome parseDataFile(std::FILE* file, const ChannelList& channels, std::size_t rows, std::size_t columns,
                           double* values) noexcept;

#endif
