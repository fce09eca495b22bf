// Zero-filled working memory and host-matrix storage. Large blocks come
// straight from the kernel in plain pages, so that releasing one gives the
// memory back at once; small ones come from the heap. A host that defines
//
//     extern "C" void hostCountsMappings(int change);
//
// (optional, thread-safe) is told of each large block mapped (+1) and
// released (-1), as leak checkers do not see such blocks.
#ifndef RUNTIME_LARGE_BUFFER_H
#define RUNTIME_LARGE_BUFFER_H

#include <cstddef>
#include <memory>

struct LargeBufferRelease {
    std::size_t bytes = 0;  // size as mapped; 0 for small, heap-allocated blocks
    void operator()(void* data) const noexcept;
};

using DoubleBuffer = std::unique_ptr<double[], LargeBufferRelease>;
using ByteBlock = std::unique_ptr<unsigned char[], LargeBufferRelease>;

// count zero doubles of a reader's working memory (runtime/reader_memory.h), or
// an empty (null) buffer when the memory cannot be had or is refused, or
// count * sizeof(double) does not fit in size_t. A count of 0 gives a
// valid, non-null buffer.
DoubleBuffer allocateDoubles(std::size_t count) noexcept;

// bytes zero bytes, with the same rules.
ByteBlock allocateBytes(std::size_t bytes) noexcept;
// The same, telling for an empty block whether the host's allocation hook
// refused it (*refused true) or the memory was not to be had.
ByteBlock allocateBytes(std::size_t bytes, bool* refused) noexcept;

// Gives the whole pages within bytes offset .. offset + length - 1 of block
// back to the kernel once they are no longer needed (they read as zeros
// after). Nothing happens for a small block from the heap.
void releasePages(const ByteBlock& block, std::size_t offset, std::size_t length) noexcept;
// The same for a block taken out of its ByteBlock (data, its size as mapped).
void releasePages(unsigned char* data, std::size_t mappedBytes, std::size_t offset, std::size_t length) noexcept;

// Before a step of threads threads writes all of bytes from data on: the
// whole pages of that memory (any writable memory, the host's too) are
// faulted in writable, their contents left as they are, by up to threads
// threads. One request for many pages costs about half of a fault per page
// on a few threads, and more than the faults on many, which the kernel then
// serves in parallel: nothing is done for a step of more than
// fewThreadsLimit threads, for less than a few megabytes, on Windows, or on
// a kernel without the request (before Linux 5.14).
inline constexpr unsigned fewThreadsLimit = 4;
void prepareForWriting(void* data, std::size_t bytes, unsigned threads) noexcept;

// The page size that releasePages works in.
std::size_t memoryPageBytes() noexcept;

// The same, for raw memory owned by a host matrix (never refused by the
// host's allocation hook): release with releaseDoubles.
double* allocateDoublesRaw(std::size_t count, std::size_t* mappedBytes) noexcept;
void releaseDoubles(double* data, std::size_t mappedBytes) noexcept;

#endif
