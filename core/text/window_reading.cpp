/*
 * Fills a caller's buffer with one window of a file by reading fixed slices in parallel, and
 * splits text into pieces that end on separators. Each slice has its own place in the buffer and
 * its own count, so the threads share only the errno of a failure.
 */
#include "window_reading.h"

#include <algorithm>
#include <atomic>
#include <cerrno>

#include "core/input_file.h"

namespace {

constexpr std::size_t sliceBytes = std::size_t{1} << 20;  // read by one thread

}  // namespace

long long readWindow(int descriptor, std::int64_t offset, char* destination, std::size_t length, unsigned threads,
                     WorkerTeam& team, int& error) noexcept {
    length = std::min(length, maxWindowBytes);
    const std::size_t slices = (length + sliceBytes - 1) / sliceBytes;
    // A full window makes 64 slices, so one entry is spare.
    std::size_t got[maxWindowBytes / sliceBytes + 1] = {};
    std::atomic<int> failed{0};
    auto read = [&](std::size_t s) noexcept {
        std::size_t begin = s * sliceBytes;
        std::size_t want = std::min(sliceBytes, length - begin);
        ssize_t done = readFully(descriptor, destination + begin, want, offset + static_cast<std::int64_t>(begin));
        if (done < 0) {
            int expected = 0;
            // Only the first failure is kept. A zero errno becomes EIO, because zero in failed
            // means success.
            failed.compare_exchange_strong(expected, errno != 0 ? errno : EIO, std::memory_order_relaxed);
            return;
        }
        got[s] = static_cast<std::size_t>(done);
    };
    team.run(slices, threads, read);
    if (failed.load() != 0) {
        error = failed.load();
        return -1;
    }
    // The bytes up to the first short slice are those of the file.
    std::size_t total = 0;
    for (std::size_t s = 0; s < slices; ++s) {
        total += got[s];
        if (got[s] < std::min(sliceBytes, length - s * sliceBytes)) break;
    }
    return static_cast<long long>(total);
}

std::size_t cutAtSeparators(const char* begin, const char* end, std::size_t wanted, const char** ends) noexcept {
    const std::size_t length = static_cast<std::size_t>(end - begin);
    wanted = std::max<std::size_t>(wanted, 1);
    std::size_t count = 0;
    const char* start = begin;
    for (std::size_t i = 1; i <= wanted && start < end; ++i) {
        const char* cut = i == wanted ? end : begin + length / wanted * i;
        if (cut < start) cut = start;
        // For 100 bytes and 3 pieces the searches start at 33 and 66; a token reaching past 66
        // makes the second start where the first piece ended.
        if (cut < end) cut = afterSeparator(cut, end);
        ends[count++] = cut;
        start = cut;
    }
    return count;
}
