// Progress of a streamed read on a terminal: a text recording's scan of its
// data file (the share scanned), then the pieces written (rows of a binary
// recording, channels of a text one), the output's bytes and the time left.
// Redrawn four times a second by its own thread, nothing drawn for a read
// that ends within half a second.
#ifndef TOOLS_STREAM_PROGRESS_H
#define TOOLS_STREAM_PROGRESS_H

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

#include "progress_display.h"

class StreamProgress {
public:
    // unit: "rows" or "channels".
    StreamProgress(std::string input, std::string output, std::string unit);
    StreamProgress(const StreamProgress&) = delete;
    StreamProgress& operator=(const StreamProgress&) = delete;

    // A recread_progress_fn for the scan; user is the StreamProgress.
    static int onScan(void* user, std::uint64_t done, std::uint64_t total);
    // done of total units written, bytes of output so far.
    void written(std::uint64_t done, std::uint64_t total, std::uint64_t bytes);
    ProgressLine& line() { return ticker_.line(); }

private:
    std::string describe();

    std::string input_;
    std::string output_;
    std::string unit_;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    std::atomic<std::uint64_t> scanDone_{0};
    std::atomic<std::uint64_t> scanTotal_{0};
    std::atomic<std::uint64_t> done_{0};
    std::atomic<std::uint64_t> total_{0};
    std::atomic<std::uint64_t> bytes_{0};
    // When writing began, in seconds since start_ (the scan before it is not counted in the time left).
    std::atomic<double> writingSince_{-1.0};
    ProgressTicker ticker_{[this] { return describe(); }};
};

#endif
