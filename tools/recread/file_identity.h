// Files told apart as the system tells them apart (device and inode on
// POSIX, volume serial number and file index on Windows): a hard or
// symbolic link is the file it names. Sets of them let convert ask "is this
// one of the inputs?" once per file instead of once per pair.
// file_identity_posix.cpp, file_identity_windows.cpp.
#ifndef TOOLS_FILE_IDENTITY_H
#define TOOLS_FILE_IDENTITY_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
};

struct FileIdentityHash {
    std::size_t operator()(const FileIdentity& id) const {
        return std::hash<unsigned long long>()(static_cast<unsigned long long>(id.inode) * 1000003u ^
                                               static_cast<unsigned long long>(id.device));
    }
};

// What convert needs to know of an existing file.
struct FileStatus {
    FileIdentity identity;
    bool regular = false;
    std::int64_t size = 0;
    std::int64_t modified = 0;  // last write, in nanoseconds from a fixed point in time
};

// The status of the file path names (links followed); none when it does not exist.
std::optional<FileStatus> fileStatusOf(const std::string& path);

// The identity of the file path names (links followed); none when it does not exist.
inline std::optional<FileIdentity> identityOf(const std::string& path) {
    const std::optional<FileStatus> status = fileStatusOf(path);
    if (!status) return std::nullopt;
    return status->identity;
}

#endif
