#include "parallel_deflate.h"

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

// Inflated bytes are compared with the sequence in runs of this size.
constexpr std::size_t scratchBytes = std::size_t{256} << 10;
// Bytes a piece may grow by when it is made joinable: one byte to finish
// the stored block's header, then its LEN and NLEN.
constexpr std::size_t joinBytes = 5;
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

// Turns the complete raw deflate stream in bytes (length bytes, room for
// joinBytes more) into one that another can follow: the final block is
// marked not final, and an empty stored block ends it on a byte boundary.
// The block boundaries are found by inflating it (into scratch).
bool makeJoinable(z_stream& inflater, unsigned char* scratch, unsigned char* bytes, std::size_t& length) {
    if (inflateReset(&inflater) != Z_OK) return false;
    inflater.next_in = bytes;
    inflater.avail_in = static_cast<uInt>(length);
    std::uint64_t finalBlock = 0;  // where the header of the block being decoded started
    std::uint64_t end = 0;         // where the final block ended
    int status = Z_OK;
    while (status == Z_OK) {
        inflater.next_out = scratch;
        inflater.avail_out = static_cast<uInt>(scratchBytes);
        status = inflate(&inflater, Z_BLOCK);
        // After a block: a final one ends the data here (the stream's end,
        // reported by the next call, drops the bits up to the byte boundary);
        // after any other the next header starts here.
        if (status == Z_OK && (inflater.data_type & 128) != 0) {
            if ((inflater.data_type & 64) != 0)
                end = bitPosition(inflater);
            else
                finalBlock = bitPosition(inflater);
        }
    }
    if (status != Z_STREAM_END || inflater.avail_in != 0 || end == 0 || (end + 7) / 8 != length) return false;
    bytes[finalBlock / 8] = static_cast<unsigned char>(bytes[finalBlock / 8] & ~(1u << (finalBlock % 8)));
    // The stored block's header: three zero bits (not final, type 0) after
    // the end, then zero bits to the byte boundary, then LEN 0 and NLEN.
    const unsigned used = static_cast<unsigned>(end % 8);
    if (used != 0) bytes[length - 1] = static_cast<unsigned char>(bytes[length - 1] & ((1u << used) - 1));
    if (used == 0 || used > 5) bytes[length++] = 0;
    const unsigned char emptyStored[4] = {0x00, 0x00, 0xFF, 0xFF};
    std::memcpy(bytes + length, emptyStored, sizeof emptyStored);
    length += sizeof emptyStored;
    return true;
}

// What a worker needs for a piece, kept for the next one.
struct WorkerKit {
    libdeflate_compressor* compressor = nullptr;
    z_stream inflater{};
    bool inflaterReady = false;
    unsigned char* scratch = nullptr;
    unsigned char* gathered = nullptr;  // a piece that spans head and body

