// The files a read of a recording opens, and the outputs recread refuses to
// write because they would replace one of them.
#ifndef TOOLS_INPUT_FILES_H
#define TOOLS_INPUT_FILES_H

#include <string>
#include <vector>

// The recording, or the header and, when the header can be read, its data file.
std::vector<std::string> inputFilesOf(const std::string& path, bool textHeader);
// A message when output names one of the inputs (compared by device and
// inode, so links count) or something other than a regular file (a device,
// FIFO or folder is never replaced), else empty.
std::string refuseOutput(const std::string& output, const std::vector<std::string>& inputs);
// Both paths name one existing file.
bool sameFile(const std::string& a, const std::string& b);

#endif
