/*
 * Finds the folders of one controller's control group by joining two kernel listings: one gives
 * the process's group path in a hierarchy, the other the place where that hierarchy is mounted.
 * The membership is read first, and its flags decide which mounts are considered; chainOf then
 * turns path and mount into folders. A v1 mount wins wherever it stands in the listing, so the
 * choice waits until the whole listing is read.
 */
#include "control_group.h"

#include <cstdio>
#include <cstring>

std::string firstLineOf(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "re");
    if (file == nullptr) return {};
    char line[256];
    std::string text;
    if (std::fgets(line, sizeof line, file) != nullptr) text = line;
    std::fclose(file);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

bool listHas(const std::string& list, const char* item) {
    std::size_t length = std::strlen(item);
    // Whole items are compared, so "cpu" does not match the front of "cpuacct". Looking for
    // "cpuacct" in "cpu,cpuacct", start goes from 0 to 4, where the remaining 7 characters match.
    // The search ends once start passes the size, which follows the last item.
    for (std::size_t start = 0; start <= list.size();) {
        std::size_t end = list.find(',', start);
        if (end == std::string::npos) end = list.size();
        if (end - start == length && list.compare(start, length, item) == 0) return true;
        start = end + 1;
    }
    return false;
}

namespace {

// The process's group path in the v1 hierarchy of controller and in the
// unified one, from root/proc/self/cgroup ("ID:CONTROLLERS:PATH" lines).
struct Membership {
    bool v1 = false, v2 = false;
    std::string v1Path, v2Path;
};

bool readMembership(const std::string& root, const char* controller, Membership& member) {
    std::FILE* cgroups = std::fopen((root + "/proc/self/cgroup").c_str(), "re");
    if (cgroups == nullptr) return false;
    char line[4096];
    while (std::fgets(line, sizeof line, cgroups) != nullptr) {
        std::string entry(line);
        if (!entry.empty() && entry.back() == '\n') entry.pop_back();
        std::size_t first = entry.find(':');
        // A missing first colon is carried over as npos, so one test covers both colons. Later
        // colons stay part of the path.
        std::size_t second = first == std::string::npos ? first : entry.find(':', first + 1);
        if (second == std::string::npos) continue;
        std::string controllers = entry.substr(first + 1, second - first - 1);
        std::string path = entry.substr(second + 1);
        // The unified hierarchy has ID 0 and an empty controller list, as in "0::/app"; v1 lines
        // name their controllers instead.
        if (controllers.empty() && entry.compare(0, first, "0") == 0) {
            member.v2 = true;
            member.v2Path = path;
        } else if (listHas(controllers, controller)) {
            member.v1 = true;
            member.v1Path = path;
        }
    }
    std::fclose(cgroups);
    return member.v1 || member.v2;
}

// The folders from the group at path inside the hierarchy mounted at point
// (whose root is mountRoot: a container sees its own group as the root) up
// to the mount point itself.
std::vector<std::string> chainOf(const std::string& root, const std::string& point, const std::string& mountRoot,
                                 std::string path) {
    // With mountRoot "/box" and path "/box/app", "/app" is left, and a mount at "/cg" gives the
    // folders "/cg/app" and "/cg".
    if (mountRoot != "/" && path.compare(0, mountRoot.size(), mountRoot) == 0) path = path.substr(mountRoot.size());
    const std::string top = root + point;
    std::string folder = top + (path == "/" ? "" : path);
    std::vector<std::string> folders{folder};
    while (folder.size() > top.size()) {
        std::size_t slash = folder.rfind('/');
        // Stops the climb from going above the mount point when the path has no leading slash.
        if (slash == std::string::npos || slash < top.size()) break;
        folder.resize(slash);
        folders.push_back(folder);
    }
    return folders;
}

}  // namespace

bool findControlGroup(const std::string& root, const char* controller, ControlGroup& found) {
    Membership member;
    if (!readMembership(root, controller, member)) return false;
    std::FILE* mounts = std::fopen((root + "/proc/self/mountinfo").c_str(), "re");
    if (mounts == nullptr) return false;
    // Mount point and mount root of each hierarchy: "ID PARENT MAJ:MIN ROOT POINT ... - TYPE SOURCE OPTIONS".
    bool v1Found = false, v2Found = false;
    std::vector<std::string> v1Folders, v2Folders;
    char line[4096];
    while (std::fgets(line, sizeof line, mounts) != nullptr) {
        char mountRoot[2048], point[2048], type[64], options[1024];
        // The number of optional fields before the separator varies, so the type is read from the
        // separator on, not by its position in the line.
        const char* separator = std::strstr(line, " - ");
        if (separator == nullptr) continue;
        if (std::sscanf(line, "%*s %*s %*s %2047s %2047s", mountRoot, point) != 2) continue;
        if (std::sscanf(separator + 3, "%63s %*s %1023s", type, options) != 2) continue;
        // A v1 mount names its controllers among its options, as in "rw,memory"; the first mount
        // that fits is kept.
        if (member.v1 && !v1Found && std::strcmp(type, "cgroup") == 0 && listHas(options, controller)) {
            v1Folders = chainOf(root, point, mountRoot, member.v1Path);
            v1Found = true;
        } else if (member.v2 && !v2Found && std::strcmp(type, "cgroup2") == 0) {
            v2Folders = chainOf(root, point, mountRoot, member.v2Path);
            v2Found = true;
        }
    }
    std::fclose(mounts);
    if (!v1Found && !v2Found) return false;
    // found is written only from here on, so a false return leaves it as the caller passed it.
    found.v2 = !v1Found;
    found.folders = v1Found ? std::move(v1Folders) : std::move(v2Folders);
    return true;
}
