/*
 * Draws the progress line and writes a line for what became of each recording. finishedOne adds a
 * recording to the totals and then hands it to done, while progress draws the bar from those
 * totals plus the bytes under way. The caller sets total and bytesTotal before the first bar, and
 * gives recordings that were never queued straight to done, so that they stay out of the count.
 */
#include "convert_display.h"

#include <algorithm>
#include <cstdio>

#include "checked_output.h"
#include "progress_layout.h"
#include "tools/terminal_text.h"

void ScanDisplay::show(const std::string& text, bool now) {
    if (line_ == nullptr) return;
    auto time = std::chrono::steady_clock::now();
    // A text that comes too soon is dropped, not kept for later, so a last text that must be seen
    // needs now.
    if (!now && time - last_ < std::chrono::milliseconds(100)) return;
    last_ = time;
    line_->draw(text);
}

double ConvertDisplay::elapsed() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
}

void ConvertDisplay::done(const ConvertJob& job) {
    std::string text;
    const std::string input = pathText(job.input);
    switch (job.state) {
        case ConvertJob::converted:
            text = (job.warnings.empty() ? "converted " : "converted with warnings ") + input + " -> " +
                   pathText(job.output) + " (" + job.shape + ")" + (job.warnings.empty() ? "" : ": " + job.warnings);
            break;
        case ConvertJob::skipped:
            text = "skipped " + input + ": " + job.reason;
            break;
        default:
            text = "failed " + input + ": " + job.reason;
            break;
    }
    text = forTerminal(text) + "\n";
    if (terminal) {
        // On a terminal a skipped recording stays silent too, as its warnings are empty.
        if (job.state != ConvertJob::failed && job.warnings.empty()) return;
        line.clear();
        std::fputs(text.c_str(), stderr);
        line.redraw();
    } else if (!quiet) {
        standardOutput().write(text);
        flushStandardOutput();
    }
}

void ConvertDisplay::finishedOne(const ConvertJob& job) {
    ++finished;
    bytesDone += job.inputBytes;
    done(job);
}

void ConvertDisplay::progress(std::int64_t runningBytes) {
    if (!terminal) return;
    const auto now = std::chrono::steady_clock::now();
    // A change in finished draws at once. drawnFinished starts at the largest size_t, so the first
    // call draws as well.
    if (finished == drawnFinished && now - drawn < std::chrono::milliseconds(100)) return;
    drawn = now;
    drawnFinished = finished;
    const double seconds = elapsed();
    const std::int64_t done = std::min(bytesDone + std::max<std::int64_t>(runningBytes, 0), bytesTotal);
    ProgressParts parts;
    // With no bytes to convert the bar is full, which avoids dividing by zero.
    parts.fraction = bytesTotal > 0 ? static_cast<double>(done) / static_cast<double>(bytesTotal) : 1.0;
    parts.barWidth = 30;
    parts.counts = std::to_string(finished) + "/" + std::to_string(total) + " recordings  " + formatBytes(done) +
                   " of " + formatBytes(bytesTotal);
    parts.elapsed = formatDuration(seconds);
    parts.left = timeLeft(seconds, parts.fraction);
    line.draw(layoutProgress(parts, progressColumns()));
}

std::string counted(std::size_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}
