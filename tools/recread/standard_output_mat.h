// A MAT-file written to standard output (recread read/text -o -). The
// MAT-file writer checks what it writes by reading it back, which a pipe
// cannot give, so the file is saved and checked in a private folder of the
// temporary folder ($TMPDIR, else /tmp) and then copied to standard output;
// its name is removed before the copy starts (on Windows: when the copy
// ends, by the system), so nothing is left behind however recread ends.
// The copy must take the whole saved file, and where standard output is a
// regular file it is read back against what was copied
// (standard_output_check.h). A terminal is refused: a MAT-file is binary.
#ifndef TOOLS_STANDARD_OUTPUT_MAT_H
#define TOOLS_STANDARD_OUTPUT_MAT_H

#include <string>

#include "scratch_files.h"
#include "standalone/standalone_host.h"

// "-": the output is standard output.
bool namesStandardOutput(const std::string& path);
// Why a MAT-file cannot go to standard output (a terminal), or empty.
std::string refuseMatToStandardOutput();
// Saves matrix as "data" and copies the MAT-file to standard output; empty
// when done, else why not. A failed write of standard output ends recread
// as any other does (checked_output.h).
std::string saveMatrixToStandardOutput(const mxArray* matrix);

// The last step of that, for a MAT-file written otherwise (streamed) at path
// in a private folder (makePrivateFolder, scratch_files.h): once saved
// (failure empty), copied to standard output, its name and the folder
// removed however recread ends. Empty when done, else why not.
std::string sendToStandardOutput(const std::string& path, const std::string& folder, std::string failure);

#endif
