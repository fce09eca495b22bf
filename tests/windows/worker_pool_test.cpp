// The worker pool of recread convert on Windows (tools/recread/
// worker_pool_windows.cpp): workers are new processes of this program, so
// main runs a worker's task when started as one. Each worker's report
// whole, however much larger than a pipe holds; how a worker that gave none
// ended; workers stopped on demand; no worker holding a sibling's pipe.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tools/recread/worker_pool.h"

namespace {

// A task is "WHAT ARGUMENT": "echo TEXT", "bytes N" (N bytes, a pattern), "exit N" (no report), "wait" (until
// ended), "note FILE" (writes its process id to FILE, then waits), "pool FILE" (starts a worker of its own on
// "note FILE", then waits), "progress SHARE" (reports the share, then waits).
std::string work(const std::string& task) {
    const std::string what = task.substr(0, task.find(' '));
    const std::string argument = task.substr(task.find(' ') + 1);
    if (what == "echo") return argument;
    if (what == "note") {
        const std::string id = std::to_string(GetCurrentProcessId());
        if (std::FILE* file = std::fopen((argument + ".part").c_str(), "wb")) {
            std::fwrite(id.data(), 1, id.size(), file);
            std::fclose(file);
            MoveFileExA((argument + ".part").c_str(), argument.c_str(), MOVEFILE_REPLACE_EXISTING);
        }
        Sleep(INFINITE);
    }
    if (what == "pool") {
        static WorkerPool inner(work);  // kept to the end of this process
        int error = 0;
        if (inner.start("note " + argument, error) < 0) return "no inner worker";
        Sleep(INFINITE);
    }
    if (what == "bytes") {
        std::string report(std::stoul(argument), '\0');
        for (std::size_t i = 0; i < report.size(); ++i) report[i] = static_cast<char>('a' + i % 26);
        return report;
    }
    if (what == "exit") std::_Exit(std::stoi(argument));
    if (what == "wait") Sleep(INFINITE);
    if (what == "progress") {  // a share reported, then a wait until ended
        reportWorkerProgress(std::stod(argument));
        Sleep(INFINITE);
    }
    return "unknown task";
}

// Waits until every worker has ended: their ends by id.
std::map<int, WorkerEnd> endsOf(WorkerPool& pool) {
    std::map<int, WorkerEnd> ends;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (pool.running() > 0 && std::chrono::steady_clock::now() < deadline) {
        for (WorkerEnd& end : pool.wait(100)) ends[end.id] = std::move(end);
    }
    return ends;
}

// A share a worker reports reaches the parent while the worker runs.
TEST(WindowsWorkerPoolTest, ProgressReportedByAWorkerReachesTheParent) {
    WorkerPool pool(work);
    int error = 0;
    ASSERT_EQ(pool.start("progress 0.5", error), 0) << std::strerror(error);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (pool.progress(0) != 0.5 && pool.running() > 0 && std::chrono::steady_clock::now() < deadline) pool.wait(20);
    EXPECT_EQ(pool.progress(0), 0.5);
    pool.stopAll();
    endsOf(pool);
}

TEST(WindowsWorkerPoolTest, ReportsArriveWholeAndEachEndTellsHowItEnded) {
    WorkerPool pool(work);
    // 4 MB: four times what a report pipe holds, so the pool must read while the worker writes.
    const std::vector<std::string> tasks = {"echo ok\nline two\r\n\x1a", "bytes 4000000", "echo ", "exit 3", "exit 0"};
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
    const Expected expected[] = {{true, "ok\nline two\r\n\x1a", ""},
                                 {true, work("bytes 4000000"), ""},
                                 {true, "", ""},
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

TEST(WindowsWorkerPoolTest, StoppedWorkersEnd) {
    for (bool reap : {true, false}) {
        SCOPED_TRACE(reap ? "stopAndReap" : "stopAll");
        WorkerPool pool(work);
        int error = 0;
        ASSERT_EQ(pool.start("wait x", error), 0);
        ASSERT_EQ(pool.start("wait x", error), 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_TRUE(pool.wait(10).empty());
        if (reap) {
            std::vector<int> ids = pool.stopAndReap();
            std::sort(ids.begin(), ids.end());
            EXPECT_EQ(ids, (std::vector<int>{0, 1}));
            EXPECT_EQ(pool.running(), 0u);
            EXPECT_TRUE(pool.wait(10).empty());
        } else {
            pool.stopAll();
            std::map<int, WorkerEnd> ends = endsOf(pool);
            ASSERT_EQ(ends.size(), 2u);
            for (const auto& [id, end] : ends) {
                EXPECT_FALSE(end.clean);
                EXPECT_EQ(end.howEnded, "the worker was stopped");
            }
        }
    }
}

// A worker started after others ends with its report while they still run:
// none of them holds its task's or its report's pipe, which would keep the
// worker waiting for the end of its task or the pool for the end of its report.
TEST(WindowsWorkerPoolTest, AWorkerEndsWhileItsSiblingsRun) {
    WorkerPool pool(work);
    int error = 0;
    for (int i = 0; i < 3; ++i) ASSERT_EQ(pool.start("wait x", error), i);
    ASSERT_EQ(pool.start("echo last", error), 3);
    std::map<int, WorkerEnd> ends;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (ends.count(3) == 0 && std::chrono::steady_clock::now() < deadline) {
        for (WorkerEnd& end : pool.wait(100)) ends[end.id] = std::move(end);
    }
    ASSERT_EQ(ends.count(3), 1u);
    EXPECT_TRUE(ends[3].clean);
    EXPECT_EQ(ends[3].report, "last");
    EXPECT_EQ(pool.running(), 3u);
}

// A worker's own workers end with it, however it ends: terminated, the
// process that started them takes them along (their job closes with it).
TEST(WindowsWorkerPoolTest, WorkersEndWithThePoolsProcessHoweverItEnds) {
    char folder[MAX_PATH];
    ASSERT_GT(GetTempPathA(MAX_PATH, folder), 0u);
    const std::string note = std::string(folder) + "recread-worker-note-" + std::to_string(GetCurrentProcessId());
    DeleteFileA(note.c_str());
    WorkerPool pool(work);
    int error = 0;
    ASSERT_EQ(pool.start("pool " + note, error), 0) << std::strerror(error);
    DWORD inner = 0;
    for (int i = 0; i < 600 && inner == 0; ++i) {
        if (std::FILE* file = std::fopen(note.c_str(), "rb")) {
            char text[32] = {};
            const std::size_t got = std::fread(text, 1, sizeof text - 1, file);
            std::fclose(file);
            if (got > 0) inner = static_cast<DWORD>(std::strtoul(text, nullptr, 10));
        }
        if (inner == 0) Sleep(50);
    }
    DeleteFileA(note.c_str());
    ASSERT_NE(inner, 0u) << "the inner worker did not start";
    HANDLE innerProcess = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, inner);
    ASSERT_NE(innerProcess, nullptr);
    pool.stopAll();  // terminates the worker that started it
    EXPECT_EQ(endsOf(pool).size(), 1u);
    const bool ended = WaitForSingleObject(innerProcess, 20000) == WAIT_OBJECT_0;
    EXPECT_TRUE(ended) << "the inner worker runs on";
    if (!ended) TerminateProcess(innerProcess, 1);
    CloseHandle(innerProcess);
}

}  // namespace

int main(int argc, char** argv) {
    if (int status = runAsWorker(argc, argv, work); status >= 0) return status;
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
