#include "worker_threads.h"

#include <new>
#include <system_error>

// Weak: resolves to null in a host that does not define it.
extern "C" __attribute__((weak, visibility("default"))) void hostCountsWorkerThreads(unsigned threads);

namespace {

thread_local unsigned lastThreads = 0;
thread_local unsigned taskDepth = 0;

void reportThreads(unsigned threads) noexcept {
    lastThreads = threads;
    if (hostCountsWorkerThreads != nullptr) hostCountsWorkerThreads(threads);
}

}  // namespace

WorkerTeam::WorkerTeam(unsigned threads) noexcept {
    if (threads > maxWorkerThreads) threads = maxWorkerThreads;
    try {
        for (; started_ + 1 < threads; ++started_) {
            const unsigned index = started_;
            workers_[started_] = std::thread([this, index] { work(index); });
        }
    } catch (const std::system_error&) {
        // A smaller team: those started take the rest.
    } catch (const std::bad_alloc&) {
    }
}

WorkerTeam::~WorkerTeam() {
    ending_ = true;
    generation_.fetch_add(1, std::memory_order_release);
    generation_.notify_all();
    for (unsigned t = 0; t < started_; ++t) workers_[t].join();
}

void WorkerTeam::drain() noexcept {
    ++taskDepth;
    for (;;) {
        const std::size_t index = next_.fetch_add(1, std::memory_order_relaxed);
        if (index >= tasks_) break;
        task_(context_, index);
    }
    --taskDepth;
}

void WorkerTeam::work(unsigned index) noexcept {
    unsigned seen = 0;
    for (;;) {
        generation_.wait(seen, std::memory_order_acquire);
        seen = generation_.load(std::memory_order_acquire);
        if (ending_) return;
        if (index + 1 < threads_) drain();
        finished_.fetch_add(1, std::memory_order_acq_rel);
        finished_.notify_one();
    }
}

void WorkerTeam::run(std::size_t tasks, unsigned threads, void (*task)(void*, std::size_t) noexcept,
                     void* context) noexcept {
    if (threads > size()) threads = size();
    if (threads > tasks) threads = static_cast<unsigned>(tasks);
    if (threads < 1) threads = 1;
    tasks_ = tasks;
    threads_ = threads;
    task_ = task;
    context_ = context;
    next_.store(0, std::memory_order_relaxed);
    if (threads > 1) {
        // Every worker answers every step, those without a share at once, so
        // that the next step may change what they read.
        finished_.store(0, std::memory_order_relaxed);
        generation_.fetch_add(1, std::memory_order_release);
        generation_.notify_all();
        drain();
        for (unsigned done = finished_.load(std::memory_order_acquire); done < started_;
             done = finished_.load(std::memory_order_acquire)) {
            finished_.wait(done, std::memory_order_acquire);
        }
    } else {
        drain();
    }
    reportThreads(threads);
}

void runTasks(std::size_t tasks, unsigned threads, void (*task)(void*, std::size_t) noexcept, void* context) noexcept {
    if (threads > tasks) threads = static_cast<unsigned>(tasks);
    if (threads > maxWorkerThreads) threads = maxWorkerThreads;
    WorkerTeam team(threads);
    team.run(tasks, team.size(), task, context);
}

unsigned lastRunTasksThreads() noexcept { return lastThreads; }

bool insideTask() noexcept { return taskDepth > 0; }
