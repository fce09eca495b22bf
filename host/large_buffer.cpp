#include "large_buffer.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>

namespace {

constexpr std::size_t hugePage = std::size_t{2} << 20;
// Below this, the heap is quicker than a fresh mapping.
constexpr std::size_t mapThreshold = std::size_t{4} << 20;

}  // namespace

double* allocateDoublesRaw(std::size_t count, std::size_t* mappedBytes) noexcept {
    *mappedBytes = 0;
    if (count > SIZE_MAX / sizeof(double) - 2 * hugePage) return nullptr;
    std::size_t bytes = count * sizeof(double);
    if (bytes < mapThreshold) {
        // calloc(0) may return null; ask for one element so that an empty buffer is still valid.
        return static_cast<double*>(std::calloc(count == 0 ? 1 : count, sizeof(double)));
    }
    std::size_t length = (bytes + hugePage - 1) / hugePage * hugePage;
    // Map one extra huge page so that an aligned start can be cut out of it.
    void* raw = mmap(nullptr, length + hugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) return nullptr;
    auto start = reinterpret_cast<std::uintptr_t>(raw);
    std::uintptr_t aligned = (start + hugePage - 1) / hugePage * hugePage;
    if (aligned > start) munmap(raw, aligned - start);
    std::uintptr_t tail = start + length + hugePage - (aligned + length);
    if (tail > 0) munmap(reinterpret_cast<void*>(aligned + length), tail);
    madvise(reinterpret_cast<void*>(aligned), length, MADV_HUGEPAGE);
    *mappedBytes = length;
    return reinterpret_cast<double*>(aligned);
}

void releaseDoubles(double* data, std::size_t mappedBytes) noexcept {
    if (data == nullptr) return;
    if (mappedBytes == 0) {
        std::free(data);
    } else {
        munmap(data, mappedBytes);
    }
}

void LargeBufferRelease::operator()(double* data) const noexcept { releaseDoubles(data, bytes); }

DoubleBuffer allocateDoubles(std::size_t count) noexcept {
    std::size_t mapped = 0;
    double* data = allocateDoublesRaw(count, &mapped);
    return DoubleBuffer(data, LargeBufferRelease{mapped});
}
