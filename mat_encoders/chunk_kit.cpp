/*
 * Builds the calling thread's kit piece by piece and holds it in a thread-local pointer, so no
 * lock is needed; each call fills in just what is absent, of another level or too small.
 */
#include "mat_encoders/chunk_kit.h"

#include <memory>
#include <new>

namespace standalone::internal {

namespace {

thread_local std::unique_ptr<ChunkKit> ownKit;

}  // namespace

ChunkKit::~ChunkKit() {
    if (compressor != nullptr) libdeflate_free_compressor(compressor);
    if (decompressor != nullptr) libdeflate_free_decompressor(decompressor);
}

ChunkKit* chunkKit(int level, std::size_t chunkBytes) noexcept {
    if (ownKit == nullptr) ownKit.reset(new (std::nothrow) ChunkKit);
    ChunkKit* kit = ownKit.get();
    if (kit == nullptr) return nullptr;
    // A libdeflate compressor's level is fixed when it is allocated, so another level needs a new
    // one. A null left by a failed allocation is tried again on the next call.
    if (kit->compressor == nullptr || kit->level != level) {
        if (kit->compressor != nullptr) libdeflate_free_compressor(kit->compressor);
        kit->compressor = libdeflate_alloc_compressor(level);
        kit->level = level;
    }
    if (kit->decompressor == nullptr) kit->decompressor = libdeflate_alloc_decompressor();
    try {
        if (kit->spare.size() < chunkBytes / sizeof(double)) kit->spare.resize(chunkBytes / sizeof(double));
        if (kit->inflated.size() < chunkBytes) kit->inflated.resize(chunkBytes);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    return kit->compressor != nullptr && kit->decompressor != nullptr ? kit : nullptr;
}

ChunkKitRelease::~ChunkKitRelease() { ownKit.reset(); }

}  // namespace standalone::internal
