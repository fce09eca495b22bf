/*
 * Runs each chunk through compress, store, read back and compare, spread over numbered tasks that
 * share a ring of slots. A chunk's stage, guarded by one mutex, says who may touch its slot: the
 * compressing task until ready, the storing thread until readBack, then the checking task, after
 * which the slot is free for the chunk a ring's length later. The first failure sets the stop flag
 * and wakes the waiting tasks, which then return without further work.
 */
#include "mat_encoders/chunk_pipeline.h"

#include <libdeflate.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "mat_encoders/chunk_kit.h"
#include "runtime/worker_threads.h"

namespace standalone::internal {

namespace {

class Pipeline {
public:
    Pipeline(ChunkSource& source, std::size_t count, std::size_t chunkBytes, std::size_t ringSize, int level)
        : source_(source), count_(count), chunkBytes_(chunkBytes), ring_(ringSize), level_(level) {}

    // False for want of memory.
    bool prepare() noexcept {
        try {
            slots_.resize(ring_);
            stage_.assign(count_, Stage::none);
        } catch (const std::bad_alloc&) {
            return false;
        }
        for (Slot& slot : slots_) {
            slot.bytes.reset(new (std::nothrow) unsigned char[chunkBytes_]);
            if (!slot.bytes) return false;
        }
        return true;
    }

    // One task per chunk, then one per slot to check what is left: 10 chunks in a ring of 6 make
    // 16 tasks.
    std::size_t tasks() const { return count_ + std::min(ring_, count_); }

    void run(std::size_t task) noexcept {
        if (task < count_) {
            // With a ring of 6, task 6 checks chunk 0 before it compresses chunk 6 into the same
            // slot; compressing first would overwrite bytes not yet checked.
            if (task >= ring_ && !check(task - ring_)) return;
            compress(task);
        } else {
            // With 10 chunks and a ring of 6, tasks 10 to 15 check chunks 4 to 9, those no later
            // chunk displaced.
            check(count_ - std::min(ring_, count_) + (task - count_));
        }
    }

    // Why the work stopped, once every task has ended.
    ChunkOutcome outcome() const { return outcome_; }

private:
    enum class Stage : unsigned char { none, ready, readBack };

    struct Slot {
        std::unique_ptr<unsigned char[]> bytes;  // compressed (or as they are) until stored, then read back
        ChunkBytes chunk{};
    };

    // The first reason to stop is the one told; with mutex_ held.
    void stopLocked(ChunkOutcome why) noexcept {
        if (outcome_ == ChunkOutcome::stored) outcome_ = why;
        stopped_ = true;
        changed_.notify_all();
    }

    void stopFor(ChunkOutcome why) noexcept {
        std::lock_guard<std::mutex> lock(mutex_);
        stopLocked(why);
    }

    void compress(std::size_t index) noexcept {
        Slot& slot = slots_[index % ring_];
        ChunkKit* kit = chunkKit(level_, chunkBytes_);
        if (kit == nullptr) {
            stopFor(ChunkOutcome::noMemory);
            return;
        }
        const unsigned char* values = source_.values(index, kit->spare.data());
        slot.chunk.bytes = slot.bytes.get();
        // The room given is one byte short of the chunk, so a result that saves nothing does not
        // fit and comes back as length 0, which selects the plain copy below.
        slot.chunk.length = libdeflate_zlib_compress(kit->compressor, values, chunkBytes_, slot.bytes.get(), chunkBytes_ - 1);
        slot.chunk.filters = 0;
        if (slot.chunk.length == 0) {
            std::memcpy(slot.bytes.get(), values, chunkBytes_);
            slot.chunk.length = chunkBytes_;
            slot.chunk.filters = 1;
        }
        publish(index);
    }

    // Marks the chunk ready; the task that readies the next chunk to be
    // stored stores it and every ready one after it.
    void publish(std::size_t index) noexcept {
        std::unique_lock<std::mutex> lock(mutex_);
        stage_[index] = Stage::ready;
        // If a thread is already storing, it will find this chunk itself: it looks at the stages
        // again under the mutex before it clears storing_, so none is left behind.
        if (storing_ || index != nextStore_) return;
        storing_ = true;
        while (!stopped_ && nextStore_ < count_ && stage_[nextStore_] == Stage::ready) {
            const std::size_t next = nextStore_;
            // The lock is let go during the store so that other tasks can go on marking chunks
            // ready. The slot stays put meanwhile, as its reuse waits for readBack.
            lock.unlock();
            const bool stored = source_.store(next, slots_[next % ring_].chunk);
            lock.lock();
            if (!stored) {
                stopLocked(ChunkOutcome::storeFailed);
                break;
            }
            stage_[next] = Stage::readBack;
            ++nextStore_;
            changed_.notify_all();
        }
        storing_ = false;
    }

    // Waits until the chunk is read back, then checks that it is, inflated,
    // exactly its values; false when the work has stopped.
    bool check(std::size_t index) noexcept {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait(lock, [&] { return stopped_ || stage_[index] == Stage::readBack; });
            if (stopped_) return false;
        }
        const ChunkBytes& back = slots_[index % ring_].chunk;
        ChunkKit* kit = chunkKit(level_, chunkBytes_);
        if (kit == nullptr) {
            stopFor(ChunkOutcome::noMemory);
            return false;
        }
        // The values are asked for again, since this thread's spare may have held another chunk
        // since; the source must therefore keep a chunk's values until its check is over.
        const unsigned char* expected = source_.values(index, kit->spare.data());
        bool same = false;
        if (back.filters == 1) {
            same = back.length == chunkBytes_ && std::memcmp(back.bytes, expected, chunkBytes_) == 0;
        } else if (back.filters == 0) {
            std::size_t got = 0;
            same = libdeflate_zlib_decompress(kit->decompressor, back.bytes, back.length, kit->inflated.data(), chunkBytes_,
                                              &got) == LIBDEFLATE_SUCCESS &&
                   got == chunkBytes_ && std::memcmp(kit->inflated.data(), expected, chunkBytes_) == 0;
        }
        if (!same) stopFor(ChunkOutcome::notAsWritten);
        return same;
    }

    ChunkSource& source_;
    const std::size_t count_;
    const std::size_t chunkBytes_;
    const std::size_t ring_;
    const int level_;
    std::vector<Slot> slots_;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Stage> stage_;
    std::size_t nextStore_ = 0;
    bool storing_ = false;
    bool stopped_ = false;
    ChunkOutcome outcome_ = ChunkOutcome::stored;
};

}  // namespace

ChunkOutcome runChunkPipeline(ChunkSource& source, std::size_t count, std::size_t chunkBytes, int level,
                              unsigned threads) noexcept {
    if (count == 0) return ChunkOutcome::stored;
    // Four threads and 100 chunks give 12 slots, 5 chunks give 5; 0 threads count as one, so the
    // ring is never empty.
    Pipeline pipeline(source, count, chunkBytes, std::min<std::size_t>(count, std::size_t{3} * std::max(threads, 1u)),
                      level);
    if (!pipeline.prepare()) return ChunkOutcome::noMemory;
    {
        ChunkKitRelease release;
        auto task = [&pipeline](std::size_t index) noexcept { pipeline.run(index); };
        runTasks(pipeline.tasks(), threadsFor(pipeline.tasks(), 1, threads), task);
    }
    return pipeline.outcome();
}

}  // namespace standalone::internal
