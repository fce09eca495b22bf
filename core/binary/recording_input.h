// The recording's file, read by position: opened as every input is
// (core/input_file.h), regular files only, its size taken once, and
// every read a positioned read with a 64-bit offset, so that worker threads
// may read different channels at once.
#ifndef CORE_BINARY_RECORDING_INPUT_H
#define CORE_BINARY_RECORDING_INPUT_H

#include <cstddef>
#include <cstdint>

#include "core/read_failure.h"

class RecordingInput {
public:
    RecordingInput() = default;
    ~RecordingInput() { close(); }
    RecordingInput(const RecordingInput&) = delete;
    RecordingInput& operator=(const RecordingInput&) = delete;

    // Opens path as every input is opened (core/input_file.h): RECREAD_E_OPEN
    // with errno when it cannot be opened; RECREAD_E_NOT_REGULAR for a folder
    // (errno EISDIR), FIFO, device or socket.
    ReadFailure open(const char* path) noexcept;
    // Takes an open descriptor, closed with the input when closeDescriptor is
    // set (also when it is refused). The same failures as open.
    ReadFailure adopt(int descriptor, bool closeDescriptor) noexcept;
    void close() noexcept;

    bool isOpen() const noexcept { return descriptor_ >= 0; }
    std::int64_t size() const noexcept { return size_; }
    int descriptor() const noexcept { return descriptor_; }

    // Reads exactly bytes bytes at position. False when the file ends first
    // (*error 0) or a read fails (*error its errno).
    bool readAt(void* destination, std::size_t bytes, std::int64_t position, int* error) const noexcept;

private:
    ReadFailure take(int descriptor, bool owned) noexcept;

    int descriptor_ = -1;
    int handedOver_ = -1;  // on Windows: the caller's descriptor, read beside (not through), closed with the input
    bool owned_ = false;
    std::int64_t size_ = 0;
};

#endif
