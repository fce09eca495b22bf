#include "mat_encoders/parallel_deflate.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "runtime/worker_threads.h"

namespace standalone::internal {

namespace {

constexpr int rawWindowBits = -15;

// The bytes of input in [offset, offset + length) at one address: inside the
// head or the body as they are, or gathered into spare (length bytes).
const unsigned char* sequenceBytes(const DeflateInput& input, std::uint64_t offset, std::size_t length,
                                   unsigned char* spare) {
    if (offset + length <= input.headBytes) return input.head + offset;
    if (offset >= input.headBytes) return input.body + (offset - input.headBytes);
    const std::size_t fromHead = input.headBytes - static_cast<std::size_t>(offset);
    std::memcpy(spare, input.head + offset, fromHead);
    std::memcpy(spare + fromHead, input.body, length - fromHead);
    return spare;
}

// Whether bytes equal input in [offset, offset + length).
bool sequenceEquals(const DeflateInput& input, std::uint64_t offset, const unsigned char* bytes, std::size_t length) {
    if (offset < input.headBytes) {
        const std::size_t fromHead = std::min(length, input.headBytes - static_cast<std::size_t>(offset));
        if (std::memcmp(bytes, input.head + offset, fromHead) != 0) return false;
        bytes += fromHead;
        length -= fromHead;
        offset += fromHead;
    }
    return length == 0 || std::memcmp(bytes, input.body + (offset - input.headBytes), length) == 0;
}

// The bit position, counted from the start of the input consumed so far,
// at which a raw inflater stopped (bits it holds unused are not consumed).
std::uint64_t bitPosition(const z_stream& inflater) {
    return std::uint64_t{inflater.total_in} * 8 - static_cast<unsigned>(inflater.data_type & 7);
}

}  // namespace

struct CheckRoom {
    z_stream inflater{};
    bool inflaterReady = false;
    unsigned char* inflated = nullptr;  // room for a piece and one byte more

    ~CheckRoom() {
        if (inflaterReady) inflateEnd(&inflater);
        std::free(inflated);
    }
};

namespace {

// What a worker needs for a piece, kept for the next one; each part made
// when first wanted.
struct WorkerKit {
    libdeflate_compressor* compressor = nullptr;
    unsigned char* gathered = nullptr;  // a piece that spans head and body
    unsigned char* readRoom = nullptr;  // a piece read back, with room for what joins it
    CheckRoom check;

    ~WorkerKit() {
        if (compressor != nullptr) libdeflate_free_compressor(compressor);
        std::free(gathered);
        std::free(readRoom);
    }
};

struct PieceSlot {
    unsigned char* bytes = nullptr;  // compressed, until stored
    std::size_t length = 0;
    std::uint32_t adler32 = 1;  // of its part of the sequence
    std::uint64_t streamOffset = 0;
    bool ready = false;
    bool stored = false;
};

class Pipeline {
public:
    Pipeline(const DeflateInput& input, int level, std::size_t pieceBytes, const DeflateSteps& steps)
        : input_(input), level_(level), pieceBytes_(pieceBytes), steps_(steps) {
        const std::uint64_t total = input.size();
        pieces_ = static_cast<std::size_t>(total == 0 ? 1 : (total + pieceBytes - 1) / pieceBytes);
    }

    ~Pipeline() {
        for (std::size_t i = 0; slots_ != nullptr && i < pieces_; ++i) std::free(slots_[i].bytes);
        for (unsigned char* buffer : freeBuffers_) std::free(buffer);
        for (WorkerKit* kit : freeKits_) delete kit;
    }

    std::size_t pieces() const { return pieces_; }

    bool prepare() {
        slots_.reset(new (std::nothrow) PieceSlot[pieces_]);
        if (slots_ == nullptr) return false;
        libdeflate_compressor* probe = libdeflate_alloc_compressor(level_);
        if (probe == nullptr) return false;
        capacity_ = libdeflate_deflate_compress_bound(probe, pieceBytes_);
        libdeflate_free_compressor(probe);
        try {
            freeBuffers_.reserve(pieces_);
            freeKits_.reserve(64);
        } catch (const std::bad_alloc&) {
            return false;
        }
        return true;
    }

