// The readers as recread uses them: loaded by name at run time, exactly as
// the numerical host loads them, each export run as one host call through the
// stand-in, with the readers' console lines passed through a filter.
#ifndef TOOLS_READER_CALLS_H
#define TOOLS_READER_CALLS_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#define RECREAD_LOAD_BY_NAME
#include "binrec/binrec.h"
#include "standalone/standalone_host.h"
#include "txtrec/txtrec.h"

struct Readers {
    BinrecGetFileInfo* getFileInfo = nullptr;
    BinrecReadFile* readBinary = nullptr;
    BinrecReadFileEx* readBinaryWindow = nullptr;
    TxtrecReadFile* readText = nullptr;
};

// Loads both readers from recread's own folder, else from the library search
// path; a reader that cannot be loaded ends recread with status 1.
const Readers& readers();

// The readers' console lines: shown on standard error in the terminal's
// encoding unless quiet (the MAT-file writer's lines, which give the cause
// of a failed save, are always shown), and each complete line handed to the
// observer.
void routeConsole(bool quiet, std::function<void(const std::string& line)> observer = {});
// Writes text to standard error around whatever the observer draws there.
void setConsoleDrawHooks(std::function<void()> beforeLine, std::function<void()> afterLine);

struct CallResult {
    mxArray* matrix = nullptr;
    bool failed = false;
    std::string message;  // the reader's fatal message, bytes as raised
};

CallResult callReader(const std::function<mxArray*()>& call);

// For a text reader's fatal message about a file it could not open, the
// line naming that file and the system's reason ("cannot open PATH: REASON");
// empty for other messages.
std::string textFailureCause(const std::string& message, const std::string& headerPath);
// Why a binary recording could not be opened: "cannot open PATH[: REASON]".
std::string binaryOpenFailure(const std::string& path);

// Every file a read of this recording opens: the recording, or the header and
// its data file.
std::vector<std::string> inputFilesOf(const std::string& path, bool textHeader);
// A message when output names one of the inputs (compared by device and
// inode, so links count) or something other than a regular file (a device,
// FIFO or folder is never replaced), else empty.
std::string refuseOutput(const std::string& output, const std::vector<std::string>& inputs);
// Both paths name one file (device and inode).
bool sameFile(const std::string& a, const std::string& b);

#endif
