// The one way a reader obtains memory of its own: working memory, read
// blocks, token and line buffers, channel lists and worker state all ask
// here first. A host may refuse any such allocation, so that every path of
// a reader that finds memory running out can be tried: a host that defines
// the optional function
//
//     extern "C" bool hostRefusesAllocation(std::size_t bytes);
//
// is asked before each allocation (from any thread of the call, so it must
// be thread-safe); a host without it is never asked. The matrices the host
// makes are the host's own and never ask.
#ifndef RUNTIME_READER_MEMORY_H
#define RUNTIME_READER_MEMORY_H

#include <cstddef>

// False when the host refuses an allocation of bytes about to be made.
bool allocationGranted(std::size_t bytes) noexcept;

// Why the latest allocation of reader memory on this thread came back empty:
// true when the host's hook refused it, false when the memory was not to be
// had (the system gave none, or the size was beyond what can be asked for).
// Only meaningful right after a failed allocation on the same thread.
bool lastAllocationRefused() noexcept;
// Records that an allocation failed before the host was asked (its size
// cannot be had at all), so that lastAllocationRefused tells no refusal.
void noteAllocationUnavailable() noexcept;

// bytes of heap memory (not zeroed), or data resized to bytes when data is
// not null, as realloc does; null when refused or not to be had (data is
// then left as it was). Released with releaseMemoryBlock.
void* obtainMemoryBlock(void* data, std::size_t bytes) noexcept;
// The same, telling for a null result whether the host refused the
// allocation (*refused true) or the memory was not to be had.
void* obtainMemoryBlock(void* data, std::size_t bytes, bool* refused) noexcept;
void releaseMemoryBlock(void* data) noexcept;

#endif
