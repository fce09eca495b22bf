#include "file_writer/lock_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "file_writer/file_calls.h"

namespace standalone::internal::temporaries {

bool lockWhole(int descriptor, short type) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    return fcntl(descriptor, F_OFD_SETLK, &lock) == 0;
}

int createLockFile(const std::string& folder, const std::string& lockName) {
    int descriptor = file_calls::openTmpfile(folder.empty() ? "." : folder.c_str(), O_RDWR | O_CLOEXEC, 0600);
    if (descriptor >= 0) {
        lockWhole(descriptor, F_WRLCK);
        const std::string self = "/proc/self/fd/" + std::to_string(descriptor);
        if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, lockName.c_str(), AT_SYMLINK_FOLLOW) == 0) return descriptor;
        const int error = errno;
        close(descriptor);
        if (error == EEXIST) {
            errno = EEXIST;
            return -1;
        }
    }
    descriptor = open(lockName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (descriptor < 0) return -1;
    if (!lockWhole(descriptor, F_WRLCK) && (errno == EAGAIN || errno == EACCES)) {
        // A sweep holds it, and removes it: this name is given up to it.
        close(descriptor);
        errno = EEXIST;
        return -1;
    }
    // A file system without locks: a sweep cannot lock the file either, and leaves it.
    return descriptor;
}

}  // namespace standalone::internal::temporaries
