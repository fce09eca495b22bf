// Temporary files of saves: made beside their targets, marked as their
// writer's while it lives, removed on the signals that end a process, and
// swept up after a process that was killed outright.
//
// Each temporary file .NAME.tmp-XXXXXX has a companion .NAME.tmp-XXXXXX.lock
// on which its writer holds an open file description lock (F_OFD_SETLK) for
// as long as the temporary file has its name; the lock goes when the process
// ends, in any way. The lock is on a file of its own, never on the one being
// written, because HDF5 locks the files it opens with flock, which network
// file systems turn into locks of the same kind that would collide with it.
// The lock file is made first and removed last, and gets its name only once
// locked (O_TMPFILE; without it, a lock file that a sweep locks first is
// given up to the sweep), so that a sweep can tell: a lock file it can lock
// has no living writer (both files go); a temporary file without its lock
// file has lost its writer too (it goes). A sweep that finds a living
// writer's lock is done again once the save is over: a writer killed
// outright holds its lock until the kernel has ended it, which for a large
// process takes a while.
//
// A process's working folders (removeFolderOnSignal) go on those signals
// too, after its files.
//
// Where the file system has O_TMPFILE, the file is written without a name,
// so that a writer killed at any moment leaves nothing (the kernel frees the
// file with its last descriptor), and gets its temporary name and lock file
// as above only once complete, just before the rename over its target.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "file_writer/file_calls.h"
#include "file_writer/folder_of.h"
#include "file_writer/lock_files.h"
#include "file_writer/signal_removal.h"
#include "file_writer/temporary_files.h"
#include "file_writer/temporary_names.h"
#include "file_writer/temporary_files_api.h"

using standalone::internal::folderOf;
using namespace standalone::internal::temporaries;

namespace standalone {

int createTemporaryFile(const std::string& target, std::string& name) {
    const std::string folder = folderOf(target);
    const std::string base = nameInTemporary(target.substr(folder.size()));
    removeAbandonedTemporaries(folder);
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = folder + "." + base + suffix + randomName();
        const int lock = createLockFile(folder, name + lockSuffix);
        if (lock < 0) {
            if (errno == EEXIST) continue;
            return -1;
        }
        const int descriptor = open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (descriptor < 0) {
            const int error = errno;
            unlink((name + lockSuffix).c_str());
            close(lock);
            if (error == EEXIST) continue;
            errno = error;
            return -1;
        }
        if (!registerName(name, target, lock)) {
            // Without a slot nothing could remove the files on a signal: refused.
            close(descriptor);
            unlink(name.c_str());
            unlink((name + lockSuffix).c_str());
            close(lock);
            errno = EMFILE;
            return -1;
        }
        return descriptor;
    }
    errno = EEXIST;
    return -1;
}

void forgetTemporaryFile(const std::string& name) { release(name, false); }

void removeTemporaryFile(const std::string& name) { release(name, true); }

}  // namespace standalone

namespace standalone::internal {

int createUnnamedTemporaryFile(const std::string& target, std::string& path) {
    const std::string folder = folderOf(target);
    const int descriptor = file_calls::openTmpfile(folder.empty() ? "." : folder.c_str(), O_RDWR | O_CLOEXEC, 0600);
    if (descriptor < 0) return -1;
    // What killed writers left (createTemporaryFile sweeps where this file cannot be made).
    sweepUnlessSweptForWorkers(folder);
    // Libraries that open files by name (matio, HDF5) reach it through
    // /proc, and so does the link that names it: without /proc, a named file.
    path = descriptorPath(descriptor);
    struct stat viaProc {};
    struct stat own {};
    if (stat(path.c_str(), &viaProc) != 0 || fstat(descriptor, &own) != 0 || viaProc.st_ino != own.st_ino ||
        viaProc.st_dev != own.st_dev) {
        close(descriptor);
        errno = ENOENT;
        return -1;
    }
    if (!trackUnnamed(descriptor, target)) {
        close(descriptor);
        errno = ENOMEM;
        return -1;
    }
    return descriptor;
}

bool nameUnnamedTemporaryFile(int descriptor, const std::string& target, std::string& name) {
    const std::string folder = folderOf(target);
    const std::string base = nameInTemporary(target.substr(folder.size()));
    const std::string self = descriptorPath(descriptor);
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = folder + "." + base + suffix + randomName();
        const int lock = createLockFile(folder, name + lockSuffix);
        if (lock < 0) {
            if (errno == EEXIST) continue;
            return false;
        }
        if (file_calls::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) != 0) {
            const int error = errno;
            unlink((name + lockSuffix).c_str());
            close(lock);
            if (error == EEXIST) continue;
            errno = error;
            return false;
        }
        if (!registerName(name, target, lock)) {
            unlink(name.c_str());
            unlink((name + lockSuffix).c_str());
            close(lock);
            errno = EMFILE;
            return false;
        }
        forgetUnnamed(descriptor);
        return true;
    }
    errno = EEXIST;
    return false;
}

void forgetUnnamedTemporaryFile(int descriptor) { forgetUnnamed(descriptor); }

}  // namespace standalone::internal
