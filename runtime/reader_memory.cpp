#include "reader_memory.h"

#include <cstdlib>

// Weak: resolves to null in a host that does not define it.
extern "C" __attribute__((weak, visibility("default"))) bool hostRefusesAllocation(std::size_t bytes);

bool allocationGranted(std::size_t bytes) noexcept {
    return hostRefusesAllocation == nullptr || !hostRefusesAllocation(bytes);
}

void* obtainMemoryBlock(void* data, std::size_t bytes) noexcept { return obtainMemoryBlock(data, bytes, nullptr); }

void* obtainMemoryBlock(void* data, std::size_t bytes, bool* refused) noexcept {
    const bool granted = allocationGranted(bytes);
    if (refused != nullptr) *refused = !granted;
    if (!granted) return nullptr;
    // realloc(0) may free and return null: ask for one byte instead.
    return std::realloc(data, bytes == 0 ? 1 : bytes);
}

void releaseMemoryBlock(void* data) noexcept { std::free(data); }
