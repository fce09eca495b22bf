// The sweep of a folder after writers that were killed outright: a lock
// file that can be locked has no living writer (its temporary file goes,
// then itself); a temporary file without its lock file has lost its
// writer too (it goes).
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "file_writer/lock_files.h"
#include "file_writer/temporary_files.h"
#include "file_writer/temporary_names.h"
#include "file_writer/temporary_files_api.h"

using namespace standalone::internal::temporaries;

namespace {

// Whether the last sweep of this thread found a living writer's lock.
thread_local bool sweptPastLiveWriter = false;

// The folders (device and inode) swept by sweepOnceForWorkers, which
// forked processes inherit.
std::mutex sweptMutex;
std::vector<std::pair<dev_t, ino_t>> sweptFolders;

bool folderIdentity(const std::string& folder, std::pair<dev_t, ino_t>& identity) {
    struct stat status {};
    if (stat(folder.empty() ? "." : folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) return false;
    identity = {status.st_dev, status.st_ino};
    return true;
}

}  // namespace

namespace standalone {

std::size_t removeAbandonedTemporaries(const std::string& folder) {
    DIR* directory = opendir(folder.empty() ? "." : folder.c_str());
    if (directory == nullptr) return 0;
    const int at = dirfd(directory);
    std::size_t removed = 0;
    const time_t now = time(nullptr);
    sweptPastLiveWriter = false;
    while (dirent* entry = readdir(directory)) {
        const std::string name = entry->d_name;
        struct stat status {};
        if (name.rfind(stagingPrefix, 0) == 0) {
            if (fstatat(at, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(status.st_mode) &&
                now - status.st_mtime > stagingSeconds) {
                unlinkat(at, name.c_str(), 0);
            }
        } else if (endsWith(name, lockSuffix, lockSuffixLength) && isTemporaryName(name.substr(0, name.size() - lockSuffixLength))) {
            // A lock file no writer holds: its temporary file, then itself.
            int descriptor = openat(at, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
            if (descriptor < 0) continue;
            struct stat named {};
            if (fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) && lockWhole(descriptor, F_RDLCK) &&
                fstatat(at, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_ino == status.st_ino &&
                named.st_dev == status.st_dev) {
                const std::string temporary = name.substr(0, name.size() - lockSuffixLength);
                if (unlinkat(at, temporary.c_str(), 0) == 0) ++removed;
                unlinkat(at, name.c_str(), 0);
            } else {
                sweptPastLiveWriter = true;
            }
            close(descriptor);
        } else if (isTemporaryName(name)) {
            // A temporary file whose lock file is gone: its writer has ended.
            if (fstatat(at, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(status.st_mode)) continue;
            struct stat lock {};
            if (fstatat(at, (name + lockSuffix).c_str(), &lock, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT &&
                unlinkat(at, name.c_str(), 0) == 0) {
                ++removed;
            }
        }
    }
    closedir(directory);
    return removed;
}

void sweepOnceForWorkers(const std::string& folder) {
    removeAbandonedTemporaries(folder);
    std::pair<dev_t, ino_t> identity;
    if (sweptPastLiveWriter || !folderIdentity(folder, identity)) return;
    std::lock_guard<std::mutex> lock(sweptMutex);
    sweptFolders.push_back(identity);
}

}  // namespace standalone

namespace standalone::internal {

bool lastSweepFoundLiveWriter() { return sweptPastLiveWriter; }

void sweepUnlessSweptForWorkers(const std::string& folder) {
    {
        std::lock_guard<std::mutex> lock(sweptMutex);
        std::pair<dev_t, ino_t> identity;
        if (!sweptFolders.empty() && folderIdentity(folder, identity)) {
            for (const std::pair<dev_t, ino_t>& swept : sweptFolders) {
                if (swept == identity) {
                    sweptPastLiveWriter = false;
                    return;
                }
            }
        }
    }
    removeAbandonedTemporaries(folder);
}

}  // namespace standalone::internal
