// How many threads a call uses and how many it really starts: the
// RECREAD_THREADS setting (valid and invalid values), the default from the
// cores this process may use (under a narrowed affinity mask, as `taskset`
// gives), the small-work thresholds, and the threads runTasks starts, seen
// from inside its tasks.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "runtime/machine_resources.h"
#include "runtime/worker_threads.h"
#include "support/child_process.h"
#include "support/cpu_affinity.h"

namespace {

class WorkerThreadsTest : public ::testing::Test {
protected:
    void TearDown() override { unsetenv("RECREAD_THREADS"); }
};

unsigned defaultCount() { return std::min(usableCores(), 16u); }

TEST_F(WorkerThreadsTest, ThreadSettingValidAndInvalid) {
    struct Case {
        const char* value;  // nullptr: unset
        unsigned requested;  // 0: ignored, the default applies
    };
    const Case cases[] = {
          {nullptr, 0}, {"1", 1},    {"2", 2},    {"16", 16},  {"17", 17}, {"64", 64},  {"08", 8},   {"0004", 4},
          {"", 0},      {"0", 0},    {"00", 0},   {"65", 0},   {"100", 0}, {"-1", 0},   {"-4", 0},   {"+4", 0},
          {" 4", 0},    {"4 ", 0},   {"4\n", 0},  {"4x", 0},   {"x4", 0},  {"abc", 0},  {"1e1", 0},  {"0x10", 0},
          {"4.0", 0},   {"4,5", 0},  {"99999999999999999999", 0}, {"4294967300", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value == nullptr ? "unset" : std::string("\"") + c.value + "\"");
        if (c.value == nullptr) {
            unsetenv("RECREAD_THREADS");
        } else {
            setenv("RECREAD_THREADS", c.value, 1);
        }
        EXPECT_EQ(requestedThreadCount(), c.requested);
        EXPECT_EQ(callThreadCount(), c.requested != 0 ? c.requested : defaultCount());
    }
}

TEST_F(WorkerThreadsTest, DefaultFollowsTheAffinityMask) {
    const unsigned cores = testing_support::affinityCoreCount();
    ASSERT_GT(cores, 0u);
    EXPECT_LE(usableCores(), cores);
    EXPECT_EQ(callThreadCount(), std::min(usableCores(), 16u));
    if (cores < 2) GTEST_SKIP() << "needs 2 cores or more in the affinity mask, has " << cores;
    // As under `taskset -c` with two and with one core (on two cores, one is
    // narrower than the machine's mask): the default, an invalid setting,
    // and a valid one (which is used as it is).
    for (unsigned kept : {2u, 1u}) {
        SCOPED_TRACE(kept);
        testing_support::ChildResult child = testing_support::runInChild([kept] {
            if (!testing_support::keepFirstCores(kept)) return std::string("cannot narrow the mask");
            std::ostringstream report;
            report << usableCores() << " " << callThreadCount();
            setenv("RECREAD_THREADS", "0", 1);
            report << " " << callThreadCount();
            setenv("RECREAD_THREADS", "5", 1);
            report << " " << callThreadCount();
            unsetenv("RECREAD_THREADS");
            runTasks(1000, callThreadCount(), [](void*, std::size_t) noexcept {}, nullptr);
            report << " " << lastRunTasksThreads();
            return report.str();
        });
        ASSERT_TRUE(child.completed) << child.how;
        const std::string k = std::to_string(kept);
        EXPECT_EQ(child.report, k + " " + k + " " + k + " 5 " + k);
    }
}

TEST_F(WorkerThreadsTest, SmallWorkStaysOnOneThread) {
    struct Case {
        std::size_t units;
        std::size_t perThread;
        unsigned limit;
        unsigned threads;
    };
    const Case cases[] = {
          {0, 1000, 8, 1},       {1, 1000, 8, 1},     {999, 1000, 8, 1},    {1999, 1000, 8, 1},
          {2000, 1000, 8, 2},    {7999, 1000, 8, 7},  {8000, 1000, 8, 8},   {1'000'000, 1000, 8, 8},
          {1'000'000, 1000, 1, 1}, {1'000'000, 1000, 0, 1}, {5, 0, 4, 4},   {5, 0, 8, 5},
          {SIZE_MAX, 1, 64, 64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.units) + " units, " + std::to_string(c.perThread) + " per thread, limit " +
                     std::to_string(c.limit));
        EXPECT_EQ(threadsFor(c.units, c.perThread, c.limit), c.threads);
    }
}

// Each task holds its thread until as many threads as expected have taken
// a task (or five seconds have passed since the start), so that the threads
// seen are those started.
struct Census {
    explicit Census(unsigned threadsExpected) : expected(threadsExpected) {}
    unsigned expected;
    std::chrono::steady_clock::time_point until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    std::mutex lock;
    std::set<pid_t> threads;
    std::size_t tasksRun = 0;

    void task() {
        std::unique_lock<std::mutex> held(lock);
        threads.insert(gettid());
        ++tasksRun;
        while (threads.size() < expected && std::chrono::steady_clock::now() < until) {
            held.unlock();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            held.lock();
        }
    }
};

TEST_F(WorkerThreadsTest, RunTasksStartsTheThreadsAskedFor) {
    struct Case {
        std::size_t tasks;
        unsigned threads;
        unsigned started;  // the calling thread among them
    };
    const Case cases[] = {
          {100, 1, 1}, {100, 2, 2}, {100, 4, 4}, {3, 8, 3}, {1, 8, 1}, {200, 64, 64}, {200, 100, 64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.tasks) + " tasks on " + std::to_string(c.threads) + " threads");
        Census census{c.started};
        auto task = [&census](std::size_t) noexcept { census.task(); };
        runTasks(c.tasks, c.threads, task);
        EXPECT_EQ(census.tasksRun, c.tasks);
        EXPECT_EQ(census.threads.size(), c.started);
        EXPECT_TRUE(census.threads.count(gettid()) == 1) << "the calling thread takes tasks too";
        EXPECT_EQ(lastRunTasksThreads(), c.started);
    }
}

}  // namespace
