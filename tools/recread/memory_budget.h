// How much memory a read may hold for its result, what a result needs in
// memory, and the choice this makes: a result that needs more than the
// budget is written to its output (a MAT-file or CSV) window by window
// (binary recordings) or channel by channel (text recordings) instead of
// being made whole in memory.
#ifndef TOOLS_MEMORY_BUDGET_H
#define TOOLS_MEMORY_BUDGET_H

#include <cstdint>
#include <string>

#include "recording_handles.h"

// Without --memory a result is made in memory whenever the process can have
// it (a MAT-file below 2 GiB is then Level 5, as the libraries write it); one
// that does not fit is streamed in pieces that take at most this together.
inline constexpr std::uint64_t defaultStreamBudget = std::uint64_t{1} << 30;

// "1G", "512M", "1.5GiB", "2000000": bytes, in units of 1024 (k, M, G, T,
// any case, with or without "B" or "iB"). False for anything else or zero.
bool parseMemorySize(const std::string& text, std::uint64_t& bytes);

// Bytes in units of 1024, as --memory takes them: "100 KiB", "1.00 GiB".
std::string memoryText(std::uint64_t bytes);

// The budget: requested (0: none asked for), never more than the memory the
// process can have now.
std::uint64_t memoryBudget(std::uint64_t requested);

// The budget of a streamed result's pieces: requested, else at most
// defaultStreamBudget; never more than the process can have now.
std::uint64_t streamBudget(std::uint64_t requested);

// Bytes a read of rows rows holds at once in memory: the
// result and the core's working memory (the samples of those rows as stored).
std::uint64_t binaryResultNeed(const BinaryRecording& recording, std::int64_t rows);
// Working memory of the core per row of a binary recording's window, rounded up.
std::uint64_t binaryWorkingBytesPerRow(const BinaryRecording& recording);
// The same for a text read of columns columns (the time column among them).
std::uint64_t textResultNeed(const TextRecording& recording, std::int64_t columns);

// How a read's result is made.
struct ResultPlan {
    bool stream = false;       // written to the output piece by piece
    std::uint64_t budget = 0;  // what the pieces may take together
};

// In memory when it needs no more than the budget (or has no rows); force
// streams any result with rows; a streamed result's budget is streamBudget.
ResultPlan planResult(std::uint64_t need, std::int64_t rows, std::uint64_t requestedBudget, bool force);
// The same against available, one reading of what the process can have
// now taken for many plans (such as every recording of a convert run).
ResultPlan planResult(std::uint64_t need, std::int64_t rows, std::uint64_t requestedBudget, bool force,
                      std::uint64_t available);

// Why a result is not made in memory for a preview: it needs more than the
// process can have. Empty when it fits.
std::string previewRefusal(std::int64_t rows, std::int64_t columns, std::uint64_t need, bool textRecording);

// The message for a result that could not be made in memory: the result, its
// size, the memory the process can have, and that -o or --csv streams it.
std::string resultDoesNotFit(std::int64_t rows, std::int64_t columns, bool textRecording);

#endif
