// A result matrix as CSV: a header line of column names, then one line per
// row, time in ms first, every value written so that it reads back exactly.
#ifndef TOOLS_CSV_OUTPUT_H
#define TOOLS_CSV_OUTPUT_H

#include <string>
#include <vector>

#include "checked_output.h"
#include "standalone/standalone_host.h"

// Writes matrix to out; channel columns take names in order (as UTF-8,
// control characters as \xHH, quoted where CSV needs it), the rest
// "channel_N". false once a write failed.
bool writeCsv(BlockWriter& out, const mxArray* matrix, const std::vector<std::string>& names);

// The header line, appended to buffer.
void appendCsvHeader(std::string& buffer, std::size_t columns, const std::vector<std::string>& names);
// rows lines of columns values, column c at data + c * stride; written to
// out as its buffer fills (not flushed). false once a write failed.
bool writeCsvRows(BlockWriter& out, const double* data, std::size_t rows, std::size_t columns, std::size_t stride);

// The header line's names: "time_ms", then one per channel column, unquoted.
std::vector<std::string> columnNames(std::size_t columns, const std::vector<std::string>& names);

#endif