    // Tasks 0 to pieces - 1 deflate and store the pieces; tasks from pieces
    // on check them, each once its piece is stored. Tasks are taken in
    // order, so every piece is being deflated before any check waits; then
    // no buffer for a deflated piece is wanted again, and once the last
    // task has begun, no kit.
    void run(std::size_t task) {
        if (task == pieces_) releaseBuffers();
        if (task < pieces_)
            deflatePiece(task);
        else
            checkPiece(task - pieces_, task + 1 == 2 * pieces_);
    }

    DeflateOutcome outcome() const {
        DeflateOutcome result;
        result.completed = !stop_.load() && checked_.load() == pieces_;
        result.outOfMemory = outOfMemory_.load();
        result.rawBytes = streamOffset_;
        result.adler32 = adler32_;
        return result;
    }

private:
    DeflatePiece describe(std::size_t index) const {
        DeflatePiece piece;
        piece.index = index;
        piece.last = index + 1 == pieces_;
        piece.sourceOffset = std::uint64_t{index} * pieceBytes_;
        piece.sourceLength = static_cast<std::size_t>(std::min<std::uint64_t>(pieceBytes_, input_.size() - piece.sourceOffset));
        return piece;
    }

    void stopFor(bool memory) {
        if (memory) outOfMemory_.store(true);
        std::lock_guard<std::mutex> lock(mutex_);
        stop_.store(true);
        storedSignal_.notify_all();
    }

    // A kit from the pool, or a new one (null without memory). The last
    // task frees those left in the pool, while the others end.
    WorkerKit* takeKit(bool lastTask = false) {
        WorkerKit* kit = nullptr;
        std::vector<WorkerKit*> unwanted;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!freeKits_.empty()) {
                kit = freeKits_.back();
                freeKits_.pop_back();
            }
            if (lastTask) {
                kitsWanted_ = false;
                unwanted.swap(freeKits_);
            }
        }
        for (WorkerKit* left : unwanted) delete left;
        return kit != nullptr ? kit : new (std::nothrow) WorkerKit;
    }

    bool readyToDeflate(WorkerKit& kit) {
        if (kit.compressor == nullptr) kit.compressor = libdeflate_alloc_compressor(level_);
        if (input_.headBytes > 0 && kit.gathered == nullptr)
            kit.gathered = static_cast<unsigned char*>(std::malloc(pieceBytes_));
        return kit.compressor != nullptr && (input_.headBytes == 0 || kit.gathered != nullptr);
    }

    bool readyToCheck(WorkerKit& kit) {
        if (kit.readRoom == nullptr) kit.readRoom = static_cast<unsigned char*>(std::malloc(capacity_ + joinBytes));
        if (kit.check.inflated == nullptr) kit.check.inflated = static_cast<unsigned char*>(std::malloc(pieceBytes_ + 1));
        if (!kit.check.inflaterReady) kit.check.inflaterReady = inflateInit2(&kit.check.inflater, rawWindowBits) == Z_OK;
        return kit.readRoom != nullptr && kit.check.inflated != nullptr && kit.check.inflaterReady;
    }

