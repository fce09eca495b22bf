// An input file of a text recording (header or data file), open for reading
// and closed by its owner however the call ends.
#ifndef TXTREC_INPUT_FILE_H
#define TXTREC_INPUT_FILE_H

#include <cstdio>

struct InputFile {
    std::FILE* file = nullptr;

    InputFile() = default;
    explicit InputFile(std::FILE* opened) noexcept : file(opened) {}
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    ~InputFile() { close(); }

    void close() noexcept {
        if (file != nullptr) std::fclose(file);
        file = nullptr;
    }
};

// path opened for reading, or null when it cannot be opened or is not a
// regular file: a folder, FIFO, device or socket holds no recording (opening
// a folder succeeds on Linux). Nothing blocks, not even on a FIFO.
std::FILE* openInputFile(const char* path) noexcept;

#endif
