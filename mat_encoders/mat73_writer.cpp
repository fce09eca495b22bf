#include "mat_encoders/mat73_writer.h"

#include <fcntl.h>
#include <hdf5.h>
#include <libdeflate.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "file_writer/file_calls.h"
#include "mat_encoders/chunk_kit.h"
#include "mat_encoders/level5_writer.h"
#include "runtime/worker_threads.h"

namespace standalone::internal {

namespace {

constexpr std::size_t chunkDoubles = std::size_t{1} << 19;  // 4 MiB
// More than any reservation beyond the end of a file.
constexpr off_t anyReservation = off_t{1} << 40;

const char* const notStored = "HDF5 did not store the variable";

// The dataset is columns x rows in HDF5's order (a column of the matrix is
// a row of the dataset); chunks of chunkColumns x chunkRows, numbered with
// the row blocks of a column block running fastest.
struct ChunkGrid {
    std::size_t rows;
    std::size_t columns;
    std::size_t chunkRows;
    std::size_t chunkColumns;
    std::size_t rowBlocks;
    std::size_t columnBlocks;

    ChunkGrid(std::size_t rowCount, std::size_t columnCount) : rows(rowCount), columns(columnCount) {
        chunkRows = std::min(rows, chunkDoubles);
        chunkColumns = std::clamp<std::size_t>(chunkDoubles / chunkRows, 1, columns);
        rowBlocks = (rows + chunkRows - 1) / chunkRows;
        columnBlocks = (columns + chunkColumns - 1) / chunkColumns;
    }

    std::size_t count() const { return rowBlocks * columnBlocks; }
    std::size_t chunkBytes() const { return chunkRows * chunkColumns * sizeof(double); }

    void offset(std::size_t chunk, hsize_t at[2]) const {
        at[0] = (chunk / rowBlocks) * chunkColumns;
        at[1] = (chunk % rowBlocks) * chunkRows;
    }

    // The chunk's doubles in HDF5's order: in place when the chunk is whole
    // and one run of the matrix, otherwise gathered into spare (chunkBytes),
    // zero beyond the matrix (HDF5's fill value).
    const unsigned char* values(const double* data, std::size_t chunk, double* spare) const {
        hsize_t at[2];
        offset(chunk, at);
        const std::size_t firstColumn = at[0];
        const std::size_t firstRow = at[1];
        const std::size_t columnsIn = std::min(chunkColumns, columns - firstColumn);
        const std::size_t rowsIn = std::min(chunkRows, rows - firstRow);
        const double* start = data + firstColumn * rows + firstRow;
        if (rowsIn == chunkRows && columnsIn == chunkColumns && (chunkColumns == 1 || chunkRows == rows)) {
            return reinterpret_cast<const unsigned char*>(start);
        }
        std::memset(spare, 0, chunkBytes());
        for (std::size_t c = 0; c < columnsIn; ++c) std::memcpy(spare + c * chunkRows, start + c * rows, rowsIn * sizeof(double));
        return reinterpret_cast<const unsigned char*>(spare);
    }
};

// One chunk on its way into the file or back: its buffer (chunkBytes) holds
// the compressed bytes until stored, later what the file gives back.
struct ChunkSlot {
    std::unique_ptr<unsigned char[]> bytes;
    std::size_t length = 0;
    std::uint32_t filters = 0;  // 1: the deflate filter skipped, stored as it is
    bool good = false;
    bool noMemory = false;
};

// Batch after batch in three sets of slots, taken in turn, so that the
// serial HDF5 calls of one batch (one task, one thread at a time) overlap
// the workers' compression of the next and their check of the one before.
struct Batches {
    const ChunkGrid& grid;
    const double* data;
    int level;
    std::size_t batchSize;
    ChunkSlot* sets[3];

    std::size_t count() const { return (grid.count() + batchSize - 1) / batchSize; }
    std::size_t countOf(std::size_t batch) const { return std::min(batchSize, grid.count() - batch * batchSize); }
    ChunkSlot* slotsOf(std::size_t batch) const { return sets[batch % 3]; }

