#include "reader_memory.h"

#include <cstdlib>

#ifdef _WIN32
#include "platform_windows.h"
#else
// Weak: resolves to null in a host that does not define it.
extern "C" __attribute__((weak, visibility("default"))) bool hostRefusesAllocation(std::size_t bytes);
#endif

namespace {

#ifdef _WIN32
// Looked up once by name: a weak symbol never binds across DLLs.
bool (*const hostRefusesAllocation)(std::size_t) = hostHook<bool(std::size_t)>("hostRefusesAllocation");
#endif

// Whether the latest allocation asked for on this thread was refused by the host.
thread_local bool latestRefused = false;

}  // namespace

bool allocationGranted(std::size_t bytes) noexcept {
    const bool granted = hostRefusesAllocation == nullptr || !hostRefusesAllocation(bytes);
    latestRefused = !granted;
    return granted;
}

bool lastAllocationRefused() noexcept { return latestRefused; }

void noteAllocationUnavailable() noexcept { latestRefused = false; }

void* obtainMemoryBlock(void* data, std::size_t bytes) noexcept { return obtainMemoryBlock(data, bytes, nullptr); }

void* obtainMemoryBlock(void* data, std::size_t bytes, bool* refused) noexcept {
    const bool granted = allocationGranted(bytes);
    if (refused != nullptr) *refused = !granted;
    if (!granted) return nullptr;
    // realloc(0) may free and return null: ask for one byte instead.
    return std::realloc(data, bytes == 0 ? 1 : bytes);
}

void releaseMemoryBlock(void* data) noexcept { std::free(data); }
