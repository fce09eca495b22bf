/*
 * Keeps a CRC-32 for each part of the data a writer hands over, then checks the file against those
 * sums by reading it back. addWrittenRegions sums from memory and writtenRegionsReadBack from the
 * descriptor, both handing one task per region to runTasks. The sums describe the data as it was
 * in memory, so the bytes must not change while they are being summed. In the read-back the
 * workers share a stop flag, and the first failure sets it and is the one reported.
 */
#include "file_writer/written_regions.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <new>

#include "file_writer/file_calls.h"
#include "runtime/worker_threads.h"

namespace standalone::internal {

namespace {

// Regions of data are summed in parts of this size, and read back in runs
// of at most readBytes (which stay in the processor's cache for the sum).
constexpr std::uint64_t partBytes = std::uint64_t{8} << 20;
constexpr std::uint64_t readBytes = std::uint64_t{1} << 20;

}  // namespace

const char* const notAsWritten = "the file does not read back as written";

std::uint32_t crc32Of(std::uint32_t crc, const void* bytes, std::size_t length) {
    // libdeflate's is zlib's CRC-32, several times faster.
    return libdeflate_crc32(crc, bytes, length);
}

std::uint32_t crc32Joined(std::uint32_t first, std::uint32_t second, std::uint64_t secondLength) {
    return static_cast<std::uint32_t>(crc32_combine64(first, second, static_cast<z_off64_t>(secondLength)));
}

bool addWrittenRegions(WrittenRegions& regions, std::uint64_t offset, const unsigned char* data, std::uint64_t length,
                       unsigned threads) {
    if (length == 0) return true;
    // Rounds up, so 20 MiB makes three parts of 8, 8 and 4 MiB.
    const std::size_t parts = static_cast<std::size_t>((length + partBytes - 1) / partBytes);
    const std::size_t first = regions.size();
    try {
        // All elements exist before the workers start, so each fills its own without a lock and
        // the vector never reallocates under them.
        regions.resize(first + parts);
    } catch (const std::bad_alloc&) {
        return false;
    }
    auto sum = [&](std::size_t part) {
        const std::uint64_t from = std::uint64_t{part} * partBytes;
        WrittenRegion& region = regions[first + part];
        region.offset = offset + from;
        region.length = std::min(partBytes, length - from);
        region.crc32 = crc32Of(0, data + from, static_cast<std::size_t>(region.length));
    };
    runTasks(parts, threadsFor(parts, 1, threads), sum);
    return true;
}

bool writtenRegionsReadBack(int descriptor, const WrittenRegions& regions, unsigned threads, WriteFailure& failure) {
    std::atomic<bool> stop{false};
    std::atomic<int> error{0};
    std::atomic<const char*> reason{nullptr};
    auto failWith = [&](int systemError, const char* ownReason) {
        int noError = 0;
        const char* noReason = nullptr;
        // Only the first caller gets past the exchange, so later failures cannot replace its error
        // or reason.
        if (stop.exchange(true)) return;
        if (ownReason != nullptr)
            reason.compare_exchange_strong(noReason, ownReason);
        else
            error.compare_exchange_strong(noError, systemError != 0 ? systemError : EIO);
    };
    if (regions.empty()) return true;
    // Starting at 1 keeps the buffer from being zero bytes when every region is empty.
    std::uint64_t largest = 1;
    for (const WrittenRegion& region : regions) largest = std::max(largest, region.length);
    const std::size_t bufferBytes = static_cast<std::size_t>(std::min(largest, readBytes));
    auto check = [&](std::size_t index) {
        if (stop.load()) return;
        const WrittenRegion& region = regions[index];
        auto* buffer = static_cast<unsigned char*>(std::malloc(bufferBytes));
        if (buffer == nullptr) {
            failWith(ENOMEM, nullptr);
            return;
        }
        std::uint32_t crc = 0;
        std::uint64_t done = 0;
        while (done < region.length && !stop.load()) {
            // An 8 MiB region passes through the 1 MiB buffer in eight reads or more, since pread
            // may return less than asked; the sum carries on from one read to the next.
            const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(bufferBytes, region.length - done));
            const ssize_t got = file_calls::pread(descriptor, buffer, want, static_cast<off_t>(region.offset + done));
            // done has not moved, so the interrupted read is repeated at the same offset.
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) {
                failWith(errno, nullptr);
                break;
            }
            // want is at least 1 here, so a read of nothing means the file ends before the region
            // does.
            if (got == 0) {
                failWith(0, "the file was written incompletely");
                break;
            }
            crc = crc32Of(crc, buffer, static_cast<std::size_t>(got));
            done += static_cast<std::uint64_t>(got);
        }
        std::free(buffer);
        // A region left early, after a failure here or in another worker, has only a partial sum,
        // which must not be judged.
        if (done == region.length && crc != region.crc32) failWith(0, notAsWritten);
    };
    runTasks(regions.size(), threadsFor(regions.size(), 1, threads), check);
    if (!stop.load()) return true;
    // Just one field of failure is set; the other keeps what the caller put there.
    if (const char* own = reason.load(); own != nullptr)
        failure.reason = own;
    else
        failure.error = error.load();
    return false;
}

}  // namespace standalone::internal
