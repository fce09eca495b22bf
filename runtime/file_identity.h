// Which file a name or an open descriptor is, as the system tells files
// apart (device and inode; on Windows, which has no inode numbers, the
// volume's serial number and the file's index on it: a hard or symbolic
// link is the file it names), and what tells whether it changed. The one
// identity of a file for the readers, the reading core and the tools.
#ifndef RUNTIME_FILE_IDENTITY_H
#define RUNTIME_FILE_IDENTITY_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

struct FileIdentity {
    std::uint64_t device = 0;  // st_dev; on Windows the volume's serial number
    std::uint64_t inode = 0;   // st_ino; on Windows the file's index on its volume

    bool operator==(const FileIdentity&) const = default;
};

struct FileIdentityHash {
    std::size_t operator()(const FileIdentity& id) const noexcept {
        return std::hash<unsigned long long>()(static_cast<unsigned long long>(id.inode) * 1000003u ^
                                               static_cast<unsigned long long>(id.device));
    }
};

struct FileState {
    FileIdentity identity;
    bool regular = false;         // a regular file (not a folder, FIFO, device or socket)
    std::int64_t size = 0;        // bytes
    std::int64_t modifiedNs = 0;  // the last modification, nanoseconds since 1970

    bool operator==(const FileState&) const = default;
};

// The state of the open file descriptor; false (errno set) when it cannot be told.
bool openFileState(int descriptor, FileState& state) noexcept;

// The state of the file path names, links followed; false when it does not
// exist or cannot be told (a null or empty path included).
bool pathFileState(const char* path, FileState& state) noexcept;

inline std::optional<FileState> fileStateOf(const std::string& path) {
    FileState state;
    if (!pathFileState(path.c_str(), state)) return std::nullopt;
    return state;
}

inline std::optional<FileIdentity> identityOf(const std::string& path) {
    const std::optional<FileState> state = fileStateOf(path);
    if (!state) return std::nullopt;
    return state->identity;
}

#endif
