#include "core/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#ifdef _WIN32
#include "runtime/platform_windows.h"
#endif

void InputFile::close() noexcept {
    if (descriptor >= 0) ::close(descriptor);
    descriptor = -1;
}

namespace {

// A folder, FIFO, device or socket holds no recording.
ReadFailure notRegular(int role, mode_t mode) noexcept {
    return fileFailure(RECREAD_E_NOT_REGULAR, role, S_ISDIR(mode) ? EISDIR : 0);
}

}  // namespace

int openInputFile(const char* path, int role, ReadFailure& failure) noexcept {
    if (path == nullptr) {
        failure = fileFailure(RECREAD_E_ARGUMENT, role, 0);
        return -1;
    }
#ifdef _WIN32
    // Binary mode: in text mode the C runtime ends the file at a 0x1A byte and drops carriage returns.
    int descriptor = _open(path, _O_RDONLY | _O_BINARY | _O_NOINHERIT);
#else
    // Non-blocking, so that opening a FIFO returns at once instead of waiting for a writer.
    int descriptor = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
#endif
    if (descriptor < 0) {
        const int error = errno;
        // A socket cannot be opened at all, nor can Windows open a folder as a file; neither is a regular file.
        struct stat status {};
        failure = stat(path, &status) == 0 && !S_ISREG(status.st_mode) ? notRegular(role, status.st_mode)
                                                                       : fileFailure(RECREAD_E_OPEN, role, error);
        return -1;
    }
    struct stat status {};
    if (fstat(descriptor, &status) != 0) {
        failure = fileFailure(RECREAD_E_OPEN, role, errno);
        ::close(descriptor);
        return -1;
    }
    if (!S_ISREG(status.st_mode)) {
        failure = notRegular(role, status.st_mode);
        ::close(descriptor);
        return -1;
    }
#ifndef _WIN32
    // Reads of a regular file never block; the flag only mattered for opening.
    int flags = fcntl(descriptor, F_GETFL);
    if (flags < 0 || fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        failure = fileFailure(RECREAD_E_OPEN, role, errno);
        ::close(descriptor);
        return -1;
    }
#endif
    return descriptor;
}

ssize_t readSome(int descriptor, void* destination, std::size_t length) noexcept {
    for (;;) {
#ifdef _WIN32
        // The C runtime reads at most INT_MAX bytes at once.
        ssize_t got = _read(descriptor, destination, static_cast<unsigned>(length < INT_MAX ? length : INT_MAX));
#else
        ssize_t got = read(descriptor, destination, length);
#endif
        if (got >= 0 || errno != EINTR) return got;
    }
}

ssize_t readFully(int descriptor, void* destination, std::size_t length, std::int64_t offset) noexcept {
    std::size_t done = 0;
    auto* bytes = static_cast<char*>(destination);
    while (done < length) {
#ifdef _WIN32
        int error = 0;
        const std::int64_t got = windowsReadAt(descriptor, bytes + done, length - done,
                                               offset + static_cast<std::int64_t>(done), &error);
        if (got < 0) {
            errno = error;
            return -1;
        }
#else
        ssize_t got = pread(descriptor, bytes + done, length - done, static_cast<off_t>(offset + static_cast<std::int64_t>(done)));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return -1;
#endif
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
    }
    return static_cast<ssize_t>(done);
}
