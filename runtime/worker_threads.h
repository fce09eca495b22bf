// Worker threads inside one call. Workers only read files and write
// memory; host functions stay on the thread that called the export, and
// every worker has ended when runTasks returns.
//
// A host may watch them: a host that defines the optional function
//
//     extern "C" void hostCountsWorkerThreads(unsigned threads);
//
// is told, on the calling thread at the end of each runTasks, how many
// threads ran its tasks (the calling thread among them), so that a test can
// see that a call really ran on several; a host without it is never told.
#ifndef HOST_WORKER_THREADS_H
#define HOST_WORKER_THREADS_H

#include <cstddef>

#include "thread_count.h"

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

// The threads that ran the tasks of the last runTasks called on this thread,
// the calling thread among them (workers started + 1); 0 before the first.
unsigned lastRunTasksThreads() noexcept;

#endif
