/*
 * Takes a descriptor's identity, size and modification time from one system query and writes them
 * only if it succeeds, so a failed call leaves the state unchanged.
 */
#include "file_state.h"

#include <sys/stat.h>

#ifdef _WIN32
#include "platform_windows.h"
#endif

bool openFileState(int descriptor, OpenFileState& state) noexcept {
#ifdef _WIN32
    // Windows has no inode numbers: the volume and the file's index on it name the file.
    WindowsFileIdentity file;
    if (!windowsIdentifyDescriptor(descriptor, file)) return false;
    state.device = file.volume;
    state.inode = file.index;
    state.size = file.size;
    // Still counted from 1601, without the shift to 1970 that FileState gets: fit for comparing
    // two states, not for use as Unix time.
    state.modifiedSeconds = file.writeSeconds;
    state.modifiedNanoseconds = file.writeNanoseconds;
    return true;
#else
    struct stat status {};
    if (fstat(descriptor, &status) != 0) return false;
    state.device = status.st_dev;
    state.inode = status.st_ino;
    state.size = static_cast<std::int64_t>(status.st_size);
    state.modifiedSeconds = static_cast<std::int64_t>(status.st_mtim.tv_sec);
    state.modifiedNanoseconds = status.st_mtim.tv_nsec;
    return true;
#endif
}
