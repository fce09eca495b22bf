// A growable array of bytes that never throws: growth reports failure
// instead, so that a reader can turn it into a failure of its own.
#ifndef CORE_TEXT_BYTE_BUFFER_H
#define CORE_TEXT_BYTE_BUFFER_H

#include <cstddef>
#include <cstring>

#include "runtime/reader_memory.h"

struct ByteBuffer {
    char* data = nullptr;
    std::size_t size = 0;
    std::size_t capacity = 0;
    std::size_t failedRequest = 0;  // bytes of the last growth that could not be had

    ByteBuffer() = default;
    ByteBuffer(const ByteBuffer&) = delete;
    ByteBuffer& operator=(const ByteBuffer&) = delete;
    ~ByteBuffer() { releaseMemoryBlock(data); }

    // Makes room for at least wanted bytes; false when the memory cannot be had.
    bool reserve(std::size_t wanted) noexcept {
        if (wanted <= capacity) return true;
        std::size_t grown = capacity < 64 ? 64 : capacity;
        while (grown < wanted) {
            if (grown > static_cast<std::size_t>(-1) / 2) {
                grown = wanted;
                break;
            }
            grown *= 2;
        }
        void* moved = obtainMemoryBlock(data, grown);
        if (moved == nullptr) {
            failedRequest = grown;
            return false;
        }
        data = static_cast<char*>(moved);
        capacity = grown;
        return true;
    }

    bool append(const char* bytes, std::size_t count) noexcept {
        if (count > static_cast<std::size_t>(-1) - size) {
            noteAllocationUnavailable();
            failedRequest = static_cast<std::size_t>(-1);
            return false;
        }
        if (!reserve(size + count)) return false;
        if (count > 0) std::memcpy(data + size, bytes, count);
        size += count;
        return true;
    }

    bool push(char byte) noexcept {
        if (size == capacity && !reserve(size + 1)) return false;
        data[size++] = byte;
        return true;
    }

    void release() noexcept {
        releaseMemoryBlock(data);
        data = nullptr;
        size = capacity = 0;
    }
};

#endif
