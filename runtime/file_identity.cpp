/*
 * Fills a FileState from a descriptor or a path, both ending in the same per-platform helper, so
 * either route gives equal states for one unchanged file. The caller's state is written only after
 * the system queries have succeeded, so a false return leaves it as it was.
 */
#include "file_identity.h"

#include <sys/stat.h>

#ifdef _WIN32
#include "platform_windows.h"
#endif

namespace {

#ifdef _WIN32
// The system's write time counts from 1601; nanoseconds from then would not fit.
constexpr std::int64_t secondsFrom1601To1970 = 11644473600;

// Leaves regular untouched, as these facts do not carry it; both callers set it afterwards from
// their stat result.
void takeWindowsFacts(const WindowsFileIdentity& file, FileState& state) noexcept {
    state.identity = FileIdentity{file.volume, file.index};
    state.size = file.size;
    // The shift to 1970 comes before the scaling to keep the product in range: 11644473601 seconds
    // and 5 nanoseconds give 1000000005.
    state.modifiedNs = (file.writeSeconds - secondsFrom1601To1970) * 1000000000 + file.writeNanoseconds;
}
#else
void takeStatus(const struct stat& status, FileState& state) noexcept {
    state.identity = FileIdentity{static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
    state.regular = S_ISREG(status.st_mode);
    state.size = static_cast<std::int64_t>(status.st_size);
    state.modifiedNs = static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
}
#endif

}  // namespace

bool openFileState(int descriptor, FileState& state) noexcept {
    struct stat status {};
    if (fstat(descriptor, &status) != 0) return false;
#ifdef _WIN32
    // The C runtime's fstat tells a folder from a file; its inode is always 0, so the identity comes from the system.
    WindowsFileIdentity file;
    if (!windowsIdentifyDescriptor(descriptor, file)) return false;
    takeWindowsFacts(file, state);
    state.regular = S_ISREG(status.st_mode);
#else
    takeStatus(status, state);
#endif
    return true;
}

bool pathFileState(const char* path, FileState& state) noexcept {
    // Must precede stat, which cannot take a null pointer.
    if (path == nullptr || path[0] == '\0') return false;
    struct stat status {};
    if (stat(path, &status) != 0) return false;
#ifdef _WIN32
    WindowsFileIdentity file;
    if (!windowsIdentifyPath(path, file)) return false;
    takeWindowsFacts(file, state);
    state.regular = S_ISREG(status.st_mode);
#else
    takeStatus(status, state);
#endif
    return true;
}
