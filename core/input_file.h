// An input file of a recording (a binary recording, a text header or a data
// file), opened the one way every reader opens one: for reading only,
// close-on-exec, without blocking (a FIFO does not wait for a writer), and
// only when it is a regular file; closed by its owner however the call ends.
#ifndef CORE_INPUT_FILE_H
#define CORE_INPUT_FILE_H

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

#include "core/read_failure.h"

struct InputFile {
    int descriptor = -1;

    InputFile() = default;
    explicit InputFile(int opened) noexcept : descriptor(opened) {}
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    ~InputFile() { close(); }

    bool isOpen() const noexcept { return descriptor >= 0; }
    void close() noexcept;
};

// path opened for reading: its descriptor, or -1 with failure set (role: the
// file's recread_file_role): RECREAD_E_OPEN with the system's errno,
// RECREAD_E_NOT_REGULAR for a folder (errno EISDIR), FIFO, device or socket
// (errno 0), which hold no recording (opening a folder succeeds on Linux, a
// socket cannot be opened at all), RECREAD_E_ARGUMENT for a null path.
// Nothing blocks, not even on a FIFO.
int openInputFile(const char* path, int role, ReadFailure& failure) noexcept;

// read(2) of up to length bytes, repeated after an interruption: the bytes
// read, 0 at the end of the file, -1 with errno set when the read failed.
ssize_t readSome(int descriptor, void* destination, std::size_t length) noexcept;

// pread(2) of up to length bytes at offset, repeated until length bytes are
// read or the file ends: the bytes read, or -1 with errno set.
ssize_t readFully(int descriptor, void* destination, std::size_t length, std::int64_t offset) noexcept;

#endif
