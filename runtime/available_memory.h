// How much more memory this process can have before the kernel refuses it or
// kills the process: the tighter of its control group's limit (cgroup v2 or
// v1, every level up to the root) and the system's available memory plus
// free swap. Memory the kernel can take back at once (clean file cache)
// counts as available.
#ifndef HOST_AVAILABLE_MEMORY_H
#define HOST_AVAILABLE_MEMORY_H

#include <cstdint>

// Bytes available to this process now; UINT64_MAX when nothing can be told.
std::uint64_t availableMemoryBytes() noexcept;

#endif
