/*
 * Frames what a worker sends its parent and takes it apart again: whole progress lines are used
 * up, an unfinished one waits, and from the report on all bytes are appended.
 */
#include "worker_messages.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

std::string progressMessage(double share) {
    char text[32];
    std::snprintf(text, sizeof text, "P%.6f\n", std::clamp(share, 0.0, 1.0));
    return text;
}

std::string reportMessage(const std::string& report) { return "R" + report; }

void WorkerMessages::take(const char* data, std::size_t size) {
    if (inReport_) {
        report_.append(data, size);
        return;
    }
    pending_.append(data, size);
    std::size_t start = 0;
    // "P0.5" alone waits for its newline; when "00000\nRab" follows, progress becomes 0.5 and the
    // report "ab".
    while (start < pending_.size() && pending_[start] == 'P') {
        const std::size_t end = pending_.find('\n', start);
        if (end == std::string::npos) break;
        const double share = std::strtod(pending_.c_str() + start + 1, nullptr);
        // A share out of range, or NaN, leaves the last one standing.
        if (share >= 0.0 && share <= 1.0) progress_ = share;
        start = end + 1;
    }
    pending_.erase(0, start);
    if (pending_.empty() || pending_[0] == 'P') return;
    // The report (anything else is taken as one, whole, as it came).
    inReport_ = true;
    report_ = pending_[0] == 'R' ? pending_.substr(1) : pending_;
    pending_.clear();
}
