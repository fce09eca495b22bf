// What the system tells of an open file that shows whether it changed: its
// identity (device and inode, or Windows' volume and file index), size and
// modification time.
#ifndef RUNTIME_FILE_STATE_H
#define RUNTIME_FILE_STATE_H

#include <cstdint>

struct OpenFileState {
    std::uint64_t device = 0;  // st_dev; on Windows the volume's serial number
    std::uint64_t inode = 0;   // st_ino; on Windows the file's index on its volume
    std::int64_t size = 0;
    std::int64_t modifiedSeconds = 0;
    long modifiedNanoseconds = 0;

    bool operator==(const OpenFileState&) const = default;
};

// The state of the open file descriptor; false (errno set) when it cannot be told.
bool openFileState(int descriptor, OpenFileState& state) noexcept;

#endif
