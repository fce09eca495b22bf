// The worker pool of recread convert (tools/recread/worker_pool.h): each
// worker's report whole, however large; how a worker that gave none ended;
// workers stopped on demand; no worker holding its siblings' pipes.
#include <dirent.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tools/recread/worker_messages.h"
#include "tools/recread/worker_pool.h"

namespace {

// Descriptors open in this process.
int openDescriptors() {
    int count = 0;
    DIR* folder = opendir("/proc/self/fd");
    if (folder == nullptr) return -1;
    while (dirent* entry = readdir(folder)) count += entry->d_name[0] != '.';
    closedir(folder);
    return count - 1;  // the listing's own
}

// A task is "WHAT ARGUMENT": "echo TEXT", "bytes N" (N bytes, a pattern),
// "signal N", "exit N" (no report), "wait" (until ended), "descriptors",
// "progress S1 S2 ... report|wait" (each share reported, then a report or
// none until ended).
std::string work(const std::string& task) {
    const std::string what = task.substr(0, task.find(' '));
    const std::string argument = task.substr(task.find(' ') + 1);
    if (what == "echo") return argument;
    if (what == "bytes") {
        std::string report(std::stoul(argument), '\0');
        for (std::size_t i = 0; i < report.size(); ++i) report[i] = static_cast<char>('a' + i % 26);
        return report;
    }
    if (what == "signal") std::raise(std::stoi(argument));
    if (what == "exit") _exit(std::stoi(argument));
    if (what == "wait") pause();
    if (what == "descriptors") return std::to_string(openDescriptors());
    if (what == "progress") {  // each share reported, then the report "Progress: done", or with "wait" none
        std::size_t at = 0;
        for (std::size_t next; (next = argument.find(' ', at)) != std::string::npos; at = next + 1) {
            reportWorkerProgress(std::stod(argument.substr(at, next - at)));
        }
        if (argument.substr(at) == "wait") pause();
        return "Progress: done";
    }
    return "unknown task";
}

// Waits until every worker has ended: their ends by id.
std::map<int, WorkerEnd> endsOf(WorkerPool& pool) {
    std::map<int, WorkerEnd> ends;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (pool.running() > 0 && std::chrono::steady_clock::now() < deadline) {
        for (WorkerEnd& end : pool.wait(100)) ends[end.id] = std::move(end);
    }
    return ends;
}

TEST(WorkerPoolTest, ReportsArriveWholeAndEachEndTellsHowItEnded) {
    WorkerPool pool(work);
    const std::vector<std::string> tasks = {"echo ok\nline two", "bytes 1000000", "echo ", "signal 9", "signal 15",
                                            "exit 3", "exit 0"};
    for (std::size_t i = 0; i < tasks.size(); ++i) {
        int error = 0;
        EXPECT_EQ(pool.start(tasks[i], error), static_cast<int>(i)) << std::strerror(error);
    }
    EXPECT_EQ(pool.running(), tasks.size());
    std::map<int, WorkerEnd> ends = endsOf(pool);
    ASSERT_EQ(ends.size(), tasks.size());
    EXPECT_EQ(pool.running(), 0u);
    struct Expected {
        bool clean;
        std::string report;
        std::string howEnded;  // checked when not clean
    };
    const Expected expected[] = {{true, "ok\nline two", ""},
                                 {true, work("bytes 1000000"), ""},
                                 {true, "", ""},
                                 {false, "", "the worker was killed by signal 9 (Killed)"},
                                 {false, "", "the worker was killed by signal 15 (Terminated)"},
                                 {false, "", "the worker ended without a result"},
                                 {true, "", ""}};
    for (std::size_t i = 0; i < tasks.size(); ++i) {
        SCOPED_TRACE(tasks[i]);
        const WorkerEnd& end = ends[static_cast<int>(i)];
        EXPECT_EQ(end.id, static_cast<int>(i));
        EXPECT_EQ(end.clean, expected[i].clean);
        EXPECT_TRUE(end.report == expected[i].report) << end.report.size() << " bytes";
        if (!expected[i].clean) {
            EXPECT_EQ(end.howEnded, expected[i].howEnded);
        }
    }
}

// Shares reported while a worker runs reach the parent, the last one
// counting; its report after them arrives as it was, whatever its first
// letter; a worker that reports nothing is at 0.
TEST(WorkerPoolTest, ProgressReportedByAWorkerReachesTheParent) {
    WorkerPool pool(work);
    int error = 0;
    ASSERT_EQ(pool.start("progress 0.25 0.5 wait", error), 0);
    ASSERT_EQ(pool.start("progress 0.75 report", error), 1);
    ASSERT_EQ(pool.start("wait x", error), 2);
    std::map<int, WorkerEnd> ends;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while ((pool.progress(0) != 0.5 || ends.count(1) == 0) && std::chrono::steady_clock::now() < deadline) {
        for (WorkerEnd& end : pool.wait(100)) ends[end.id] = std::move(end);
    }
    EXPECT_EQ(pool.progress(0), 0.5);  // the last share, while the worker runs
    EXPECT_EQ(pool.progress(2), 0.0);  // none reported
    ASSERT_EQ(ends.count(1), 1u);
    EXPECT_TRUE(ends[1].clean);
    EXPECT_EQ(ends[1].report, "Progress: done");  // the report after the shares, as it was
    EXPECT_EQ(pool.progress(1), 0.0);            // no longer running
    pool.stopAll();
    endsOf(pool);
    // Messages in pieces of any size: the shares as they complete, then the report.
    WorkerMessages messages;
    const std::string sent = progressMessage(0.25) + progressMessage(0.5) + reportMessage("Progress: done");
    for (char c : sent.substr(0, sent.size() - 4)) messages.take(&c, 1);
    EXPECT_EQ(messages.progress(), 0.5);
    messages.take(sent.data() + sent.size() - 4, 4);
    EXPECT_EQ(messages.report(), "Progress: done");
}

TEST(WorkerPoolTest, StoppedWorkersEnd) {
    struct Case {
        bool reap;  // stopAndReap, else stopAll and wait
    };
    for (const Case& c : {Case{true}, Case{false}}) {
        SCOPED_TRACE(c.reap ? "stopAndReap" : "stopAll");
        WorkerPool pool(work);
        int error = 0;
        ASSERT_EQ(pool.start("wait x", error), 0);
        ASSERT_EQ(pool.start("wait x", error), 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_TRUE(pool.wait(10).empty());
        if (c.reap) {
            std::vector<int> ids = pool.stopAndReap();
            std::sort(ids.begin(), ids.end());
            EXPECT_EQ(ids, (std::vector<int>{0, 1}));
            EXPECT_EQ(pool.running(), 0u);
            EXPECT_TRUE(pool.wait(10).empty());
        } else {
            pool.stopAll();
            std::map<int, WorkerEnd> ends = endsOf(pool);
            ASSERT_EQ(ends.size(), 2u);
            for (const auto& [id, end] : ends) EXPECT_EQ(end.howEnded, "the worker was killed by signal 15 (Terminated)");
        }
    }
}

// Each worker has what this process had open and its own report pipe, not
// the pipes of the workers started before it; the pool leaves nothing open.
TEST(WorkerPoolTest, AWorkerHoldsOnlyItsOwnPipe) {
    const int before = openDescriptors();
    {
        WorkerPool pool(work);
        int error = 0;
        for (int i = 0; i < 4; ++i) ASSERT_EQ(pool.start("wait x", error), i);
        ASSERT_EQ(pool.start("descriptors x", error), 4);
        EXPECT_EQ(openDescriptors(), before + 5);  // a read end for each worker
        std::map<int, WorkerEnd> ends;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (ends.count(4) == 0 && std::chrono::steady_clock::now() < deadline) {
            for (WorkerEnd& end : pool.wait(100)) ends[end.id] = std::move(end);
        }
        EXPECT_EQ(ends[4].report, std::to_string(before + 1));
    }
    EXPECT_EQ(openDescriptors(), before);
}

TEST(WorkerPoolTest, StartsThatMayWaitForASlot) {
    for (int error : {EAGAIN, EMFILE, ENFILE, ENOMEM}) EXPECT_TRUE(startMayWaitForSlot(error)) << error;
    for (int error : {0, EACCES, EINVAL, ENOENT}) EXPECT_FALSE(startMayWaitForSlot(error)) << error;
}

}  // namespace
