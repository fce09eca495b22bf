// A large data file read in windows by several threads, and cut into pieces
// for them: a piece ends just after a blank or a line feed, a place where no
// token is being collected, so that what a piece holds can be read without
// the bytes before it but for the state of the line it starts in.
#ifndef CORE_TEXT_WINDOW_READING_H
#define CORE_TEXT_WINDOW_READING_H

#include <cstddef>
#include <cstdint>

#include "runtime/worker_threads.h"

// The most bytes of one window.
inline constexpr std::size_t maxWindowBytes = std::size_t{64} << 20;

// Reads up to length (at most maxWindowBytes) bytes at offset into
// destination, in slices by up to threads threads of team; the bytes read
// (fewer only at the end of the file), or -1 with error set to the errno of
// a failed read.
long long readWindow(int descriptor, std::int64_t offset, char* destination, std::size_t length, unsigned threads,
                     WorkerTeam& team, int& error) noexcept;

// Just after the first blank or line feed at or after at, or end.
inline const char* afterSeparator(const char* at, const char* end) noexcept {
    while (at < end && *at != ' ' && *at != '\n') ++at;
    return at < end ? at + 1 : end;
}

// Just after the last blank or line feed before end, or null when there is none.
inline const char* afterLastSeparator(const char* begin, const char* end) noexcept {
    for (const char* at = end; at > begin; --at) {
        if (at[-1] == ' ' || at[-1] == '\n') return at;
    }
    return nullptr;
}

// Cuts [begin, end), which ends just after a blank or a line feed, into at
// most wanted pieces of about equal length, each ending just after a blank
// or a line feed: piece i is [i == 0 ? begin : ends[i - 1], ends[i]). The
// number of pieces (at least 1 for a non-empty range).
std::size_t cutAtSeparators(const char* begin, const char* end, std::size_t wanted, const char** ends) noexcept;

#endif
