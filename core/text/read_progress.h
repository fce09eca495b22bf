// Progress of one read as the caller's callback sees it: bytes of the data
// file done out of a total fixed for the call. Reported only from the
// calling thread, between pieces of work; a non-zero answer stops the read.
#ifndef CORE_TEXT_READ_PROGRESS_H
#define CORE_TEXT_READ_PROGRESS_H

#include <cstdint>

#include <recread.h>

struct ReadProgress {
    recread_progress_fn report = nullptr;
    void* user = nullptr;
    std::uint64_t done = 0;
    std::uint64_t total = 0;

    // Adds bytes to what is done and reports it; false when the caller asked to stop.
    bool advance(std::uint64_t bytes) noexcept {
        done += bytes;
        return report == nullptr || report(user, done, total) == 0;
    }
};

// Adds bytes to progress (which may be null); false when the caller asked to stop.
inline bool advanceProgress(ReadProgress* progress, std::uint64_t bytes) noexcept {
    return progress == nullptr || progress->advance(bytes);
}

#endif
