// The recording as an open stream: opening for binary reading, its size, and
// positioned reads with 64-bit offsets.
#ifndef BINREC_RECORDING_FILE_H
#define BINREC_RECORDING_FILE_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

struct StreamClose {
    void operator()(std::FILE* stream) const noexcept { std::fclose(stream); }
};
using RecordingStream = std::unique_ptr<std::FILE, StreamClose>;

// Opens fileName for binary reading and finds its size in bytes. Null when
// the file cannot be opened (a null name, a missing or unreadable file) or is
// not a regular file (a folder, FIFO, device or socket); nothing blocks.
RecordingStream openRecording(const char* fileName, std::int64_t& fileSize) noexcept;

// Reads exactly bytes bytes; false when the read comes up short.
bool readExactly(std::FILE* stream, void* destination, std::size_t bytes) noexcept;

// Moves to position bytes from the start of the file; false on failure.
bool seekTo(std::FILE* stream, std::int64_t position) noexcept;

#endif
