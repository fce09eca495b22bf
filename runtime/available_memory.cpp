#include "available_memory.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

namespace {

constexpr std::uint64_t unknown = UINT64_MAX;
// cgroup v1 shows "no limit" as a huge number near 2^63.
constexpr std::uint64_t noLimitFrom = std::uint64_t{1} << 62;

// The first line of a small file, without its line feed; empty when unreadable.
std::string firstLine(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "re");
    if (file == nullptr) return {};
    char line[256];
    std::string text;
    if (std::fgets(line, sizeof line, file) != nullptr) text = line;
    std::fclose(file);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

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

std::uint64_t systemAvailable() {
    static const char* const names[] = {"MemAvailable", "SwapFree"};
    std::uint64_t bytes = sumOf("/proc/meminfo", names, 2, 1024);
    return bytes > 0 ? bytes : unknown;
}

// True when the comma-separated list holds item.
bool listHas(const std::string& list, const char* item) {
    std::size_t length = std::strlen(item);
    for (std::size_t start = 0; start <= list.size();) {
        std::size_t end = list.find(',', start);
        if (end == std::string::npos) end = list.size();
        if (end - start == length && list.compare(start, length, item) == 0) return true;
        start = end + 1;
    }
    return false;
}

struct Hierarchy {
    std::string folder;  // the process's own cgroup folder
    std::string top;     // the hierarchy's mount point
    bool v2 = false;
};

// Where the process's memory cgroup lives: the memory controller of v1 if it
// is mounted, else the unified (v2) hierarchy. False when neither is found.
bool findHierarchy(Hierarchy& found) {
    std::string v1Path, v2Path;
    bool v1 = false, v2 = false;
    std::FILE* cgroups = std::fopen("/proc/self/cgroup", "re");
    if (cgroups == nullptr) return false;
    char line[4096];
    while (std::fgets(line, sizeof line, cgroups) != nullptr) {
        std::string entry(line);
        if (!entry.empty() && entry.back() == '\n') entry.pop_back();
        std::size_t first = entry.find(':');
        std::size_t second = first == std::string::npos ? first : entry.find(':', first + 1);
        if (second == std::string::npos) continue;
        std::string controllers = entry.substr(first + 1, second - first - 1);
        std::string path = entry.substr(second + 1);
        if (controllers.empty() && entry.compare(0, first, "0") == 0) {
            v2 = true;
            v2Path = path;
        } else if (listHas(controllers, "memory")) {
            v1 = true;
            v1Path = path;
        }
    }
    std::fclose(cgroups);
    if (!v1 && !v2) return false;

    // Mount point and mount root of the hierarchy (a container sees its own cgroup as the root).
    std::FILE* mounts = std::fopen("/proc/self/mountinfo", "re");
    if (mounts == nullptr) return false;
    bool located = false;
    while (!located && std::fgets(line, sizeof line, mounts) != nullptr) {
        char root[2048], point[2048], type[64], options[1024];
        const char* separator = std::strstr(line, " - ");
        if (separator == nullptr) continue;
        if (std::sscanf(line, "%*s %*s %*s %2047s %2047s", root, point) != 2) continue;
        if (std::sscanf(separator + 3, "%63s %*s %1023s", type, options) != 2) continue;
        bool isV1Memory = v1 && std::strcmp(type, "cgroup") == 0 && listHas(options, "memory");
        bool isV2 = !v1 && std::strcmp(type, "cgroup2") == 0;
        if (!isV1Memory && !isV2) continue;
        std::string path = isV1Memory ? v1Path : v2Path;
        std::string mountRoot = root;
        if (mountRoot != "/" && path.compare(0, mountRoot.size(), mountRoot) == 0) path = path.substr(mountRoot.size());
        found.top = point;
        found.folder = found.top + (path == "/" ? "" : path);
        found.v2 = isV2;
        located = true;
    }
    std::fclose(mounts);
    return located;
}

// The room left under the limits of folder and every folder above it up to top.
std::uint64_t cgroupAvailable(const Hierarchy& hierarchy) {
    static const char* const v1Reclaimable[] = {"total_inactive_file", "total_active_file"};
    static const char* const v2Reclaimable[] = {"inactive_file", "active_file"};
    std::uint64_t available = unknown;
    std::string folder = hierarchy.folder;
    for (;;) {
        std::uint64_t limit = 0, usage = 0;
        bool limited = hierarchy.v2 ? parseBytes(firstLine(folder + "/memory.max"), limit) &&
                                            parseBytes(firstLine(folder + "/memory.current"), usage)
                                    : parseBytes(firstLine(folder + "/memory.limit_in_bytes"), limit) &&
                                            parseBytes(firstLine(folder + "/memory.usage_in_bytes"), usage);
        if (limited && limit < noLimitFrom) {
            std::uint64_t reclaimable = sumOf(folder + "/memory.stat", hierarchy.v2 ? v2Reclaimable : v1Reclaimable, 2, 1);
            std::uint64_t used = usage > reclaimable ? usage - reclaimable : 0;
            available = std::min(available, limit > used ? limit - used : 0);
        }
        if (folder.size() <= hierarchy.top.size()) break;
        std::size_t slash = folder.rfind('/');
        if (slash == std::string::npos || slash < hierarchy.top.size()) break;
        folder.resize(slash);
    }
    return available;
}

}  // namespace

std::uint64_t availableMemoryBytes() noexcept {
    try {
        std::uint64_t available = systemAvailable();
        Hierarchy hierarchy;
        if (findHierarchy(hierarchy)) available = std::min(available, cgroupAvailable(hierarchy));
        return available;
    } catch (const std::exception&) {  // the strings could not get memory
        return unknown;
    }
}
