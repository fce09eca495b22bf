// Files told apart by device and inode, as the kernel tells them apart: a
// hard or symbolic link is the file it names. Sets of them let convert ask
// "is this one of the inputs?" once per file instead of once per pair.
#ifndef TOOLS_FILE_IDENTITY_H
#define TOOLS_FILE_IDENTITY_H

#include <sys/stat.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
};

struct FileIdentityHash {
    std::size_t operator()(const FileIdentity& id) const {
        return std::hash<unsigned long long>()(static_cast<unsigned long long>(id.inode) * 1000003u ^
                                               static_cast<unsigned long long>(id.device));
    }
};

inline FileIdentity identityOf(const struct stat& status) { return FileIdentity{status.st_dev, status.st_ino}; }

// The identity of the file path names (links followed); none when it does not exist.
inline std::optional<FileIdentity> identityOf(const std::string& path) {
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) return std::nullopt;
    return identityOf(status);
}

#endif
