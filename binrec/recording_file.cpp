#include "recording_file.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>

RecordingStream openRecording(const char* fileName, std::int64_t& fileSize) noexcept {
    fileSize = 0;
    if (fileName == nullptr) return nullptr;
    RecordingStream stream(std::fopen(fileName, "rb"));
    if (!stream) return nullptr;
    struct stat status {};
    if (fstat(fileno(stream.get()), &status) != 0) return nullptr;
    if (S_ISDIR(status.st_mode)) {
        // Opening a folder for reading succeeds on Linux, but it holds no recording.
        errno = EISDIR;
        return nullptr;
    }
    if (S_ISREG(status.st_mode)) {
        fileSize = static_cast<std::int64_t>(status.st_size);
        return stream;
    }
    // Anything else must at least be seekable, as the channel blocks are read by position.
    if (fseeko(stream.get(), 0, SEEK_END) != 0) return nullptr;
    off_t end = ftello(stream.get());
    if (end < 0 || fseeko(stream.get(), 0, SEEK_SET) != 0) return nullptr;
    fileSize = static_cast<std::int64_t>(end);
    return stream;
}

bool readExactly(std::FILE* stream, void* destination, std::size_t bytes) noexcept {
    return std::fread(destination, 1, bytes, stream) == bytes;
}

bool seekTo(std::FILE* stream, std::int64_t position) noexcept {
    return position >= 0 && fseeko(stream, static_cast<off_t>(position), SEEK_SET) == 0;
}
