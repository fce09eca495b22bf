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

// One chunk on its way into the file or back.
struct ChunkSlot {
    unsigned char* bytes = nullptr;
    std::size_t length = 0;
    std::uint32_t filters = 0;  // 1: the deflate filter skipped, stored as it is
    bool good = false;
    bool noMemory = false;
};

struct Batch {
    const ChunkGrid& grid;
    const double* data;
    int level;
    std::size_t first;
    ChunkSlot* slots;

    // Compresses chunk first + index into its slot (as it is when it would not shrink).
    void compress(std::size_t index) noexcept {
        ChunkSlot& slot = slots[index];
        const std::size_t bytes = grid.chunkBytes();
        auto* spare = static_cast<double*>(std::malloc(bytes));
        libdeflate_compressor* compressor = libdeflate_alloc_compressor(level);
        slot.bytes = static_cast<unsigned char*>(std::malloc(bytes));
        slot.noMemory = spare == nullptr || compressor == nullptr || slot.bytes == nullptr;
        if (!slot.noMemory) {
            const unsigned char* values = grid.values(data, first + index, spare);
            slot.length = libdeflate_zlib_compress(compressor, values, bytes, slot.bytes, bytes - 1);
            if (slot.length == 0) {
                std::memcpy(slot.bytes, values, bytes);
                slot.length = bytes;
                slot.filters = 1;
            }
            slot.good = true;
        }
        if (compressor != nullptr) libdeflate_free_compressor(compressor);
        std::free(spare);
    }

    // Whether the chunk read back into its slot holds exactly its values.
    void check(std::size_t index) noexcept {
        ChunkSlot& slot = slots[index];
        const std::size_t bytes = grid.chunkBytes();
        auto* spare = static_cast<double*>(std::malloc(bytes));
        auto* inflated = static_cast<unsigned char*>(slot.filters == 0 ? std::malloc(bytes) : nullptr);
        libdeflate_decompressor* decompressor = slot.filters == 0 ? libdeflate_alloc_decompressor() : nullptr;
        slot.good = false;
        slot.noMemory = spare == nullptr || (slot.filters == 0 && (inflated == nullptr || decompressor == nullptr));
        if (!slot.noMemory) {
            const unsigned char* values = grid.values(data, first + index, spare);
            if (slot.filters == 1) {
                slot.good = slot.length == bytes && std::memcmp(slot.bytes, values, bytes) == 0;
            } else if (slot.filters == 0) {
                std::size_t got = 0;
                slot.good = libdeflate_zlib_decompress(decompressor, slot.bytes, slot.length, inflated, bytes, &got) ==
                                  LIBDEFLATE_SUCCESS &&
                            got == bytes && std::memcmp(inflated, values, bytes) == 0;
            }
        }
        if (decompressor != nullptr) libdeflate_free_decompressor(decompressor);
        std::free(inflated);
        std::free(spare);
    }
};

void freeSlots(ChunkSlot* slots, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        std::free(slots[i].bytes);
        slots[i] = ChunkSlot{};
    }
}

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

// Writes and then checks every chunk, a batch at a time; the bytes stored, or 0.
std::uint64_t writeChunks(hid_t file, hid_t dataset, int descriptor, const ChunkGrid& grid, const double* data,
                          WriteFailure& failure) {
    const unsigned threads = callThreadCount();
    const std::size_t batchChunks = std::size_t{2} * threads;
    std::unique_ptr<ChunkSlot[]> slots(new (std::nothrow) ChunkSlot[batchChunks]);
    if (slots == nullptr) {
        failure.error = ENOMEM;
        return 0;
    }
    const int level = compressionLevel();
    std::uint64_t stored = 0;
    for (std::size_t first = 0; first < grid.count(); first += batchChunks) {
        const std::size_t count = std::min(batchChunks, grid.count() - first);
        Batch batch{grid, data, level, first, slots.get()};
        auto compress = [&batch](std::size_t index) { batch.compress(index); };
        runTasks(count, threadsFor(count, 1, threads), compress);
        for (std::size_t i = 0; i < count; ++i) {
            hsize_t at[2];
            grid.offset(first + i, at);
            if (slots[i].noMemory) {
                failure.error = ENOMEM;
            } else if (H5Dwrite_chunk(dataset, H5P_DEFAULT, slots[i].filters, at, slots[i].length, slots[i].bytes) < 0) {
                failure.reason = notStored;
            }
            stored += slots[i].length;
        }
        freeSlots(slots.get(), count);
        if (failure.error != 0 || failure.reason != nullptr) return 0;
    }
    if (H5Fflush(file, H5F_SCOPE_GLOBAL) < 0) {
        failure.reason = notStored;
        return 0;
    }
    if (std::size_t chunk = pieceToCorrupt(); chunk < grid.count() && !corruptChunk(dataset, descriptor, grid, chunk)) {
        failure.reason = notStored;
        return 0;
    }
    for (std::size_t first = 0; first < grid.count(); first += batchChunks) {
        const std::size_t count = std::min(batchChunks, grid.count() - first);
        bool read = true;
        for (std::size_t i = 0; i < count && read; ++i) {
            hsize_t at[2];
            grid.offset(first + i, at);
            // The filter mask as stored (H5Dread_chunk of this HDF5 reports 0 for a chunk stored as it is).
            unsigned filters = 0;
            haddr_t address = 0;
            hsize_t size = 0;
            read = H5Dget_chunk_info_by_coord(dataset, at, &filters, &address, &size) >= 0 && size > 0;
            slots[i].length = static_cast<std::size_t>(size);
            slots[i].filters = filters;
            slots[i].bytes = read ? static_cast<unsigned char*>(std::malloc(slots[i].length)) : nullptr;
            slots[i].noMemory = read && slots[i].bytes == nullptr;
            std::uint32_t ignored = 0;
            read = slots[i].bytes != nullptr && H5Dread_chunk(dataset, H5P_DEFAULT, at, &ignored, slots[i].bytes) >= 0;
        }
        Batch batch{grid, data, level, first, slots.get()};
        auto check = [&batch](std::size_t index) { batch.check(index); };
        if (read) runTasks(count, threadsFor(count, 1, threads), check);
        bool same = read;
        bool noMemory = false;
        for (std::size_t i = 0; i < count; ++i) {
            same = same && slots[i].good;
            noMemory = noMemory || slots[i].noMemory;
        }
        freeSlots(slots.get(), count);
        if (!same) {
            if (noMemory)
                failure.error = ENOMEM;
            else
                failure.reason = notAsWritten;
            return 0;
        }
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
