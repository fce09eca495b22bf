/*
 * Keeps one line on standard error up to date from a background thread. ProgressTicker's thread
 * asks a describe function for the text and passes it to ProgressLine, whose mutex lets another
 * thread clear or redraw the line between ticks. For ReadProgress that function is describe(),
 * which builds a reading or a saving line from atomics that onProgress and readDone fill. On
 * destruction the ticker stops its thread first and clears the line afterwards.
 */
#include "progress_display.h"

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>

#include "checked_output.h"
#include "progress_layout.h"
#include "file_writer/atomic_file.h"
#include "terminal_width.h"

namespace {

// Bytes in the temporary file the MAT-file's writer is writing now, or -1.
std::int64_t temporaryBytes(const std::string& matFile) {
    std::string temporary;
    std::uint64_t bytes = 0;
    // -1 tells a missing temporary file from one that exists but is still empty.
    return standalone::temporaryFileOf(matFile, temporary, bytes) ? static_cast<std::int64_t>(bytes) : -1;
}

// The line as drawn: from its start, cut to the terminal's width, the rest
// of the old line erased.
std::string drawn(const std::string& text) {
    std::string line = "\r";
    // Cut before the erase sequence is appended, so that its bytes neither count as columns nor
    // get cut off.
    line += fitToColumns(text, progressColumns());
    line += "\033[K";
    return line;
}

}  // namespace

int progressColumns() { return terminalColumns(STDERR_FILENO); }

std::string formatDuration(double seconds) {
    // Negative times count as 0. 65 seconds give "1:05" and 3725 give "1:02:05".
    long total = std::lround(std::fmax(seconds, 0.0));
    char text[32];
    if (total >= 3600) {
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
    } else {
        std::snprintf(text, sizeof text, "%ld:%02ld", total / 60, total % 60);
    }
    return text;
}

std::string formatBytes(std::int64_t bytes) {
    char text[32];
    // Units of 1000 here, unlike memoryText's 1024.
    double value = static_cast<double>(bytes);
    if (value < 1e6) {
        std::snprintf(text, sizeof text, "%.1f kB", value / 1e3);
    } else if (value < 1e9) {
        std::snprintf(text, sizeof text, "%.1f MB", value / 1e6);
    } else {
        std::snprintf(text, sizeof text, "%.2f GB", value / 1e9);
    }
    return text;
}

void ProgressLine::draw(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    text_ = text;
    shown_ = true;
    writeStandardError(drawn(text_));
}

void ProgressLine::clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (shown_) writeStandardError("\r\033[K");
    // text_ is kept, so redraw() can bring the same line back after other output.
    shown_ = false;
}

void ProgressLine::redraw() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (text_.empty()) return;
    shown_ = true;
    writeStandardError(drawn(text_));
}

// thread_ is the last member declared, so the line, mutex and flag that tick() uses exist before
// the thread starts.
ProgressTicker::ProgressTicker(std::function<std::string()> describe)
    : describe_(std::move(describe)), thread_([this] { tick(); }) {}

ProgressTicker::~ProgressTicker() {
    {
        // The lock ends with this block, before the join: tick() must retake stopMutex_ to leave
        // its wait, so joining while holding it would deadlock.
        std::lock_guard<std::mutex> lock(stopMutex_);
        stop_ = true;
    }
    stopSignal_.notify_all();
    thread_.join();
    // Cleared after the join, since a last draw by the thread would otherwise put the line back.
    line_.clear();
}

void ProgressTicker::tick() {
    std::unique_lock<std::mutex> lock(stopMutex_);
    // Nothing is drawn for work that ends within half a second.
    if (stopSignal_.wait_for(lock, std::chrono::milliseconds(500), [this] { return stop_; })) return;
    do {
        // describe_ runs with stopMutex_ held, so the destructor waits for a draw in progress to
        // end.
        line_.draw(describe_());
    } while (!stopSignal_.wait_for(lock, std::chrono::milliseconds(250), [this] { return stop_; }));
}

ReadProgress::ReadProgress(std::string input, std::string matFile)
    : input_(std::move(input)), matFile_(std::move(matFile)) {}

void ReadProgress::readDone(std::uint64_t resultBytes) {
    resultBytes_ = resultBytes;
    savingSince_ = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    // Set last, so that a describe() that sees it true also sees the size and start time stored
    // above.
    readDone_ = true;
}

int ReadProgress::onProgress(void* user, std::uint64_t done, std::uint64_t total) {
    auto* progress = static_cast<ReadProgress*>(user);
    // Relaxed order is enough for figures that are just displayed.
    progress->total_.store(total, std::memory_order_relaxed);
    progress->done_.store(done, std::memory_order_relaxed);
    return 0;
}

std::string ReadProgress::describe() {
    double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    std::uint64_t total = total_.load(std::memory_order_relaxed);
    std::uint64_t done = done_.load(std::memory_order_relaxed);
    ProgressParts parts;
    parts.elapsed = formatDuration(elapsed);
    // A temporary file can appear before readDone() is called, and it alone switches the line to
    // saving. The result's size is then still 0, so just the bytes written are shown.
    if (!matFile_.empty() && (readDone_.load() || temporaryBytes(matFile_) >= 0)) {
        parts.lead = "saving ";
        parts.path = matFile_;
        const std::int64_t bytes = temporaryBytes(matFile_);
        const std::uint64_t result = resultBytes_.load();
        if (bytes >= 0 && result > 0) {
            // Capped because the file can grow larger than the expected result.
            parts.fraction = std::fmin(static_cast<double>(bytes) / static_cast<double>(result), 1.0);
            parts.counts = formatBytes(bytes) + " of " + formatBytes(static_cast<std::int64_t>(result));
            // Timed from the start of the save: a read of 60 s, 90 s elapsed and a quarter saved
            // give 30 * 0.75 / 0.25 = 90 s, "1:30 left".
            parts.left = timeLeft(elapsed - savingSince_.load(), parts.fraction);
        } else if (bytes >= 0) {
            parts.counts = formatBytes(bytes) + " written";
        }
    } else {
        parts.lead = "reading ";
        parts.path = input_;
        if (total > 0) {
            const double fraction = std::fmin(static_cast<double>(done) / static_cast<double>(total), 1.0);
            parts.fraction = fraction;
            parts.counts = std::to_string(std::lround(fraction * 100)) + "%";
            parts.left = timeLeft(elapsed, fraction);
        }
    }
    return layoutProgress(parts, progressColumns());
}

std::string timeLeft(double elapsed, double fraction) {
    // The negated comparisons also turn away NaN, and a fraction of 0 never reaches the division.
    if (!(fraction > 0) || fraction >= 1 || !(elapsed > 0)) return "";
    return formatDuration(elapsed * (1 - fraction) / fraction) + " left";
}
