#include "worker_threads.h"

#include <atomic>
#include <charconv>
#include <cstring>
#include <cstdlib>
#include <new>
#include <system_error>
#include <thread>

namespace {

constexpr unsigned defaultLimit = 16;
constexpr long environmentLimit = 64;
constexpr unsigned maxThreads = 64;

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

unsigned callThreadCount() noexcept {
    if (const char* text = std::getenv("RECREAD_THREADS"); text != nullptr && *text != '\0') {
        // from_chars, not strtol: the readers use no locale-bound conversion.
        long value = 0;
        const char* end = text + std::strlen(text);
        std::from_chars_result read = std::from_chars(text, end, value);
        if (read.ec == std::errc() && read.ptr == end && value >= 1 && value <= environmentLimit) {
            return static_cast<unsigned>(value);
        }
    }
    unsigned cores = std::thread::hardware_concurrency();
    if (cores == 0) return 1;
    return cores < defaultLimit ? cores : defaultLimit;
}

unsigned threadsFor(std::size_t units, std::size_t unitsPerThread, unsigned limit) noexcept {
    std::size_t worth = unitsPerThread == 0 ? units : units / unitsPerThread;
    if (worth < 1) worth = 1;
    return worth < limit ? static_cast<unsigned>(worth) : (limit < 1 ? 1 : limit);
}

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
}
