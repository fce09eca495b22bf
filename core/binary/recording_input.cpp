#include "recording_input.h"

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>

#include "core/input_file.h"

#ifdef _WIN32
#include "runtime/platform_windows.h"
#endif

namespace {

ReadFailure recordingFailure(int status, int error) noexcept {
    return fileFailure(status, RECREAD_FILE_RECORDING, error);
}

}  // namespace

ReadFailure RecordingInput::open(const char* path) noexcept {
    close();
    ReadFailure failure;
    const int descriptor = openInputFile(path, RECREAD_FILE_RECORDING, failure);
    if (descriptor < 0) return failure;
    return take(descriptor, true);
}

ReadFailure RecordingInput::adopt(int descriptor, bool closeDescriptor) noexcept {
    close();
    if (descriptor < 0) return recordingFailure(RECREAD_E_OPEN, EBADF);
#ifdef _WIN32
    // Windows moves the file pointer of the descriptor a positioned read goes through: the input reads through a
    // descriptor of its own to the same file, and the caller's stays where it is. A file whose other handles deny
    // reading cannot be opened again; it is then read through the caller's descriptor, as the only way there is.
    struct stat status {};
    if (::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode)) {
        int error = 0;
        const int own = windowsReopenForReading(descriptor, &error);
        if (own >= 0) {
            const ReadFailure taken = take(own, true);
            if (closeDescriptor) {
                if (taken.failed()) {
                    ::close(descriptor);
                } else {
                    handedOver_ = descriptor;  // closed with the input, as the caller asked
                }
            }
            return taken;
        }
    }
#endif
    return take(descriptor, closeDescriptor);
}

ReadFailure RecordingInput::take(int descriptor, bool owned) noexcept {
    descriptor_ = descriptor;
    owned_ = owned;
    struct stat status {};
    if (::fstat(descriptor, &status) != 0) {
        const int error = errno;
        close();
        return recordingFailure(RECREAD_E_OPEN, error);
    }
    // A descriptor taken over may be of a folder, FIFO, device or socket, which hold no recording. (It keeps its
    // flags: they are shared with its duplicates.)
    if (!S_ISREG(status.st_mode)) {
        close();
        return recordingFailure(RECREAD_E_NOT_REGULAR, S_ISDIR(status.st_mode) ? EISDIR : 0);
    }
    size_ = static_cast<std::int64_t>(status.st_size);
    return ReadFailure{};
}

void RecordingInput::close() noexcept {
    if (descriptor_ >= 0 && owned_) ::close(descriptor_);
    if (handedOver_ >= 0) ::close(handedOver_);
    descriptor_ = -1;
    handedOver_ = -1;
    owned_ = false;
    size_ = 0;
}

bool RecordingInput::readAt(void* destination, std::size_t bytes, std::int64_t position, int* error) const noexcept {
    *error = 0;
    auto* out = static_cast<unsigned char*>(destination);
    if (position < 0) return false;
    while (bytes > 0) {
        const std::size_t piece = bytes < (std::size_t{1} << 30) ? bytes : (std::size_t{1} << 30);
#ifdef _WIN32
        const std::int64_t got = windowsReadAt(descriptor_, out, piece, position, error);
        if (got < 0) return false;
#else
        const ssize_t got = ::pread(descriptor_, out, piece, static_cast<off_t>(position));
        if (got < 0) {
            if (errno == EINTR) continue;
            *error = errno;
            return false;
        }
#endif
        if (got == 0) return false;
        out += got;
        bytes -= static_cast<std::size_t>(got);
        position += got;
    }
    return true;
}
