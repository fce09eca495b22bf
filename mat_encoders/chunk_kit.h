// What one thread keeps for the chunks of a 7.3 variable it compresses and
// checks (chunk_pipeline.cpp): libdeflate's compressor at
// the level asked for, its decompressor, a spare chunk (for the values of a
// chunk that is not one run of the matrix) and one for a chunk inflated.
// Made once per thread, so that no chunk allocates; a worker's ends with
// the worker, the calling thread's when its ChunkKitRelease goes.
#ifndef MAT_ENCODERS_CHUNK_KIT_H
#define MAT_ENCODERS_CHUNK_KIT_H

#include <libdeflate.h>

#include <cstddef>
#include <vector>

namespace standalone::internal {

struct ChunkKit {
    int level = 0;
    libdeflate_compressor* compressor = nullptr;
    libdeflate_decompressor* decompressor = nullptr;
    std::vector<double> spare;            // chunkBytes
    std::vector<unsigned char> inflated;  // chunkBytes

    ChunkKit() = default;
    ChunkKit(const ChunkKit&) = delete;
    ChunkKit& operator=(const ChunkKit&) = delete;
    ~ChunkKit();
};

// The calling thread's kit, ready for chunks of chunkBytes (a multiple of 8)
// at level; null for want of memory.
ChunkKit* chunkKit(int level, std::size_t chunkBytes) noexcept;

// Gives back the calling thread's kit when it goes.
struct ChunkKitRelease {
    ChunkKitRelease() = default;
    ChunkKitRelease(const ChunkKitRelease&) = delete;
    ChunkKitRelease& operator=(const ChunkKitRelease&) = delete;
    ~ChunkKitRelease();
};

}  // namespace standalone::internal

#endif
