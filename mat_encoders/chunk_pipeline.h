// The chunks of a compressed 7.3 variable on their way into the file, as
// both its writers send them (mat73_writer.cpp from memory, streamed_mat73.cpp
// call by call): through a ring of slots, one chunk per task, no step waiting
// for another. A task compresses its chunk (libdeflate, zlib format; as it is
// when it would not shrink) into its slot and marks it ready; the task that
// readies the next chunk to be stored stores it and every ready one after it,
// in order (so that the writer's HDF5 calls happen on one thread at a time and
// the file comes out the same on any number of threads), each read back into
// its slot; a task whose slot still holds the chunk of a ring's length before
// first checks that one (inflated and compared with its values), and the last
// tasks check the last chunks. Tasks are taken in order, so the chunk a task
// waits for was taken before it, and the ring (three slots per thread) is
// seldom waited on. Each thread keeps its compressor, decompressor and chunk
// buffers (chunk_kit.h).
#ifndef MAT_ENCODERS_CHUNK_PIPELINE_H
#define MAT_ENCODERS_CHUNK_PIPELINE_H

#include <cstddef>
#include <cstdint>

namespace standalone::internal {

// A chunk in its slot: what is to be stored, then what the file gave back.
struct ChunkBytes {
    unsigned char* bytes;  // room for the chunk uncompressed
    std::size_t length;
    std::uint32_t filters;  // 1: the deflate filter skipped, stored as it is
};

// What a writer gives the pipeline: its chunks' values and their store.
class ChunkSource {
public:
    // The chunk's doubles as the file stores them (chunk bytes of them): in
    // place, or gathered into spare (as many), the calling thread's own.
    virtual const unsigned char* values(std::size_t chunk, double* spare) const noexcept = 0;
    // Writes the chunk, then reads what the file holds of it back into its
    // slot (length and filter mask as stored). Called on one thread at a
    // time, chunk after chunk in order. False on a failure, which the writer
    // keeps to tell; the work then stops.
    virtual bool store(std::size_t chunk, ChunkBytes& slot) noexcept = 0;

protected:
    ~ChunkSource() = default;
};

enum class ChunkOutcome {
    stored,        // every chunk stored and read back as it should
    noMemory,      // no room for the slots or a thread's kit
    storeFailed,   // the source's store failed, and it tells why
    notAsWritten,  // a chunk read back is not its values
};

// Compresses count chunks of chunkBytes (a multiple of 8) at level, stores,
// reads back and checks each, on up to threads threads.
ChunkOutcome runChunkPipeline(ChunkSource& source, std::size_t count, std::size_t chunkBytes, int level,
                              unsigned threads) noexcept;

}  // namespace standalone::internal

#endif
