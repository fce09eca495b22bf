#include "large_buffer.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "reader_memory.h"
#include "worker_threads.h"

#ifdef _WIN32
#include "platform_windows.h"

namespace {

// Looked up once by name: a weak symbol never binds across DLLs.
void countMapping(int change) noexcept {
    static auto* const hostCountsMappings = hostHook<void(int)>("hostCountsMappings");
    if (hostCountsMappings != nullptr) hostCountsMappings(change);
}

}  // namespace
#else
// Weak: resolves to null in a host that does not count live mappings (the
// stand-in does, so that tests see a large block leaked as they see a matrix).
extern "C" __attribute__((weak, visibility("default"))) void hostCountsMappings(int change);

namespace {

void countMapping(int change) noexcept {
    if (hostCountsMappings != nullptr) hostCountsMappings(change);
}

}  // namespace
#endif

namespace {

// Below this, the heap is quicker than a fresh mapping.
constexpr std::size_t mapThreshold = std::size_t{4} << 20;

std::size_t pageSize() noexcept {
#ifdef _WIN32
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    return system.dwPageSize > 0 ? system.dwPageSize : 4096;
#else
    long size = sysconf(_SC_PAGESIZE);
    return size > 0 ? static_cast<std::size_t>(size) : 4096;
#endif
}

// Plain pages on purpose: on a virtual machine that hands its free memory
// back to the host in blocks of a huge page and more, a huge page taken
// after a pause is backed by the host again on its first touch, several
// times the cost of the plain page faults it saves (a fresh 187 MB on 15
// threads: 38-59 ms in huge pages after 3 s idle, 10-15 ms in plain pages).
// A reader's own memory asks the host first; a host matrix's storage does not.
// *refused (when given) tells a refusal by the host's hook from memory not to be had.
void* allocateZeroed(std::size_t bytes, std::size_t* mappedBytes, bool readerMemory, bool* refused = nullptr) noexcept {
    *mappedBytes = 0;
    if (refused != nullptr) *refused = false;
    const std::size_t page = pageSize();
    if (bytes > SIZE_MAX - page) {
        if (readerMemory) noteAllocationUnavailable();
        return nullptr;
    }
    if (readerMemory && !allocationGranted(bytes)) {
        if (refused != nullptr) *refused = true;
        return nullptr;
    }
    if (bytes < mapThreshold) {
        // calloc(0) may return null; ask for one byte so that an empty block is still valid.
        return std::calloc(bytes == 0 ? 1 : bytes, 1);
    }
    std::size_t length = (bytes + page - 1) / page * page;
#ifdef _WIN32
    // Committed pages, zero-filled by the system on first touch.
    void* mapped = VirtualAlloc(nullptr, length, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (mapped == nullptr) return nullptr;
#else
    void* mapped = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) return nullptr;
#endif
    countMapping(1);
    *mappedBytes = length;
    return mapped;
}

#ifndef _WIN32
// Giving pages back to the kernel costs about as much as their first touch,
// and munmap does it on one thread: a large block is emptied by several
// threads first, each its own stretch (the kernel frees disjoint stretches of
// one mapping in parallel), and then unmapped.
constexpr std::size_t parallelReleaseBytes = std::size_t{64} << 20;
constexpr std::size_t releasePieceBytes = std::size_t{8} << 20;
constexpr std::size_t releaseBytesPerThread = std::size_t{8} << 20;
// Beyond this, more threads only wait for one another in the kernel.
constexpr unsigned releaseThreadLimit = 8;

void emptyPages(void* data, std::size_t mappedBytes) noexcept {
    unsigned threads = callThreadCount();
    if (threads > releaseThreadLimit) threads = releaseThreadLimit;
    threads = threadsFor(mappedBytes, releaseBytesPerThread, threads);
    if (threads < 2) return;
    auto* bytes = static_cast<unsigned char*>(data);
    const std::size_t pieces = (mappedBytes + releasePieceBytes - 1) / releasePieceBytes;
    auto empty = [&](std::size_t piece) noexcept {
        const std::size_t begin = piece * releasePieceBytes;
        madvise(bytes + begin, std::min(releasePieceBytes, mappedBytes - begin), MADV_DONTNEED);
    };
    runTasks(pieces, threads, empty);
}
#endif

void releaseMemory(void* data, std::size_t mappedBytes) noexcept {
    if (data == nullptr) return;
    if (mappedBytes == 0) {
        std::free(data);
    } else {
#ifdef _WIN32
        VirtualFree(data, 0, MEM_RELEASE);
#else
        if (mappedBytes >= parallelReleaseBytes && !insideTask()) emptyPages(data, mappedBytes);
        munmap(data, mappedBytes);
#endif
        countMapping(-1);
    }
}

}  // namespace

