// The console lines of the binary reader's exports, made by recread from the
// reading core's info so that a read through the core shows on standard
// error exactly what readFile and readFileEx print for the same recording:
// "rate = R" once the header is read, "size: N" for each channel of the
// table (with a warning line after a truncated one), then for each channel
// read "scanrate=S", "channeloff: X" and an empty line.
#ifndef TOOLS_BINARY_CONSOLE_LINES_H
#define TOOLS_BINARY_CONSOLE_LINES_H

#include <cstdint>
#include <string>
#include <vector>

#include <recread.h>

std::string rateLine(std::int32_t baseRate);

// getFileInfo prints these alone; the reads print them after the rate line.
std::string sizeLines(const std::vector<recread_channel_info>& channels);

// The lines of the first complete channels read, then, with one more
// channel begun (its block could not be read), that channel's first two.
std::string channelReadLines(std::int32_t baseRate, const std::vector<recread_channel_info>& channels,
                             std::size_t complete, bool oneMoreBegun);

#endif
