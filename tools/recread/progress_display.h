// Progress on a terminal: one line on standard error, redrawn in place. Only
// used when standard error is a terminal; elsewhere recread prints plain lines.
#ifndef TOOLS_PROGRESS_DISPLAY_H
#define TOOLS_PROGRESS_DISPLAY_H

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "standard_streams.h"

// "1:05" or "1:02:03".
std::string formatDuration(double seconds);
// "12.3 kB", "12.3 MB", "1.23 GB"
std::string formatBytes(std::int64_t bytes);
// "1:05 left" for work of which fraction is done after elapsed seconds;
// empty when that tells nothing yet (nothing done, or all).
std::string timeLeft(double elapsed, double fraction);

// The width of the terminal the progress line is drawn on (standard error's).
int progressColumns();

// The single line, drawn and cleared, cut to the terminal's width; safe to
// use from two threads.
class ProgressLine {
public:
    void draw(const std::string& text);
    void clear();
    void redraw();

private:
    std::mutex mutex_;
    std::string text_;
    bool shown_ = false;
};

// A progress line redrawn four times a second by its own thread with what
// describe gives, nothing drawn for work that ends within half a second; the
// line is cleared when the ticker ends. Its owner's state that describe reads
// must be declared before the ticker, so that the ticker stops first.
class ProgressTicker {
public:
    explicit ProgressTicker(std::function<std::string()> describe);
    ~ProgressTicker();
    ProgressTicker(const ProgressTicker&) = delete;
    ProgressTicker& operator=(const ProgressTicker&) = delete;

    ProgressLine& line() { return line_; }

private:
    void tick();

    ProgressLine line_;
    std::function<std::string()> describe_;
    std::mutex stopMutex_;
    std::condition_variable stopSignal_;
    bool stop_ = false;
    std::thread thread_;
};

// Progress of one read and save: the share of the read done, as the reading
// core reports it through its progress callback, then, while a MAT-file is
// being written, the bytes written so far (of the result's, when known). Redrawn four times a second by
// its own thread.
class ReadProgress {
public:
    ReadProgress(std::string input, std::string matFile);
    ReadProgress(const ReadProgress&) = delete;
    ReadProgress& operator=(const ReadProgress&) = delete;

    // A recread_progress_fn; user is the ReadProgress. Never stops the read.
    static int onProgress(void* user, std::uint64_t done, std::uint64_t total);
    // The read is over; what follows is the save, of about resultBytes
    // (0: not known, as for a compressed save).
    void readDone(std::uint64_t resultBytes = 0);
    ProgressLine& line() { return ticker_.line(); }

private:
    std::string describe();

    std::string input_;
    std::string matFile_;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    std::atomic<std::uint64_t> done_{0};
    std::atomic<std::uint64_t> total_{0};
    std::atomic<bool> readDone_{false};
    std::atomic<std::uint64_t> resultBytes_{0};
    std::atomic<double> savingSince_{0.0};  // seconds after start_
    ProgressTicker ticker_{[this] { return describe(); }};
};

#endif
