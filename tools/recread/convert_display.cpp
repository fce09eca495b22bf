/*
 * Shows conversion results and a progress bar, on standard error for a terminal and standard
 * output elsewhere. A finished job enters through finishedOne, which adds to the counters before
 * done words its result. The bar is built from those same counters by progress, a separate call
 * that finishedOne does not make.
 */
#include "convert_display.h"

#include <cstdio>

#include "checked_output.h"
#include "tools/terminal_text.h"

void ScanDisplay::show(const std::string& text, bool now) {
    if (line_ == nullptr) return;
    auto time = std::chrono::steady_clock::now();
    // A text that comes within 100 ms of the last one drawn is dropped, not kept for later, so the
    // closing text of a scan needs now set to be sure to appear.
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
        // A skip or a conversion without warnings leaves no line of its own on a terminal; there
        // the count in the bar is enough.
        if (job.state != ConvertJob::failed && job.warnings.empty()) return;
        // The bar is cleared first so that the message starts on an empty line, and is then drawn
        // again below it.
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

void ConvertDisplay::progress() {
    if (!terminal) return;
    double seconds = elapsed();
    // Time left is the time used, scaled by bytes left over bytes done: 30 s for 100 of 400 bytes
    // gives 30 * 300 / 100 = 90 s. Before the first byte is counted there is no estimate, which
    // also avoids dividing by zero.
    std::string left = bytesDone > 0 ? formatDuration(seconds * static_cast<double>(bytesTotal - bytesDone) /
                                                      static_cast<double>(bytesDone)) +
                                           " left"
                                     : "";
    line.draw(progressBar(bytesTotal > 0 ? static_cast<double>(bytesDone) / static_cast<double>(bytesTotal) : 1.0, 30) +
              " " + std::to_string(finished) + "/" + std::to_string(total) + " recordings  " + formatBytes(bytesDone) +
              " of " + formatBytes(bytesTotal) + "  " + formatDuration(seconds) + "  " + left);
}

std::string counted(std::size_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}
