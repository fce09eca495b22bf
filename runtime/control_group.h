// Where this process's control group lives for one controller, and the
// small files the kernel shows there. The same code reads the real system
// and, for tests, a file tree laid out like it under another root folder.
#ifndef RUNTIME_CONTROL_GROUP_H
#define RUNTIME_CONTROL_GROUP_H

#include <string>
#include <vector>

struct ControlGroup {
    std::vector<std::string> folders;  // the process's own group first, then each one above it up to the top
    bool v2 = false;                   // the unified hierarchy, or a cgroup v1 hierarchy of its own
};

// The group holding controller ("memory", "cpu") for this process: the v1
// hierarchy of that controller when one is mounted, else the unified (v2)
// hierarchy. root is prefixed to every path read (root/proc/self/cgroup,
// root/proc/self/mountinfo, root + the mount point); "" reads this system.
// False when neither hierarchy is found.
bool findControlGroup(const std::string& root, const char* controller, ControlGroup& found);

// The first line of a small file, without its line feed; empty when unreadable.
std::string firstLineOf(const std::string& path);

// True when the comma-separated list holds item.
bool listHas(const std::string& list, const char* item);

#endif
