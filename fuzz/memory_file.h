// A file that lives in memory (memfd), reachable by a path that the readers
// open like any other: no disk traffic per fuzz input.
#ifndef FUZZ_MEMORY_FILE_H
#define FUZZ_MEMORY_FILE_H

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

class MemoryFile {
public:
    explicit MemoryFile(const char* name) : descriptor_(memfd_create(name, MFD_CLOEXEC)) {
        if (descriptor_ < 0) std::abort();
        path_ = "/proc/self/fd/" + std::to_string(descriptor_);
    }
    ~MemoryFile() { close(descriptor_); }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    // Replaces the contents with bytes.
    void assign(const void* bytes, std::size_t size) {
        if (ftruncate(descriptor_, 0) != 0) std::abort();
        const char* next = static_cast<const char*>(bytes);
        std::size_t done = 0;
        while (done < size) {
            ssize_t written = pwrite(descriptor_, next + done, size - done, static_cast<off_t>(done));
            if (written <= 0) std::abort();
            done += static_cast<std::size_t>(written);
        }
    }

    const std::string& path() const { return path_; }
    // The last part of the path: the name of this file inside /proc/self/fd/.
    std::string name() const { return std::to_string(descriptor_); }

private:
    int descriptor_;
    std::string path_;
};

#endif
