// One recording read through the reading core into a host matrix, which
// recread, as a host, makes with the stand-in's mxCreateDoubleMatrix; and
// that matrix saved with the stand-in's MAT-file writer. Used by read, text
// and the workers of convert.
#ifndef TOOLS_RECORDING_READS_H
#define TOOLS_RECORDING_READS_H

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <recread.h>

#include "recording_handles.h"
#include "standalone/standalone_host.h"

struct MatrixRelease {
    void operator()(mxArray* matrix) const { mxDestroyArray(matrix); }
};
using HostMatrix = std::unique_ptr<mxArray, MatrixRelease>;

// What a read reports while it runs.
struct ReadHooks {
    // The binary reader's console lines, made from the core's info; empty: none are made.
    std::function<void(const std::string& lines)> console;
    recread_progress_fn progress = nullptr;
    void* progressUser = nullptr;
};

struct ReadResult {
    HostMatrix matrix;    // the result, or null
    std::string failure;  // why there is none, in recread's words
};

// Rows skip onwards, at most count of them (count <= 0: up to the last row),
// as readFileEx gives them; the full read, as readFile gives it, is skip 0
// and count 0. A negative skip is refused.
struct RowWindow {
    std::int32_t skip = 0;
    std::int32_t count = 0;
};

ReadResult readBinary(BinaryRecording& recording, const RowWindow& window, const ReadHooks& hooks);
// Every channel, or those channelList (nullptr: none) names, in its order.
ReadResult readText(TextRecording& recording, const char* channelList, const ReadHooks& hooks);

// Saves matrix as the variable "data" in a MAT-file; empty when saved, else
// why not (the MAT-file writer has printed its cause on the console).
std::string saveMatrix(const mxArray* matrix, const std::string& path);

#endif
