// What the machine lets this process use: how many cores it may run on at
// once and how much more memory it can have. The one place that answers
// both, for the readers (worker threads, whether a result fits) and for
// recread (conversions at once, and each one's threads).
#ifndef RUNTIME_MACHINE_RESOURCES_H
#define RUNTIME_MACHINE_RESOURCES_H

#include <cstdint>
#include <string>

// Cores this process may use now: those of its CPU affinity mask
// (sched_getaffinity, so `taskset` and cpusets count), and no more than its
// control group's CPU quota allows (quota / period rounded up, at the
// tightest of its group and every group above it: cgroup v2 cpu.max, v1
// cpu.cfs_quota_us and cpu.cfs_period_us). At least 1. The mask is read at
// every call; the quota at most once a second, and afresh in a new process.
unsigned usableCores() noexcept;

// Bytes of memory this process can still have before the kernel refuses it
// or kills the process: the tighter of its control group's limit (v2
// memory.max, v1 memory.limit_in_bytes, every level up to the root, less
// what the group uses) and the system's available memory plus free swap.
// Memory the kernel can take back at once (clean file cache) counts as
// available. UINT64_MAX when nothing can be told.
std::uint64_t availableMemoryBytes() noexcept;

// The control group parts of the two answers, read from the tree under root
// (root/proc/self/cgroup, root/proc/self/mountinfo and the group files under
// root + the mount points; "" is this system), for tests with fixture trees.
// Cores the CPU quota allows, 0 when no level has a quota:
unsigned controlGroupCoreLimit(const std::string& root) noexcept;
// Bytes left under the memory limits, UINT64_MAX when no level has a limit:
std::uint64_t controlGroupMemoryRoom(const std::string& root) noexcept;

#endif
