#include <sys/stat.h>

#include "file_identity.h"
#include "runtime/platform_windows.h"

std::optional<FileStatus> fileStatusOf(const std::string& path) {
    // The C runtime's stat tells a folder from a file; its inode is always 0, so the identity comes from the system.
    struct stat status {};
    WindowsFileIdentity identity;
    if (stat(path.c_str(), &status) != 0 || !windowsIdentifyPath(path.c_str(), identity)) return std::nullopt;
    FileStatus facts;
    facts.identity = FileIdentity{identity.volume, identity.index};
    facts.regular = S_ISREG(status.st_mode);
    facts.size = identity.size;
    // From 1970, as on POSIX: nanoseconds from 1601 would not fit.
    constexpr std::int64_t secondsFrom1601To1970 = 11644473600;
    facts.modified = (identity.writeSeconds - secondsFrom1601To1970) * 1000000000 + identity.writeNanoseconds;
    return facts;
}
