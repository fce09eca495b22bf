// File systems of a test's own: fresh tmpfs mounts in a private mount
// namespace, entered by a forked child (runInChild), so that they vanish with
// it whatever the test does. Root only.
#ifndef TESTS_SUPPORT_PRIVATE_MOUNTS_H
#define TESTS_SUPPORT_PRIVATE_MOUNTS_H

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace testing_support {

// In the calling (child) process: leaves the shared mount namespace; empty on
// success, else what failed.
inline std::string enterPrivateMountNamespace() {
    if (unshare(CLONE_NEWNS) != 0) return std::string("unshare(CLONE_NEWNS): ") + std::strerror(errno);
    if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return std::string("making the mounts private: ") + std::strerror(errno);
    return {};
}

// Mounts a fresh tmpfs at point (made if missing); empty on success, else why not.
inline std::string mountTmpfs(const std::string& point, const char* options) {
    mkdir(point.c_str(), 0755);
    if (mount("tmpfs", point.c_str(), "tmpfs", 0, options) != 0)
        return "mounting a tmpfs at " + point + ": " + std::strerror(errno);
    return {};
}

}  // namespace testing_support

#endif
