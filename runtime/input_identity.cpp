/*
 * Tells whether names lead to one file by comparing identities obtained from the system, not the
 * text of the names. The output is identified once, then the inputs in turn until one matches.
 */
#include "input_identity.h"

#ifdef _WIN32
#include "platform_windows.h"
#else
#include <sys/stat.h>
#endif

namespace {

#ifdef _WIN32
// Windows has no inode numbers (st_ino is 0 for every file): a file is its volume and its index on it.
struct FileKey {
    WindowsFileIdentity identity;
    bool operator==(const FileKey& other) const noexcept {
        return identity.volume == other.identity.volume && identity.index == other.identity.index;
    }
};

bool identify(const char* name, FileKey& key) noexcept {
    return name != nullptr && name[0] != '\0' && windowsIdentifyPath(name, key.identity);
}
#else
struct FileKey {
    struct stat status {};
    bool operator==(const FileKey& other) const noexcept {
        // Inode numbers repeat across devices, so both values must agree.
        return status.st_dev == other.status.st_dev && status.st_ino == other.status.st_ino;
    }
};

bool identify(const char* name, FileKey& key) noexcept {
    // stat follows symbolic links, so a link yields the key of its target.
    return name != nullptr && name[0] != '\0' && stat(name, &key.status) == 0;
}
#endif

}  // namespace

bool refersToInputFile(const char* outputName, const char* const* inputNames, std::size_t count) noexcept {
    FileKey output;
    if (!identify(outputName, output)) return false;
    for (std::size_t i = 0; i < count; ++i) {
        FileKey input;
        // An input that cannot be identified is passed over and the search goes on.
        if (identify(inputNames[i], input) && input == output) return true;
    }
    return false;
}
