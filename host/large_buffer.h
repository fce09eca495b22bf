// Zero-filled arrays of doubles for working buffers and host matrices.
// Large ones come straight from the kernel, aligned so that it can back them
// with huge pages: first-touch page faults otherwise dominate filling a fresh
// buffer of hundreds of megabytes.
#ifndef HOST_LARGE_BUFFER_H
#define HOST_LARGE_BUFFER_H

#include <cstddef>
#include <memory>

struct LargeBufferRelease {
    std::size_t bytes = 0;  // size as mapped; 0 for small, heap-allocated buffers
    void operator()(double* data) const noexcept;
};

using DoubleBuffer = std::unique_ptr<double[], LargeBufferRelease>;

// count zero doubles, or an empty (null) buffer when the memory cannot be had
// or count * sizeof(double) does not fit in size_t. A count of 0 gives a
// valid, non-null buffer.
DoubleBuffer allocateDoubles(std::size_t count) noexcept;

// The same, for raw memory owned by a host matrix: release with releaseDoubles.
double* allocateDoublesRaw(std::size_t count, std::size_t* mappedBytes) noexcept;
void releaseDoubles(double* data, std::size_t mappedBytes) noexcept;

#endif
