/*
 * Turns the counters of a streamed read into the text of its progress line. The reading side
 * stores them through onScan() and written(), while the ticker calls describe() from its own
 * thread, which is why they are atomics. A total_ of zero stands for the time before the first
 * piece is written, and describe() chooses between its two texts by it.
 */
#include "stream_progress.h"

#include <cmath>

#include "progress_layout.h"

StreamProgress::StreamProgress(std::string input, std::string output, std::string unit)
    : input_(std::move(input)), output_(std::move(output)), unit_(std::move(unit)) {}

int StreamProgress::onScan(void* user, std::uint64_t done, std::uint64_t total) {
    auto* progress = static_cast<StreamProgress*>(user);
    progress->scanTotal_.store(total, std::memory_order_relaxed);
    progress->scanDone_.store(done, std::memory_order_relaxed);
    return 0;
}

void StreamProgress::written(std::uint64_t done, std::uint64_t total, std::uint64_t bytes) {
    bytes_.store(bytes, std::memory_order_relaxed);
    // Negative only until the first piece is reported; later calls keep that first time.
    if (writingSince_.load() < 0) {
        writingSince_.store(std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count());
    }
    total_.store(total, std::memory_order_relaxed);
    done_.store(done, std::memory_order_relaxed);
}

std::string StreamProgress::describe() {
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    const std::uint64_t total = total_.load(std::memory_order_relaxed);
    const std::uint64_t done = done_.load(std::memory_order_relaxed);
    ProgressParts parts;
    parts.elapsed = formatDuration(elapsed);
    if (total == 0) {
        parts.lead = "reading ";
        parts.path = input_;
        const std::uint64_t scanTotal = scanTotal_.load(std::memory_order_relaxed);
        // Without a scan total, as in a read that reports no scan, the line shows the path and no
        // share.
        if (scanTotal > 0) {
            // 250 of 1000 scanned gives 0.25 and "25%"; the cap holds the share at 1 should done
            // exceed the total.
            parts.fraction = std::fmin(
                  static_cast<double>(scanDone_.load(std::memory_order_relaxed)) / static_cast<double>(scanTotal), 1.0);
            parts.counts = std::to_string(std::lround(parts.fraction * 100)) + "%";
        }
        return layoutProgress(parts, progressColumns());
    }
    parts.lead = "writing ";
    parts.path = output_;
    parts.fraction = std::fmin(static_cast<double>(done) / static_cast<double>(total), 1.0);
    parts.counts = std::to_string(done) + " of " + std::to_string(total) + " " + unit_ + "  " +
                   formatBytes(static_cast<std::int64_t>(bytes_.load(std::memory_order_relaxed)));
    // The scan before the writing is not counted in the time left.
    parts.left = timeLeft(elapsed - writingSince_.load(), parts.fraction);
    return layoutProgress(parts, progressColumns());
}
