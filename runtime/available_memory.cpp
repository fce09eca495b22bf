// How much more memory this process can have (machine_resources.h).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "control_group.h"
#include "machine_resources.h"

#ifdef _WIN32
#include <windows.h>
#include <psapi.h>
#endif

namespace {

constexpr std::uint64_t unknown = UINT64_MAX;
// cgroup v1 shows "no limit" as a huge number near 2^63, v2 as "max".
constexpr std::uint64_t noLimitFrom = std::uint64_t{1} << 62;

bool parseBytes(const std::string& text, std::uint64_t& value) {
    if (text.empty() || text[0] < '0' || text[0] > '9') return false;
    char* end = nullptr;
    value = std::strtoull(text.c_str(), &end, 10);
    return end != nullptr && *end == '\0';
}

// Sum of the named entries of a "name value" listing (memory.stat, /proc/meminfo),
// values multiplied by scale.
std::uint64_t sumOf(const std::string& path, const char* const* names, std::size_t count, std::uint64_t scale) {
    std::FILE* file = std::fopen(path.c_str(), "re");
    if (file == nullptr) return 0;
    std::uint64_t sum = 0;
    char line[256];
    while (std::fgets(line, sizeof line, file) != nullptr) {
        for (std::size_t i = 0; i < count; ++i) {
            std::size_t length = std::strlen(names[i]);
            if (std::strncmp(line, names[i], length) == 0 && (line[length] == ' ' || line[length] == ':')) {
                sum += std::strtoull(line + length + 1 + std::strspn(line + length + 1, " \t"), nullptr, 10) * scale;
            }
        }
    }
    std::fclose(file);
    return sum;
}

#ifndef _WIN32
std::uint64_t systemAvailable() {
    static const char* const names[] = {"MemAvailable", "SwapFree"};
    std::uint64_t bytes = sumOf("/proc/meminfo", names, 2, 1024);
    return bytes > 0 ? bytes : unknown;
}
#endif

}  // namespace

std::uint64_t controlGroupMemoryRoom(const std::string& root) noexcept {
    static const char* const v1Reclaimable[] = {"total_inactive_file", "total_active_file"};
    static const char* const v2Reclaimable[] = {"inactive_file", "active_file"};
    try {
        ControlGroup group;
        if (!findControlGroup(root, "memory", group)) return unknown;
        std::uint64_t room = unknown;
        for (const std::string& folder : group.folders) {
            std::uint64_t limit = 0, usage = 0;
            bool limited = group.v2 ? parseBytes(firstLineOf(folder + "/memory.max"), limit) &&
                                            parseBytes(firstLineOf(folder + "/memory.current"), usage)
                                    : parseBytes(firstLineOf(folder + "/memory.limit_in_bytes"), limit) &&
                                            parseBytes(firstLineOf(folder + "/memory.usage_in_bytes"), usage);
            if (limited && limit < noLimitFrom) {
                std::uint64_t reclaimable = sumOf(folder + "/memory.stat", group.v2 ? v2Reclaimable : v1Reclaimable, 2, 1);
                std::uint64_t used = usage > reclaimable ? usage - reclaimable : 0;
                room = std::min(room, limit > used ? limit - used : 0);
            }
        }
        return room;
    } catch (const std::exception&) {  // the strings could not get memory
        return unknown;
    }
}

#ifdef _WIN32
// What the process can still commit: the system's commit room (memory and page file), its own address
// space left (the bound of a 32-bit process), and the memory limits of its job, for the job's limit
// less what this process holds (a job that caps one program).
std::uint64_t availableMemoryBytes() noexcept {
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof status;
    if (!GlobalMemoryStatusEx(&status)) return unknown;
    std::uint64_t room = std::min<std::uint64_t>(status.ullAvailPageFile, status.ullAvailVirtual);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION job{};
    const DWORD limits = JOB_OBJECT_LIMIT_PROCESS_MEMORY | JOB_OBJECT_LIMIT_JOB_MEMORY;
    if (QueryInformationJobObject(nullptr, JobObjectExtendedLimitInformation, &job, sizeof job, nullptr) &&
        (job.BasicLimitInformation.LimitFlags & limits) != 0) {
        PROCESS_MEMORY_COUNTERS_EX counters{};
        counters.cb = sizeof counters;
        std::uint64_t used = 0;
        if (GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                                 sizeof counters)) {
            used = counters.PrivateUsage;
        }
        auto limitRoom = [used](std::uint64_t limit) { return limit > used ? limit - used : 0; };
        if ((job.BasicLimitInformation.LimitFlags & JOB_OBJECT_LIMIT_PROCESS_MEMORY) != 0) {
            room = std::min(room, limitRoom(job.ProcessMemoryLimit));
        }
        if ((job.BasicLimitInformation.LimitFlags & JOB_OBJECT_LIMIT_JOB_MEMORY) != 0) {
            room = std::min(room, limitRoom(job.JobMemoryLimit));
        }
    }
    return room;
}
#else
std::uint64_t availableMemoryBytes() noexcept {
    try {
        return std::min(systemAvailable(), controlGroupMemoryRoom(""));
    } catch (const std::exception&) {
        return unknown;
    }
}
#endif
