// Runs a piece of a test in a child process inside a memory control group of
// its own with a given limit (root and a writable cgroup file system only,
// v1 or v2), for tests of what happens when memory runs out.
#ifndef TESTS_SUPPORT_MEMORY_GROUP_H
#define TESTS_SUPPORT_MEMORY_GROUP_H

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <string>

#include "child_process.h"
#include "runtime/control_group.h"

namespace testing_support {

// The folder of this process's memory control group and the name of its
// limit file; empty when there is none that can be written.
inline std::string memoryGroupFolder(std::string& limitFile) {
    ControlGroup group;
    if (!findControlGroup("", "memory", group) || group.folders.empty()) return "";
    limitFile = group.v2 ? "memory.max" : "memory.limit_in_bytes";
    const std::string& folder = group.folders.front();
    return access((folder + "/" + limitFile).c_str(), W_OK) == 0 ? folder : "";
}

struct GroupResult {
    std::string skipped;  // why the group could not be had; empty when body ran
    ChildResult child;
};

// Runs body() in a forked child that has joined a new group limited to
// limitBytes; the group is removed afterwards.
template <class F>
GroupResult runInMemoryGroup(std::uint64_t limitBytes, F body, unsigned seconds = 20) {
    GroupResult result;
    std::string limitFile;
    const std::string folder = memoryGroupFolder(limitFile);
    if (geteuid() != 0 || folder.empty()) {
        result.skipped = "needs root and a memory cgroup";
        return result;
    }
    const std::string group = folder + "/recread-test-" + std::to_string(getpid());
    if (mkdir(group.c_str(), 0755) != 0) {
        result.skipped = "cannot make a cgroup under " + folder;
        return result;
    }
    bool limited = false;
    {
        std::ofstream limit(group + "/" + limitFile);
        limit << limitBytes << std::flush;
        limited = static_cast<bool>(limit);
    }
    if (limited) {
        result.child = runInChild([&] {
            std::ofstream procs(group + "/cgroup.procs");
            procs << getpid() << std::flush;
            if (!procs) return std::string("cannot join");
            return body();
        }, seconds);
    }
    rmdir(group.c_str());
    if (!limited) {
        result.skipped = "cannot set a limit in " + group;
    } else if (result.child.report == "cannot join") {
        result.skipped = "cannot join " + group;
    }
    return result;
}

}  // namespace testing_support

#endif
