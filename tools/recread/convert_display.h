// What recread convert shows while it runs: the progress line of the scan
// and of the conversions on a terminal (standard error), and a line for each
// recording done, plain on standard output elsewhere.
#ifndef TOOLS_RECREAD_CONVERT_DISPLAY_H
#define TOOLS_RECREAD_CONVERT_DISPLAY_H

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "convert_jobs.h"
#include "progress_display.h"

// The progress line of the scan, on a terminal, redrawn ten times a second at most.
class ScanDisplay {
public:
    explicit ScanDisplay(ProgressLine* line) : line_(line) {}
    void show(const std::string& text, bool now = false);

private:
    ProgressLine* line_;
    std::chrono::steady_clock::time_point last_{};
};

struct ConvertDisplay {
    bool terminal = false;
    bool quiet = false;
    ProgressLine line;
    std::chrono::steady_clock::time_point begin = std::chrono::steady_clock::now();
    // Of the recordings to convert: how many, their bytes, and those done.
    std::size_t total = 0, finished = 0;
    std::int64_t bytesTotal = 0, bytesDone = 0;
    // When the bar was drawn last, and with how many done: redrawn ten
    // times a second at most while that number stays.
    std::chrono::steady_clock::time_point drawn{};
    std::size_t drawnFinished = static_cast<std::size_t>(-1);

    double elapsed() const;
    // One recording done: a plain line, or on a terminal a failure or a
    // warning above the bar.
    void done(const ConvertJob& job);
    // One of the recordings to convert is done.
    void finishedOne(const ConvertJob& job);
    // The bar, on a terminal: the bytes of the recordings done, and
    // runningBytes of those being converted (their shares done).
    void progress(std::int64_t runningBytes = 0);
};

// "N files" or "1 file that is ..."
std::string counted(std::size_t count, const char* one, const char* many);

#endif