    // Compresses chunk index of batch into its slot (as it is when it would not shrink).
    void compress(std::size_t batch, std::size_t index) noexcept {
        ChunkSlot& slot = slotsOf(batch)[index];
        const std::size_t bytes = grid.chunkBytes();
        ChunkKit* kit = chunkKit(level, bytes);
        slot.noMemory = kit == nullptr;
        slot.good = false;
        slot.filters = 0;
        if (slot.noMemory) return;
        const unsigned char* values = grid.values(data, batch * batchSize + index, kit->spare.data());
        slot.length = libdeflate_zlib_compress(kit->compressor, values, bytes, slot.bytes.get(), bytes - 1);
        if (slot.length == 0) {
            std::memcpy(slot.bytes.get(), values, bytes);
            slot.length = bytes;
            slot.filters = 1;
        }
        slot.good = true;
    }

    // Whether the chunk read back into its slot holds exactly its values.
    void check(std::size_t batch, std::size_t index) noexcept {
        ChunkSlot& slot = slotsOf(batch)[index];
        const std::size_t bytes = grid.chunkBytes();
        ChunkKit* kit = chunkKit(level, bytes);
        slot.good = false;
        slot.noMemory = kit == nullptr;
        if (slot.noMemory) return;
        const unsigned char* values = grid.values(data, batch * batchSize + index, kit->spare.data());
        if (slot.filters == 1) {
            slot.good = slot.length == bytes && std::memcmp(slot.bytes.get(), values, bytes) == 0;
        } else if (slot.filters == 0) {
            std::size_t got = 0;
            slot.good = libdeflate_zlib_decompress(kit->decompressor, slot.bytes.get(), slot.length, kit->inflated.data(),
                                                   bytes, &got) == LIBDEFLATE_SUCCESS &&
                        got == bytes && std::memcmp(kit->inflated.data(), values, bytes) == 0;
        }
    }
};

// Step s of the writing: the serial task writes batch s - 1 and reads it
// back, the workers compress batch s and check batch s - 2 (those that exist).
template <class Serial>
struct Step {
    Batches& batches;
    std::size_t step;
    bool serial;
    std::size_t compressCount;
    std::size_t checkCount;
    Serial& serialTask;

    std::size_t tasks() const { return (serial ? 1 : 0) + compressCount + checkCount; }

