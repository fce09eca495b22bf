// Worker threads inside one call. Workers only read files and write
// memory; host functions stay on the thread that called the export, and
// every worker has ended when runTasks returns.
#ifndef HOST_WORKER_THREADS_H
#define HOST_WORKER_THREADS_H

#include <cstddef>

// Threads a call may use: the machine's cores, at most 16, or the value of
// the environment variable RECREAD_THREADS (a whole number from 1 to 64;
// any other value is ignored). 1 keeps all work on the calling thread.
unsigned callThreadCount() noexcept;

// Threads worth starting for work of units units, each thread to take at
// least unitsPerThread of them: 1 for small work, never more than limit.
unsigned threadsFor(std::size_t units, std::size_t unitsPerThread, unsigned limit) noexcept;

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

#endif
