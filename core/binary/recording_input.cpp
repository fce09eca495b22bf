#include "recording_input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>

#ifdef _WIN32
#include "runtime/platform_windows.h"
#endif

namespace {

ReadFailure fileFailure(int status, int error) noexcept {
    ReadFailure failure;
    failure.status = status;
    failure.systemError = error;
    failure.file = RECREAD_FILE_RECORDING;
    return failure;
}

// A folder, FIFO, device or socket holds no recording.
ReadFailure notRegular(mode_t mode) noexcept { return fileFailure(RECREAD_E_NOT_REGULAR, S_ISDIR(mode) ? EISDIR : 0); }

}  // namespace

ReadFailure RecordingInput::open(const char* path) noexcept {
    close();
    if (path == nullptr) return fileFailure(RECREAD_E_ARGUMENT, 0);
#ifdef _WIN32
    // Binary mode: in text mode the C runtime ends the file at a 0x1A byte and drops carriage returns.
    int descriptor = ::_open(path, _O_RDONLY | _O_BINARY | _O_NOINHERIT);
#else
    // Non-blocking, so that opening a FIFO returns at once instead of waiting for a writer.
    int descriptor = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
#endif
    if (descriptor < 0) {
        const int error = errno;
        // A socket cannot be opened at all; it is still no regular file.
        struct stat status {};
        if (::stat(path, &status) == 0 && !S_ISREG(status.st_mode)) return notRegular(status.st_mode);
        return fileFailure(RECREAD_E_OPEN, error);
    }
    return take(descriptor, true, true);
}

ReadFailure RecordingInput::adopt(int descriptor, bool closeDescriptor) noexcept {
    close();
    if (descriptor < 0) return fileFailure(RECREAD_E_OPEN, EBADF);
#ifdef _WIN32
    // Windows moves the file pointer of the descriptor a positioned read goes through: the input reads through a
    // descriptor of its own to the same file, and the caller's stays where it is. A file whose other handles deny
    // reading cannot be opened again; it is then read through the caller's descriptor, as the only way there is.
    struct stat status {};
    if (::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode)) {
        int error = 0;
        const int own = windowsReopenForReading(descriptor, &error);
        if (own >= 0) {
            const ReadFailure taken = take(own, true, false);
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
    return take(descriptor, closeDescriptor, false);
}

ReadFailure RecordingInput::take(int descriptor, bool owned, bool openedHere) noexcept {
    descriptor_ = descriptor;
    owned_ = owned;
    struct stat status {};
    if (::fstat(descriptor, &status) != 0) {
        const int error = errno;
        close();
        return fileFailure(RECREAD_E_OPEN, error);
    }
    // Opening a folder succeeds on Linux; it is refused here.
    if (!S_ISREG(status.st_mode)) {
        close();
        return notRegular(status.st_mode);
    }
#ifndef _WIN32
    if (openedHere) {
        // Reads of a regular file never block; the flag only mattered for opening.
        // (A descriptor taken over keeps its flags: they are shared with its duplicates.)
        const int flags = ::fcntl(descriptor, F_GETFL);
        if (flags < 0 || ((flags & O_NONBLOCK) != 0 && ::fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) != 0)) {
            const int error = errno;
            close();
            return fileFailure(RECREAD_E_OPEN, error);
        }
    }
#else
    (void)openedHere;  // nothing opens without blocking on Windows: there are no FIFOs among files
#endif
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