    void operator()(std::size_t index) noexcept {
        if (serial) {
            if (index == 0) {
                serialTask(step - 1);
                return;
            }
            --index;
        }
        if (index < compressCount)
            batches.compress(step, index);
        else
            batches.check(step - 2, index - compressCount);
    }
};

// The dataset of a double matrix as matio makes it, chunked, with the deflate filter.
hid_t createDataset(hid_t file, const char* name, const ChunkGrid& grid, int level) {
    hsize_t dims[2] = {grid.columns, grid.rows};
    hsize_t chunk[2] = {grid.chunkColumns, grid.chunkRows};
    hid_t space = H5Screate_simple(2, dims, nullptr);
    hid_t properties = H5Pcreate(H5P_DATASET_CREATE);
    hid_t dataset = H5I_INVALID_HID;
    if (space >= 0 && properties >= 0 && H5Pset_chunk(properties, 2, chunk) >= 0 &&
        H5Pset_deflate(properties, static_cast<unsigned>(std::clamp(level, 1, 9))) >= 0) {
        dataset = H5Dcreate2(file, name, H5T_NATIVE_DOUBLE, space, H5P_DEFAULT, properties, H5P_DEFAULT);
    }
    if (properties >= 0) H5Pclose(properties);
    if (space >= 0) H5Sclose(space);
    if (dataset < 0) return H5I_INVALID_HID;
    const bool classed = writeDoubleClass(dataset);
    if (!classed) {
        H5Dclose(dataset);
        return H5I_INVALID_HID;
    }
    return dataset;
}

// For tests: changes one byte of the chunk in the file, behind HDF5.
bool corruptChunk(hid_t dataset, int descriptor, const ChunkGrid& grid, std::size_t chunk) {
    hsize_t at[2];
    grid.offset(chunk, at);
    unsigned filters = 0;
    haddr_t address = 0;
    hsize_t size = 0;
    if (H5Dget_chunk_info_by_coord(dataset, at, &filters, &address, &size) < 0 || size == 0) return false;
    const off_t where = static_cast<off_t>(address + size / 2);
    unsigned char byte = 0;
    if (file_calls::pread(descriptor, &byte, 1, where) != 1) return false;
    byte = static_cast<unsigned char>(byte ^ 0x10);
    return file_calls::pwrite(descriptor, &byte, 1, where) == 1;
}

// Writes and checks every chunk, a batch at a time; the bytes stored, or 0.
// While the workers compress a batch and check the one before last, one
// task writes the one before and reads it back.
std::uint64_t writeChunks(hid_t file, hid_t dataset, int descriptor, const ChunkGrid& grid, const double* data,
                          WriteFailure& failure) {
    const unsigned threads = callThreadCount();
    const std::size_t batchSize = std::min<std::size_t>(grid.count(), threads);
    const std::size_t bytes = grid.chunkBytes();
    std::unique_ptr<ChunkSlot[]> slots(new (std::nothrow) ChunkSlot[3 * batchSize]);
    bool haveMemory = slots != nullptr;
    for (std::size_t i = 0; haveMemory && i < 3 * batchSize; ++i) {
        slots[i].bytes.reset(new (std::nothrow) unsigned char[bytes]);
        haveMemory = slots[i].bytes != nullptr;
    }
    if (!haveMemory) {
        failure.error = ENOMEM;
        return 0;
    }
    Batches batches{grid, data, compressionLevel(), batchSize,
                    {slots.get(), slots.get() + batchSize, slots.get() + 2 * batchSize}};
    const std::size_t count = batches.count();
    ChunkKitRelease release;
    WorkerTeam team(threads);
    // The serial task's failure: a system error or a reason.
    int serialError = 0;
    const char* serialReason = nullptr;
    std::uint64_t stored = 0;
    auto writeAndReadBack = [&](std::size_t batch) noexcept {
        quietHdf5OnThisThread();
        ChunkSlot* batchSlots = batches.slotsOf(batch);
        const std::size_t inBatch = batches.countOf(batch);
        for (std::size_t i = 0; i < inBatch; ++i) {
            hsize_t at[2];
            grid.offset(batch * batchSize + i, at);
            if (batchSlots[i].noMemory || !batchSlots[i].good) {
                serialError = ENOMEM;
                return;
            }
            if (H5Dwrite_chunk(dataset, H5P_DEFAULT, batchSlots[i].filters, at, batchSlots[i].length,
                               batchSlots[i].bytes.get()) < 0) {
                serialReason = notStored;
                H5Eclear2(H5E_DEFAULT);  // HDF5's error stack of this thread, which may be a worker
                return;
            }
            stored += batchSlots[i].length;
        }
        if (std::size_t chunk = pieceToCorrupt(); chunk >= batch * batchSize && chunk < batch * batchSize + inBatch &&
                                                  (H5Fflush(file, H5F_SCOPE_LOCAL) < 0 ||
                                                   !corruptChunk(dataset, descriptor, grid, chunk))) {
            serialReason = notStored;
            H5Eclear2(H5E_DEFAULT);
            return;
        }
        for (std::size_t i = 0; i < inBatch; ++i) {
            hsize_t at[2];
            grid.offset(batch * batchSize + i, at);
            // The filter mask as stored (H5Dread_chunk of this HDF5 reports 0 for a chunk stored as it is).
            unsigned filters = 0;
            haddr_t address = 0;
            hsize_t size = 0;
            std::uint32_t ignored = 0;
            if (H5Dget_chunk_info_by_coord(dataset, at, &filters, &address, &size) < 0 || size == 0 || size > bytes ||
                H5Dread_chunk(dataset, H5P_DEFAULT, at, &ignored, batchSlots[i].bytes.get()) < 0) {
                serialReason = notAsWritten;
                H5Eclear2(H5E_DEFAULT);
                return;
            }
            batchSlots[i].length = static_cast<std::size_t>(size);
            batchSlots[i].filters = filters;
        }
    };
    for (std::size_t step = 0; step < count + 2; ++step) {
        Step<decltype(writeAndReadBack)> work{batches,
                                             step,
                                             step >= 1 && step - 1 < count,
                                             step < count ? batches.countOf(step) : 0,
                                             step >= 2 ? batches.countOf(step - 2) : 0,
                                             writeAndReadBack};
        team.run(work.tasks(), threadsFor(work.tasks(), 1, threads), work);
        if (serialError != 0 || serialReason != nullptr) {
            failure.error = serialError;
            failure.reason = serialReason;
            return 0;
        }
        if (step >= 2) {
            ChunkSlot* checked = batches.slotsOf(step - 2);
            for (std::size_t i = 0; i < work.checkCount; ++i) {
                if (checked[i].good) continue;
                if (checked[i].noMemory)
                    failure.error = ENOMEM;
                else
                    failure.reason = notAsWritten;
                return 0;
            }
        }
    }
    if (H5Fflush(file, H5F_SCOPE_GLOBAL) < 0) {
        failure.reason = notStored;
        return 0;
    }
    return stored;
}

}  // namespace

std::uint64_t writeCompressedMat73Variable(const char* path, int descriptor, const char* name, std::size_t rows,
                                           std::size_t columns, const double* data, WriteFailure& failure) {
    const ChunkGrid grid(rows, columns);
    // matio holds the file open: this opens it once more, sharing it.
    hid_t file = H5Fopen(path, H5F_ACC_RDWR, H5P_DEFAULT);
    hid_t dataset = file >= 0 ? createDataset(file, name, grid, compressionLevel()) : H5I_INVALID_HID;
    std::uint64_t stored = dataset >= 0 ? writeChunks(file, dataset, descriptor, grid, data, failure) : 0;
    if (dataset < 0) failure.reason = notStored;
    if (dataset >= 0 && H5Dclose(dataset) < 0 && stored != 0) {
        failure.reason = notStored;
        stored = 0;
    }
    if (file >= 0) H5Fclose(file);
    return stored;
}

bool giveBackReservation(int descriptor) {
    struct stat status {};
    if (file_calls::fstat(descriptor, &status) != 0) return false;
    // File systems differ in which of the two frees blocks beyond the end.
    const bool punched = file_calls::fallocate(descriptor, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, status.st_size, anyReservation) == 0;
    const bool truncated = file_calls::ftruncate(descriptor, status.st_size) == 0;
    return punched || truncated;
}

void quietHdf5OnThisThread() {
    thread_local bool quiet = false;
    if (quiet) return;
    quiet = true;
    H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
}

// The class attribute matio and MATLAB give a double matrix.
bool writeDoubleClass(hid_t dataset) {
    const char className[] = "double";
    hid_t type = H5Tcopy(H5T_C_S1);
    hid_t scalar = H5Screate(H5S_SCALAR);
    hid_t attribute = H5I_INVALID_HID;
    if (type >= 0 && scalar >= 0 && H5Tset_size(type, sizeof className - 1) >= 0) {
        attribute = H5Acreate2(dataset, "MATLAB_class", type, scalar, H5P_DEFAULT, H5P_DEFAULT);
    }
    const bool written = attribute >= 0 && H5Awrite(attribute, type, className) >= 0;
    if (attribute >= 0) H5Aclose(attribute);
    if (scalar >= 0) H5Sclose(scalar);
    if (type >= 0) H5Tclose(type);
    return written;
}

}  // namespace standalone::internal
