// Worker threads inside one call. Workers only read files and write
// memory; host functions stay on the thread that called the export, and
// every worker has ended when runTasks returns or its WorkerTeam is gone.
//
// A host may watch them: a host that defines the optional function
//
//     extern "C" void hostCountsWorkerThreads(unsigned threads);
//
// is told, on the calling thread at the end of each runTasks (and of each
// step of a WorkerTeam), how many threads ran its tasks (the calling thread
// among them), so that a test can see that a call really ran on several; a
// host without it is never told.
#ifndef RUNTIME_WORKER_THREADS_H
#define RUNTIME_WORKER_THREADS_H

#include <atomic>
#include <cstddef>
#include <thread>

#include "thread_count.h"

// Most threads of one runTasks or WorkerTeam, the calling thread among them.
inline constexpr unsigned maxWorkerThreads = 64;

// Threads kept for every step of a piece of work, so that work of many
// steps (a read in windows, a fill in batches) starts its threads once
// instead of once per step. The calling thread makes the team, runs each
// step on it, and ends it; it takes tasks of each step itself. Workers are
// started when a step first needs them.
class WorkerTeam {
public:
    // A team of at most threads threads (at most 64), the calling thread
    // among them; none is started yet.
    explicit WorkerTeam(unsigned threads) noexcept;
    // Ends the workers.
    ~WorkerTeam();
    WorkerTeam(const WorkerTeam&) = delete;
    WorkerTeam& operator=(const WorkerTeam&) = delete;

    // Runs task(context, i) for every i in [0, tasks) on up to threads of
    // the team's threads, the calling thread among them, and returns once
    // every task has run. Tasks are taken in order of i. A task must not
    // throw. When a thread cannot be started, the others take its share.
    // Only the thread that made the team may run steps on it.
    void run(std::size_t tasks, unsigned threads, void (*task)(void* context, std::size_t index) noexcept,
             void* context) noexcept;

    template <class Task>
    void run(std::size_t tasks, unsigned threads, Task& task) noexcept {
        run(
              tasks, threads, [](void* context, std::size_t index) noexcept { (*static_cast<Task*>(context))(index); },
              &task);
    }

private:
    void work(unsigned index) noexcept;
    void drain() noexcept;
    unsigned startWorkers(unsigned wanted) noexcept;

    // The step being run: written by the calling thread before it wakes
    // the workers that take part, read by them once woken.
    std::size_t tasks_ = 0;
    void (*task_)(void*, std::size_t) noexcept = nullptr;
    void* context_ = nullptr;
    std::atomic<std::size_t> next_{0};
    std::atomic<unsigned> finished_{0};  // workers done with the current step
    bool ending_ = false;
    unsigned limit_ = 1;      // threads at most, the calling thread among them
    unsigned started_ = 0;    // workers running
    bool startFailed_ = false;
    // Raised for each step a worker takes part in, and once more to end it;
    // a worker sleeps on its own, so that a step wakes only those it needs.
    std::atomic<unsigned> wake_[maxWorkerThreads - 1] = {};
    std::thread workers_[maxWorkerThreads - 1];
};

// Runs task(context, i) for every i in [0, tasks) on up to threads threads,
// the calling thread among them, and returns once every task has run and
// every worker has ended. Tasks are taken in order of i. A task must not
// throw. At most 64 threads; when a thread cannot be started, the others
// take its share.
void runTasks(std::size_t tasks, unsigned threads, void (*task)(void* context, std::size_t index) noexcept,
              void* context) noexcept;

template <class Task>
void runTasks(std::size_t tasks, unsigned threads, Task& task) noexcept {
    runTasks(
          tasks, threads, [](void* context, std::size_t index) noexcept { (*static_cast<Task*>(context))(index); },
          &task);
}

// The threads that ran the tasks of the last runTasks (or team step) called
// on this thread, the calling thread among them (workers taking part + 1); 0
// before the first.
unsigned lastRunTasksThreads() noexcept;

// Whether the calling thread is running a task of runTasks or of a team
// step (as a worker or as the calling thread), so that work done inside a
// task does not start threads of its own.
bool insideTask() noexcept;

#endif
