// What a worker of recread convert sends its parent through its report
// channel: progress messages while it works ("P" and the share done, to a
// newline), then its report ("R" and the report's bytes to the channel's
// end). The same on every system; the pools (worker_pool_*.cpp) send and
// take them.
#ifndef TOOLS_RECREAD_WORKER_MESSAGES_H
#define TOOLS_RECREAD_WORKER_MESSAGES_H

#include <cstddef>
#include <string>

// The message of a share done (0 to 1).
std::string progressMessage(double share);
// The message of the report, the last one a worker sends.
std::string reportMessage(const std::string& report);

// The messages of one worker, taken in as they arrive, in pieces of any size.
class WorkerMessages {
public:
    void take(const char* data, std::size_t size);
    // The last share reported; 0 before any.
    double progress() const { return progress_; }
    // The report, or as much of it as arrived.
    std::string& report() { return report_; }

private:
    std::string pending_;  // the start of a message not yet whole
    bool inReport_ = false;
    std::string report_;
    double progress_ = 0.0;
};

#endif
