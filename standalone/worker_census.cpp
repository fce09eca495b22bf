// libmx, for tests: the readers' worker threads as the runtime reports them
// (runtime/worker_threads.h), the widest parallel step of the latest call.
#include <atomic>

#include "host_internal.h"

namespace {

std::atomic<unsigned> widest{0};

}  // namespace

extern "C" void hostCountsWorkerThreads(unsigned threads) {
    unsigned seen = widest.load(std::memory_order_relaxed);
    while (threads > seen && !widest.compare_exchange_weak(seen, threads, std::memory_order_relaxed)) {
    }
}

namespace standalone {

unsigned workerThreadsOfLastCall() { return widest.load(std::memory_order_relaxed); }

namespace internal {

void beginWorkerCensus() { widest.store(0, std::memory_order_relaxed); }

}  // namespace internal
}  // namespace standalone
