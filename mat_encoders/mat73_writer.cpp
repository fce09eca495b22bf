#include "mat_encoders/mat73_writer.h"

#include <fcntl.h>
#include <hdf5.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "file_writer/file_calls.h"
#include "mat_encoders/chunk_pipeline.h"
#include "mat_encoders/level5_writer.h"
#include "runtime/thread_count.h"

namespace standalone::internal {

namespace {

constexpr std::size_t chunkDoubles = std::size_t{1} << 19;  // 4 MiB
// matio's user block before the HDF5 file, which holds the MAT-file header.
constexpr std::uint64_t userBlockBytes = 512;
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
    // Chunk addresses count from the end of the user block.
    const off_t where = static_cast<off_t>(userBlockBytes + address + size / 2);
    unsigned char byte = 0;
    if (file_calls::pread(descriptor, &byte, 1, where) != 1) return false;
    byte = static_cast<unsigned char>(byte ^ 0x10);
    return file_calls::pwrite(descriptor, &byte, 1, where) == 1;
}

// The variable's chunks for the pipeline: their values from the matrix,
// each stored with HDF5's direct chunk write and read back as the file holds
// it (its size and filter mask from the chunk index: H5Dread_chunk of this
// HDF5 reports 0 for a chunk stored as it is).
class MatrixChunks final : public ChunkSource {
public:
    MatrixChunks(hid_t file, hid_t dataset, int descriptor, const ChunkGrid& grid, const double* data)
        : file_(file), dataset_(dataset), descriptor_(descriptor), grid_(grid), data_(data) {}

    const unsigned char* values(std::size_t chunk, double* spare) const noexcept override {
        return grid_.values(data_, chunk, spare);
    }

    bool store(std::size_t chunk, ChunkBytes& slot) noexcept override {
        quietHdf5OnThisThread();
        hsize_t at[2];
        grid_.offset(chunk, at);
        if (H5Dwrite_chunk(dataset_, H5P_DEFAULT, slot.filters, at, slot.length, slot.bytes) < 0) return failed(notStored);
        if (chunk == pieceToCorrupt() &&
            (H5Fflush(file_, H5F_SCOPE_LOCAL) < 0 || !corruptChunk(dataset_, descriptor_, grid_, chunk))) {
            return failed(notStored);
        }
        stored += slot.length;
        unsigned filters = 0;
        haddr_t address = 0;
        hsize_t size = 0;
        std::uint32_t ignored = 0;
        if (H5Dget_chunk_info_by_coord(dataset_, at, &filters, &address, &size) < 0 || size == 0 ||
            size > grid_.chunkBytes()) {
            return failed(notAsWritten);
        }
        // The disk starts on the chunk now rather than at the closing fsync
        // (a hint only: errors show there).
        file_calls::sync_file_range(descriptor_, static_cast<off_t>(userBlockBytes + address), static_cast<off_t>(size),
                                    SYNC_FILE_RANGE_WRITE);
        if (H5Dread_chunk(dataset_, H5P_DEFAULT, at, &ignored, slot.bytes) < 0) return failed(notAsWritten);
        slot.length = static_cast<std::size_t>(size);
        slot.filters = filters;
        return true;
    }

    std::uint64_t stored = 0;      // bytes of chunk data
    const char* reason = nullptr;  // why a store failed

private:
    // HDF5's error stack is per thread, and this one may be a worker's. False.
    bool failed(const char* why) noexcept {
        reason = why;
        H5Eclear2(H5E_DEFAULT);
        return false;
    }

    const hid_t file_;
    const hid_t dataset_;
    const int descriptor_;
    const ChunkGrid& grid_;
    const double* const data_;
};

// Writes and checks every chunk (chunk_pipeline.h); the bytes stored, or 0.
std::uint64_t writeChunks(hid_t file, hid_t dataset, int descriptor, const ChunkGrid& grid, const double* data,
                          WriteFailure& failure) {
    MatrixChunks chunks(file, dataset, descriptor, grid, data);
    switch (runChunkPipeline(chunks, grid.count(), grid.chunkBytes(), compressionLevel(), callThreadCount())) {
        case ChunkOutcome::stored: break;
        case ChunkOutcome::noMemory: failure.error = ENOMEM; return 0;
        case ChunkOutcome::storeFailed: failure.reason = chunks.reason; return 0;
        case ChunkOutcome::notAsWritten: failure.reason = notAsWritten; return 0;
    }
    if (H5Fflush(file, H5F_SCOPE_GLOBAL) < 0) {
        failure.reason = notStored;
        return 0;
    }
    return chunks.stored;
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
