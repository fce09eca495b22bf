// How the text reading code reports what went wrong: a ReadFailure
// (core/read_failure.h) with its detail. The names of the header's
// required keys and of what the reader's own memory is for are fixed texts,
// so that every host can show them or build its own message from them.
#ifndef CORE_TEXT_TEXT_FAILURES_H
#define CORE_TEXT_TEXT_FAILURES_H

#include <cstddef>

#include "core/read_failure.h"
#include "runtime/reader_memory.h"

namespace text_keys {

inline constexpr char dataFile[] = "DataFile";
inline constexpr char samplingInterval[] = "SamplingInterval";
inline constexpr char dataPoints[] = "DataPoints";
inline constexpr char numberOfChannels[] = "NumberOfChannels";

}  // namespace text_keys

// What a buffer of the reader's own is for.
namespace text_memory {

inline constexpr char headerBlock[] = "the header's read block";
inline constexpr char dataFileName[] = "the data file's name";
inline constexpr char dataPath[] = "the data file's path";
inline constexpr char channelList[] = "the channel list";
inline constexpr char dataBlock[] = "the data file's read block";
inline constexpr char parseWindows[] = "the data file's parsing windows";
inline constexpr char tokenBuffer[] = "a name or value of the data file";
inline constexpr char lineTable[] = "the data file's line table";
inline constexpr char handle[] = "the recording's handle";
inline constexpr char shortfall[] = "the data file's shortfall";

}  // namespace text_memory

// bytes of memory for what that could not be had, right after the failed
// allocation on this thread: refused by the host's hook or not to be had.
inline ReadFailure memoryFailure(const char* what, std::size_t bytes) noexcept {
    ReadFailure failure;
    failure.status = lastAllocationRefused() ? RECREAD_E_REFUSED : RECREAD_E_NO_MEMORY;
    failure.what = what;
    failure.value = static_cast<long long>(bytes);
    return failure;
}

// A required header key that is absent or invalid.
inline ReadFailure keyFailure(int status, const char* key) noexcept {
    ReadFailure failure;
    failure.status = status;
    failure.file = RECREAD_FILE_HEADER;
    failure.key = key;
    return failure;
}

#endif