    // Back to the pool (which has room for every thread's kit) while tasks
    // are yet to begin; freed by its worker after that.
    void giveBack(WorkerKit* kit) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (kitsWanted_ && freeKits_.size() < freeKits_.capacity()) {
                freeKits_.push_back(kit);
                return;
            }
        }
        delete kit;
    }

    unsigned char* takeBuffer() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!freeBuffers_.empty()) {
                unsigned char* buffer = freeBuffers_.back();
                freeBuffers_.pop_back();
                return buffer;
            }
        }
        return static_cast<unsigned char*>(std::malloc(capacity_));
    }

    // Every piece is being deflated: the buffers in the pool are freed, and
    // those of pieces stored from now on as they are stored.
    void releaseBuffers() {
        std::vector<unsigned char*> unwanted;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            buffersWanted_ = false;
            unwanted.swap(freeBuffers_);
        }
        for (unsigned char* buffer : unwanted) std::free(buffer);
    }

    void deflatePiece(std::size_t index) {
        if (stop_.load()) return;
        WorkerKit* kit = takeKit();
        unsigned char* buffer = kit == nullptr || !readyToDeflate(*kit) ? nullptr : takeBuffer();
        if (buffer == nullptr) {
            if (kit != nullptr) giveBack(kit);
            stopFor(true);
            return;
        }
        const DeflatePiece piece = describe(index);
        const unsigned char* source = sequenceBytes(input_, piece.sourceOffset, piece.sourceLength, kit->gathered);
        std::size_t length = libdeflate_deflate_compress(kit->compressor, source, piece.sourceLength, buffer, capacity_);
        std::uint32_t adler = libdeflate_adler32(1, source, piece.sourceLength);
        giveBack(kit);
        if (length == 0) {
            std::free(buffer);
            stopFor(false);
            return;
        }
        publish(index, buffer, length, adler);
    }

    // Marks the piece ready; the thread that readies the next piece to be
    // stored stores it and every ready one after it.
    void publish(std::size_t index, unsigned char* bytes, std::size_t length, std::uint32_t adler) {
        std::unique_lock<std::mutex> lock(mutex_);
        PieceSlot& slot = slots_[index];
        slot.bytes = bytes;
        slot.length = length;
        slot.adler32 = adler;
        slot.ready = true;
        if (storing_ || index != nextStore_) return;
        storing_ = true;
        while (!stop_.load() && nextStore_ < pieces_ && slots_[nextStore_].ready) {
            PieceSlot& next = slots_[nextStore_];
            DeflatePiece piece = describe(nextStore_);
            piece.streamOffset = streamOffset_;
            piece.bytes = next.bytes;
            piece.length = next.length;
            lock.unlock();
            bool stored = steps_.store(steps_.context, piece);
            lock.lock();
            if (!stored) {
                stop_.store(true);
                break;
            }
            next.streamOffset = streamOffset_;
            next.stored = true;
            streamOffset_ += next.length + (piece.last ? 0 : joinBytes);
            adler32_ = static_cast<std::uint32_t>(
                  adler32_combine(adler32_, next.adler32, static_cast<z_off_t>(piece.sourceLength)));
            if (buffersWanted_ && freeBuffers_.size() < freeBuffers_.capacity()) {
                freeBuffers_.push_back(next.bytes);
            } else {
                lock.unlock();
                std::free(next.bytes);
                lock.lock();
            }
            next.bytes = nullptr;
            ++nextStore_;
            storedSignal_.notify_all();
        }
        storing_ = false;
        storedSignal_.notify_all();
    }

    void checkPiece(std::size_t index, bool lastTask) {
        if (stop_.load()) return;
        WorkerKit* kit = takeKit(lastTask);
        if (kit == nullptr || !readyToCheck(*kit)) {
            delete kit;
            stopFor(true);
            return;
        }
        DeflatePiece piece = describe(index);
        piece.readRoom = kit->readRoom;
        piece.room = &kit->check;
        bool stopped = false;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            storedSignal_.wait(lock, [&] { return stop_.load() || slots_[index].stored; });
            stopped = stop_.load();
            piece.streamOffset = slots_[index].streamOffset;
            piece.length = slots_[index].length;
        }
        const bool checked = !stopped && steps_.check(steps_.context, piece);
        giveBack(kit);
        if (stopped) return;
        if (!checked) {
            stopFor(false);
            return;
        }
        checked_.fetch_add(1);
    }

    const DeflateInput& input_;
    const int level_;
    const std::size_t pieceBytes_;
    const DeflateSteps& steps_;
    std::size_t pieces_ = 1;
    std::size_t capacity_ = 0;
    std::unique_ptr<PieceSlot[]> slots_;

    std::mutex mutex_;
    std::condition_variable storedSignal_;
    std::vector<unsigned char*> freeBuffers_;
    std::vector<WorkerKit*> freeKits_;
    std::size_t nextStore_ = 0;
    bool storing_ = false;
    bool buffersWanted_ = true;
    bool kitsWanted_ = true;
    std::uint64_t streamOffset_ = 0;
    std::uint32_t adler32_ = 1;
    std::atomic<bool> stop_{false};
    std::atomic<bool> outOfMemory_{false};
    std::atomic<std::size_t> checked_{0};
};

}  // namespace

void zlibHeader(int level, unsigned char header[2]) {
    // Compression method 8 with a 32 KiB window; the level is only recorded.
    const unsigned flags = level < 2 ? 0 : level < 6 ? 1 : level == 6 ? 2 : 3;
    unsigned word = (0x78u << 8) | (flags << 6);
    word += 31 - word % 31;
    header[0] = static_cast<unsigned char>(word >> 8);
    header[1] = static_cast<unsigned char>(word & 0xFF);
}

