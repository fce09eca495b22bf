#include "input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

std::FILE* openInputFile(const char* path) noexcept {
    if (path == nullptr) return nullptr;
    // Non-blocking, so that opening a FIFO returns at once instead of waiting for a writer.
    int descriptor = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) return nullptr;
    struct stat status {};
    int flags = -1;
    if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode) || (flags = fcntl(descriptor, F_GETFL)) < 0 ||
        fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        close(descriptor);
        return nullptr;
    }
    std::FILE* file = fdopen(descriptor, "rb");
    if (file == nullptr) close(descriptor);
    return file;
}
