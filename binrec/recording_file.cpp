#include "recording_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>

RecordingStream openRecording(const char* fileName, std::int64_t& fileSize) noexcept {
    fileSize = 0;
    if (fileName == nullptr) return nullptr;
    // Non-blocking, so that opening a FIFO returns at once instead of waiting for a writer.
    int descriptor = open(fileName, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) return nullptr;
    struct stat status {};
    if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        // A folder, FIFO, device or socket holds no recording (opening a folder succeeds on Linux).
        int error = S_ISDIR(status.st_mode) ? EISDIR : ENODEV;
        close(descriptor);
        errno = error;
        return nullptr;
    }
    int flags = fcntl(descriptor, F_GETFL);
    RecordingStream stream(flags >= 0 && fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) == 0 ? fdopen(descriptor, "rb")
                                                                                                : nullptr);
    if (!stream) {
        close(descriptor);
        return nullptr;
    }
    fileSize = static_cast<std::int64_t>(status.st_size);
    return stream;
}

bool readExactly(std::FILE* stream, void* destination, std::size_t bytes) noexcept {
    return std::fread(destination, 1, bytes, stream) == bytes;
}

bool seekTo(std::FILE* stream, std::int64_t position) noexcept {
    return position >= 0 && fseeko(stream, static_cast<off_t>(position), SEEK_SET) == 0;
}