DeflateOutcome deflateInPieces(const DeflateInput& input, int level, std::size_t pieceBytes, unsigned threads,
                               const DeflateSteps& steps) {
    DeflateOutcome failed;
    failed.outOfMemory = true;
    if (pieceBytes == 0) return failed;
    std::unique_ptr<Pipeline> pipeline(new (std::nothrow) Pipeline(input, level, pieceBytes, steps));
    if (pipeline == nullptr || !pipeline->prepare()) return failed;
    auto task = [&pipeline](std::size_t index) { pipeline->run(index); };
    runTasks(2 * pipeline->pieces(), threadsFor(pipeline->pieces(), 1, threads), task);
    return pipeline->outcome();
}

PieceCheck pieceInflatesTo(const unsigned char* bytes, const DeflateInput& input, const DeflatePiece& piece, PieceEnd& end) {
    // The whole piece inflated into one buffer, each block's bytes compared
    // as they come.
    z_stream& inflater = piece.room->inflater;
    if (inflateReset(&inflater) != Z_OK) return PieceCheck::noMemory;
    unsigned char* inflated = piece.room->inflated;
    bool same = true;
    inflater.next_in = const_cast<unsigned char*>(bytes);
    inflater.avail_in = static_cast<uInt>(piece.length);
    // One byte more than the piece, so that data beyond it show.
    inflater.next_out = inflated;
    inflater.avail_out = static_cast<uInt>(piece.sourceLength + 1);
    std::size_t produced = 0;
    bool ended = false;  // after the final block
    int status = Z_OK;
    while (same && status == Z_OK) {
        status = inflate(&inflater, Z_BLOCK);
        const std::size_t upTo = piece.sourceLength + 1 - inflater.avail_out;
        same = upTo <= piece.sourceLength &&
               sequenceEquals(input, piece.sourceOffset + produced, inflated + produced, upTo - produced);
        produced = upTo;
        // After a block: a final one ends the data here (the end of the
        // stream, reported by the next call, drops the bits up to the byte
        // boundary); after any other the next block's header starts here.
        if (status == Z_OK && (inflater.data_type & 128) != 0) {
            if ((inflater.data_type & 64) != 0) {
                end.endBit = bitPosition(inflater);
                ended = true;
            } else {
                end.finalBlockBit = bitPosition(inflater);
            }
        }
    }
    same = same && status == Z_STREAM_END && ended && inflater.avail_in == 0 && produced == piece.sourceLength &&
           (end.endBit + 7) / 8 == piece.length;
    if (status == Z_MEM_ERROR) return PieceCheck::noMemory;
    return same ? PieceCheck::same : PieceCheck::differs;
}

PieceJoin joinFor(const unsigned char* bytes, const DeflatePiece& piece, const PieceEnd& end) {
    PieceJoin join;
    join.finalBlockByte = static_cast<std::size_t>(end.finalBlockBit / 8);
    const unsigned finalBit = static_cast<unsigned>(end.finalBlockBit % 8);
    join.finalBlockValue = static_cast<unsigned char>(bytes[join.finalBlockByte] & ~(1u << finalBit));
    // The last byte keeps the bits up to the end (the final bit cleared if
    // it is there too); the rest of it is free for the blocks that follow.
    const unsigned used = static_cast<unsigned>(end.endBit % 8);
    unsigned char last = join.finalBlockByte == piece.length - 1 ? join.finalBlockValue : bytes[piece.length - 1];
    if (used != 0) last = static_cast<unsigned char>(last & ((1u << used) - 1));
    if (join.finalBlockByte == piece.length - 1) join.finalBlockValue = last;
    const unsigned free = used == 0 ? 0 : 8 - used;
    // Empty blocks that end on a byte boundary after exactly joinBytes more
    // bytes, whatever the free bits: a stored block's header is 3 bits, then
    // up to the boundary, then LEN 0 and NLEN 0xFFFF; an empty fixed-code
    // block is 10 bits (not final, type 01, end-of-block code 0000000).
    const unsigned char storedLengths[4] = {0x00, 0x00, 0xFF, 0xFF};
    unsigned char* at = join.tail;
    *at++ = last;
    if (free < 3) {
        // Header in a new byte; then a second stored block.
        *at++ = 0x00;
        std::memcpy(at, storedLengths, 4);
        at += 4;
        *at++ = 0x00;
        std::memcpy(at, storedLengths, 4);
    } else {
        // Header in the free bits; then a fixed-code block and a stored block in two bytes.
        std::memcpy(at, storedLengths, 4);
        at += 4;
        *at++ = 0x02;
        *at++ = 0x00;
        std::memcpy(at, storedLengths, 4);
    }
    return join;
}

}  // namespace standalone::internal
