#include "worker_threads.h"

#ifndef _WIN32
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

#include <new>
#include <system_error>

#ifdef _WIN32
#include "platform_windows.h"
#else
// Weak: resolves to null in a host that does not define it.
extern "C" __attribute__((weak, visibility("default"))) void hostCountsWorkerThreads(unsigned threads);
#endif

namespace {

#ifdef _WIN32
// Looked up once by name: a weak symbol never binds across DLLs.
void (*const hostCountsWorkerThreads)(unsigned) = hostHook<void(unsigned)>("hostCountsWorkerThreads");
#endif

thread_local unsigned lastThreads = 0;
thread_local unsigned taskDepth = 0;

void reportThreads(unsigned threads) noexcept {
    lastThreads = threads;
    if (hostCountsWorkerThreads != nullptr) hostCountsWorkerThreads(threads);
}

// Steps follow one another closely: a thread waiting for the next one, or
// for the others to finish one, looks a few microseconds before it sleeps.
constexpr int spinsBeforeSleep = 2000;

void relax() noexcept {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// Returns once word no longer holds value.
void waitWhile(std::atomic<unsigned>& word, unsigned value) noexcept {
    for (int spin = 0; spin < spinsBeforeSleep; ++spin) {
        if (word.load(std::memory_order_acquire) != value) return;
        relax();
    }
    while (word.load(std::memory_order_acquire) == value) {
#ifdef _WIN32
        // The library's atomic waits lose wake-ups there: give the core away instead.
        std::this_thread::yield();
#else
        syscall(SYS_futex, reinterpret_cast<unsigned*>(&word), FUTEX_WAIT_PRIVATE, value, nullptr, nullptr, 0);
#endif
    }
}

void wakeOne(std::atomic<unsigned>& word) noexcept {
#ifdef _WIN32
    (void)word;  // waiters look at their word themselves
#else
    syscall(SYS_futex, reinterpret_cast<unsigned*>(&word), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
#endif
}

static_assert(sizeof(std::atomic<unsigned>) == sizeof(unsigned) && std::atomic<unsigned>::is_always_lock_free,
              "a futex waits on the atomic's own word");

}  // namespace

WorkerTeam::WorkerTeam(unsigned threads) noexcept
    : limit_(threads < 1 ? 1 : (threads > maxWorkerThreads ? maxWorkerThreads : threads)) {}

WorkerTeam::~WorkerTeam() {
    ending_ = true;
    for (unsigned t = 0; t < started_; ++t) {
        wake_[t].fetch_add(1, std::memory_order_release);
        wakeOne(wake_[t]);
    }
    for (unsigned t = 0; t < started_; ++t) workers_[t].join();
}

// Workers until wanted run (or one cannot be started); the workers running.
unsigned WorkerTeam::startWorkers(unsigned wanted) noexcept {
    if (startFailed_) return started_;
    try {
        for (; started_ < wanted; ++started_) {
            const unsigned index = started_;
            workers_[started_] = std::thread([this, index] { work(index); });
        }
    } catch (const std::system_error&) {
        startFailed_ = true;  // fewer threads: those started take the rest
    } catch (const std::bad_alloc&) {
        startFailed_ = true;
    }
    return started_;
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
        waitWhile(wake_[index], seen);
        seen = wake_[index].load(std::memory_order_acquire);
        if (ending_) return;
        drain();
        finished_.fetch_add(1, std::memory_order_acq_rel);
        wakeOne(finished_);
    }
}

void WorkerTeam::run(std::size_t tasks, unsigned threads, void (*task)(void*, std::size_t) noexcept,
                     void* context) noexcept {
    if (threads > limit_) threads = limit_;
    if (threads > tasks) threads = static_cast<unsigned>(tasks);
    if (threads < 1) threads = 1;
    const unsigned helpers = threads > 1 ? startWorkers(threads - 1) < threads - 1 ? started_ : threads - 1 : 0;
    tasks_ = tasks;
    task_ = task;
    context_ = context;
    next_.store(0, std::memory_order_relaxed);
    finished_.store(0, std::memory_order_relaxed);
    for (unsigned t = 0; t < helpers; ++t) {
        wake_[t].fetch_add(1, std::memory_order_release);
        wakeOne(wake_[t]);
    }
    drain();
    for (unsigned done = finished_.load(std::memory_order_acquire); done < helpers;
         done = finished_.load(std::memory_order_acquire)) {
        waitWhile(finished_, done);
    }
    reportThreads(helpers + 1);
}

void runTasks(std::size_t tasks, unsigned threads, void (*task)(void*, std::size_t) noexcept, void* context) noexcept {
    WorkerTeam team(threads);
    team.run(tasks, threads, task, context);
}

unsigned lastRunTasksThreads() noexcept { return lastThreads; }

bool insideTask() noexcept { return taskDepth > 0; }
