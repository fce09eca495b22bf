// How many cores this process may use (machine_resources.h).
#ifdef _WIN32
#include <windows.h>
#else
#include <sched.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <exception>

#include "control_group.h"
#include "machine_resources.h"

namespace {

#ifndef _WIN32
// Cores in the affinity mask; the online cores when it cannot be had.
unsigned affinityCores() noexcept {
    cpu_set_t fixed;
    CPU_ZERO(&fixed);
    if (sched_getaffinity(0, sizeof fixed, &fixed) == 0) return static_cast<unsigned>(std::max(1, CPU_COUNT(&fixed)));
    // More than CPU_SETSIZE possible cores: a mask as large as the kernel's.
    bool tooSmall = errno == EINVAL;
    for (int cpus = 2 * CPU_SETSIZE; tooSmall && cpus <= (1 << 22); cpus *= 2) {
        cpu_set_t* set = CPU_ALLOC(cpus);
        if (set == nullptr) break;
        const std::size_t bytes = CPU_ALLOC_SIZE(cpus);
        CPU_ZERO_S(bytes, set);
        const bool read = sched_getaffinity(0, bytes, set) == 0;
        tooSmall = !read && errno == EINVAL;
        const int count = read ? CPU_COUNT_S(bytes, set) : 0;
        CPU_FREE(set);
        if (read) return static_cast<unsigned>(std::max(1, count));
    }
    long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 && online < INT_MAX ? static_cast<unsigned>(online) : 1;
}
#endif

// A whole number of digits alone, at most 2^63 - 1.
bool parseCount(const std::string& text, std::uint64_t& value) {
    if (text.empty() || text.size() > 18) return false;
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return true;
}

// cgroup v2 cpu.max: "QUOTA PERIOD" in microseconds, or "max PERIOD" for none.
bool parseCpuMax(const std::string& line, std::uint64_t& quota, std::uint64_t& period) {
    std::size_t blank = line.find(' ');
    if (!parseCount(line.substr(0, blank), quota)) return false;  // "max", or unreadable
    period = 100000;  // the kernel's default, should the period be missing
    return blank == std::string::npos || parseCount(line.substr(blank + 1), period);
}

// cgroup v1: cpu.cfs_quota_us ("-1" for none) and cpu.cfs_period_us.
bool parseCfs(const std::string& quotaLine, const std::string& periodLine, std::uint64_t& quota, std::uint64_t& period) {
    return parseCount(quotaLine, quota) && parseCount(periodLine, period);
}

}  // namespace

unsigned controlGroupCoreLimit(const std::string& root) noexcept {
    try {
        ControlGroup group;
        if (!findControlGroup(root, "cpu", group)) return 0;
        unsigned limit = 0;
        for (const std::string& folder : group.folders) {
            std::uint64_t quota = 0, period = 0;
            bool limited = group.v2 ? parseCpuMax(firstLineOf(folder + "/cpu.max"), quota, period)
                                    : parseCfs(firstLineOf(folder + "/cpu.cfs_quota_us"),
                                               firstLineOf(folder + "/cpu.cfs_period_us"), quota, period);
            if (!limited || quota == 0 || period == 0) continue;
            // Rounded up: 1.5 cores of time are better used by two threads than by one.
            std::uint64_t cores = quota / period + (quota % period != 0 ? 1 : 0);
            unsigned level = static_cast<unsigned>(std::min<std::uint64_t>(cores, UINT_MAX));
            limit = limit == 0 ? level : std::min(limit, level);
        }
        return limit;
    } catch (const std::exception&) {  // the strings could not get memory
        return 0;
    }
}

#ifdef _WIN32
namespace {

unsigned systemCores() noexcept {
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    return system.dwNumberOfProcessors > 0 ? system.dwNumberOfProcessors : 1;
}

// Cores in the process's affinity mask (start /affinity, a job's mask); the system's when it cannot be had.
unsigned affinityCores() noexcept {
    DWORD_PTR process = 0, system = 0;
    if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system) || process == 0) return systemCores();
    unsigned cores = 0;
    for (; process != 0; process &= process - 1) ++cores;
    return cores;
}

// Cores the hard cap on CPU time of the process's job allows (a rate in hundredths of a percent of all
// cores, rounded up to whole cores as a control group's quota is); 0 without one.
unsigned jobCoreLimit() noexcept {
    JOBOBJECT_CPU_RATE_CONTROL_INFORMATION rate{};
    if (!QueryInformationJobObject(nullptr, JobObjectCpuRateControlInformation, &rate, sizeof rate, nullptr)) return 0;
    constexpr DWORD enabledHardCap = JOB_OBJECT_CPU_RATE_CONTROL_ENABLE | JOB_OBJECT_CPU_RATE_CONTROL_HARD_CAP;
    if ((rate.ControlFlags & enabledHardCap) != enabledHardCap || rate.CpuRate == 0) return 0;
    const std::uint64_t share = std::uint64_t{rate.CpuRate} * systemCores();
    return static_cast<unsigned>(std::max<std::uint64_t>(1, (share + 9999) / 10000));
}

}  // namespace

unsigned usableCores() noexcept {
    unsigned cores = affinityCores();
    unsigned quota = jobCoreLimit();
    return quota != 0 && quota < cores ? quota : cores;
}
#else
namespace {

// The quota of this process's group, read again at most once a second and
// afresh in a new process: reading it takes several files, and each call of
// a reader asks.
unsigned recentCoreLimit() noexcept {
    static std::atomic<pid_t> readBy{0};
    static std::atomic<std::int64_t> readAt{0};
    static std::atomic<unsigned> limit{0};
    const pid_t self = getpid();
    const std::int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count();
    if (readBy.load(std::memory_order_acquire) == self && now - readAt.load(std::memory_order_relaxed) < 1000) {
        return limit.load(std::memory_order_relaxed);
    }
    const unsigned fresh = controlGroupCoreLimit("");
    limit.store(fresh, std::memory_order_relaxed);
    readAt.store(now, std::memory_order_relaxed);
    readBy.store(self, std::memory_order_release);
    return fresh;
}

}  // namespace

unsigned usableCores() noexcept {
    unsigned cores = affinityCores();
    unsigned quota = recentCoreLimit();
    return quota != 0 && quota < cores ? quota : cores;
}
#endif