std::size_t memoryPageBytes() noexcept { return pageSize(); }

void prepareForWriting(void* data, std::size_t bytes, unsigned threads) noexcept {
#if defined(MADV_POPULATE_WRITE)
    if (data == nullptr || bytes < mapThreshold || threads > fewThreadsLimit || insideTask()) return;
    constexpr std::size_t pieceBytes = std::size_t{16} << 20;
    const std::size_t page = pageSize();
    const auto start = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t begin = (start + page - 1) / page * page;
    const std::uintptr_t end = (start + bytes) / page * page;
    if (end <= begin) return;
    const std::size_t length = end - begin;
    const std::size_t pieces = (length + pieceBytes - 1) / pieceBytes;
    auto populate = [&](std::size_t piece) noexcept {
        const std::size_t offset = piece * pieceBytes;
        // A refusal (an old kernel, memory that cannot be faulted in ahead)
        // leaves the pages to be faulted in by the writes themselves.
        madvise(reinterpret_cast<void*>(begin + offset), std::min(pieceBytes, length - offset), MADV_POPULATE_WRITE);
    };
    runTasks(pieces, std::max(threads, 1u), populate);
#else
    (void)data;
    (void)bytes;
    (void)threads;
#endif
}

void releasePages(unsigned char* data, std::size_t mappedBytes, std::size_t offset, std::size_t length) noexcept {
    if (data == nullptr || mappedBytes == 0 || length == 0) return;
    const std::size_t page = pageSize();
    const std::size_t begin = (offset + page - 1) / page * page;
    const std::size_t end = std::min((offset + length) / page * page, mappedBytes);
#ifdef _WIN32
    // Decommitted pages go back to the system; committed again, they read as zeros.
    if (end > begin && VirtualFree(data + begin, end - begin, MEM_DECOMMIT)) {
        VirtualAlloc(data + begin, end - begin, MEM_COMMIT, PAGE_READWRITE);
    }
#else
    if (end > begin) madvise(data + begin, end - begin, MADV_DONTNEED);
#endif
}

void releasePages(const ByteBlock& block, std::size_t offset, std::size_t length) noexcept {
    releasePages(block.get(), block.get_deleter().bytes, offset, length);
}

double* allocateDoublesRaw(std::size_t count, std::size_t* mappedBytes) noexcept {
    *mappedBytes = 0;
    if (count > SIZE_MAX / sizeof(double)) return nullptr;
    return static_cast<double*>(allocateZeroed(count * sizeof(double), mappedBytes, false));
}

void releaseDoubles(double* data, std::size_t mappedBytes) noexcept { releaseMemory(data, mappedBytes); }

void LargeBufferRelease::operator()(void* data) const noexcept { releaseMemory(data, bytes); }

DoubleBuffer allocateDoubles(std::size_t count) noexcept {
    std::size_t mapped = 0;
    if (count > SIZE_MAX / sizeof(double)) {
        noteAllocationUnavailable();
        return DoubleBuffer(nullptr, LargeBufferRelease{0});
    }
    auto* data = static_cast<double*>(allocateZeroed(count * sizeof(double), &mapped, true));
    return DoubleBuffer(data, LargeBufferRelease{mapped});
}

ByteBlock allocateBytes(std::size_t bytes) noexcept { return allocateBytes(bytes, nullptr); }

ByteBlock allocateBytes(std::size_t bytes, bool* refused) noexcept {
    std::size_t mapped = 0;
    auto* data = static_cast<unsigned char*>(allocateZeroed(bytes, &mapped, true, refused));
    return ByteBlock(data, LargeBufferRelease{mapped});
}
