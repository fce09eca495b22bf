#include "worker_threads.h"

#include <atomic>
#include <new>
#include <system_error>
#include <thread>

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

constexpr unsigned maxThreads = 64;

thread_local unsigned lastThreads = 0;

struct TaskQueue {
    std::size_t tasks;
    void (*task)(void*, std::size_t) noexcept;
    void* context;
    std::atomic<std::size_t> next{0};

    void drain() noexcept {
        for (;;) {
            std::size_t index = next.fetch_add(1, std::memory_order_relaxed);
            if (index >= tasks) return;
            task(context, index);
        }
    }
};

}  // namespace

void runTasks(std::size_t tasks, unsigned threads, void (*task)(void*, std::size_t) noexcept, void* context) noexcept {
    TaskQueue queue{tasks, task, context};
    if (threads > tasks) threads = static_cast<unsigned>(tasks);
    if (threads > maxThreads) threads = maxThreads;
    // On the stack: starting workers needs no memory of the reader's own.
    std::thread workers[maxThreads - 1];
    unsigned started = 0;
    try {
        for (; started + 1 < threads; ++started) workers[started] = std::thread([&queue] { queue.drain(); });
    } catch (const std::system_error&) {
        // Fewer threads: the calling thread and those started take the rest.
    } catch (const std::bad_alloc&) {
    }
    queue.drain();
    for (unsigned t = 0; t < started; ++t) workers[t].join();
    lastThreads = started + 1;
    if (hostCountsWorkerThreads != nullptr) hostCountsWorkerThreads(started + 1);
}

unsigned lastRunTasksThreads() noexcept { return lastThreads; }
