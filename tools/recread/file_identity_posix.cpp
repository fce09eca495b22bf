/*
 * Fills a FileStatus from a single stat call, so a link yields its target's facts; whenever stat
 * fails, for a missing file or another reason, the result is none.
 */
#include <sys/stat.h>

#include "file_identity.h"

std::optional<FileStatus> fileStatusOf(const std::string& path) {
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) return std::nullopt;
    FileStatus facts;
    facts.identity = FileIdentity{static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
    facts.regular = S_ISREG(status.st_mode);
    facts.size = static_cast<std::int64_t>(status.st_size);
    // Seconds and nanoseconds become one number: 2 s and 5 ns give 2000000005.
    facts.modified = static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
    return facts;
}