    ~WorkerKit() {
        if (compressor != nullptr) libdeflate_free_compressor(compressor);
        if (inflaterReady) inflateEnd(&inflater);
        std::free(scratch);
        std::free(gathered);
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
        capacity_ = libdeflate_deflate_compress_bound(probe, pieceBytes_) + joinBytes;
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
    // order, so every piece is being deflated before any check waits.
    void run(std::size_t task) {
        if (task < pieces_)
            deflatePiece(task);
        else
            checkPiece(task - pieces_);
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

    WorkerKit* takeKit() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!freeKits_.empty()) {
                WorkerKit* kit = freeKits_.back();
                freeKits_.pop_back();
                return kit;
            }
        }
        auto* kit = new (std::nothrow) WorkerKit;
        if (kit == nullptr) return nullptr;
        kit->compressor = libdeflate_alloc_compressor(level_);
        kit->inflaterReady = inflateInit2(&kit->inflater, rawWindowBits) == Z_OK;
        kit->scratch = static_cast<unsigned char*>(std::malloc(scratchBytes));
        if (input_.headBytes > 0) kit->gathered = static_cast<unsigned char*>(std::malloc(pieceBytes_));
        if (kit->compressor == nullptr || !kit->inflaterReady || kit->scratch == nullptr ||
            (input_.headBytes > 0 && kit->gathered == nullptr)) {
            delete kit;
            return nullptr;
        }
        return kit;
    }

    // Back to the pool; freeKits_ has room for every thread's kit.
    void giveBack(WorkerKit* kit) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (freeKits_.size() < freeKits_.capacity())
            freeKits_.push_back(kit);
        else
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

    void deflatePiece(std::size_t index) {
        if (stop_.load()) return;
        WorkerKit* kit = takeKit();
        unsigned char* buffer = kit == nullptr ? nullptr : takeBuffer();
        if (buffer == nullptr) {
            if (kit != nullptr) giveBack(kit);
            stopFor(true);
            return;
        }
        const DeflatePiece piece = describe(index);
        const unsigned char* source = sequenceBytes(input_, piece.sourceOffset, piece.sourceLength, kit->gathered);
        std::size_t length =
              libdeflate_deflate_compress(kit->compressor, source, piece.sourceLength, buffer, capacity_ - joinBytes);
        bool made = length != 0 && (piece.last || makeJoinable(kit->inflater, kit->scratch, buffer, length));
        std::uint32_t adler = libdeflate_adler32(1, source, piece.sourceLength);
        giveBack(kit);
        if (!made) {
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
            streamOffset_ += next.length;
            adler32_ = static_cast<std::uint32_t>(
                  adler32_combine(adler32_, next.adler32, static_cast<z_off_t>(piece.sourceLength)));
            if (freeBuffers_.size() < freeBuffers_.capacity())
                freeBuffers_.push_back(next.bytes);
            else
                std::free(next.bytes);
            next.bytes = nullptr;
            ++nextStore_;
            storedSignal_.notify_all();
        }
        storing_ = false;
        storedSignal_.notify_all();
    }

    void checkPiece(std::size_t index) {
        DeflatePiece piece = describe(index);
        {
            std::unique_lock<std::mutex> lock(mutex_);
            storedSignal_.wait(lock, [&] { return stop_.load() || slots_[index].stored; });
            if (stop_.load()) return;
            piece.streamOffset = slots_[index].streamOffset;
            piece.length = slots_[index].length;
        }
        if (!steps_.check(steps_.context, piece)) {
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

bool pieceInflatesTo(const unsigned char* bytes, std::size_t length, const DeflateInput& input, const DeflatePiece& piece) {
    z_stream inflater{};
    if (inflateInit2(&inflater, rawWindowBits) != Z_OK) return false;
    auto* scratch = static_cast<unsigned char*>(std::malloc(scratchBytes));
    bool same = scratch != nullptr;
    inflater.next_in = const_cast<unsigned char*>(bytes);
    inflater.avail_in = static_cast<uInt>(length);
    std::size_t produced = 0;
    int status = Z_OK;
    bool takenAll = false;
    while (same) {
        inflater.next_out = scratch;
        inflater.avail_out = static_cast<uInt>(scratchBytes);
        status = inflate(&inflater, Z_BLOCK);
        const std::size_t got = scratchBytes - inflater.avail_out;
        same = got <= piece.sourceLength - produced && sequenceEquals(input, piece.sourceOffset + produced, scratch, got);
        produced += got;
        if (status != Z_OK) break;
        // All input taken and nothing more to come; the last piece's final
        // block reports the end of the stream on one call more.
        if (inflater.avail_in == 0 && inflater.avail_out != 0) {
            if (!piece.last || takenAll) break;
            takenAll = true;
        }
    }
    // Between blocks, byte-aligned, no final block yet: what an empty stored
    // block leaves. (A last call that only used up bits already taken in
    // reports no progress.)
    const bool endsRight = piece.last ? status == Z_STREAM_END
                                      : (status == Z_OK || status == Z_BUF_ERROR) &&
                                              (inflater.data_type & (128 | 64 | 7)) == 128;
    same = same && endsRight && inflater.avail_in == 0 && produced == piece.sourceLength;
    inflateEnd(&inflater);
    std::free(scratch);
    return same;
}

}  // namespace standalone::internal
