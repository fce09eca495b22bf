// libmat: MAT-files 7.3 written piece by piece (standalone_host.h,
// matOpenStreamed), for results larger than the memory at hand.
//
// The file is begun by matio (its 512-byte user block with the MAT-file
// header, an empty HDF5 file behind it), then the variable is made and
// filled through HDF5 directly: a dataset of doubles of HDF5 shape columns x
// rows (a column of the matrix is a row of the dataset, as MAT-files store
// it) with the class attribute matio and MATLAB give it, stored in chunks of
// chunkRows rows of one column. Each chunk goes to the file with HDF5's direct
// chunk write, straight from the caller's memory (no copy, no chunk cache),
// except a column's last, partial chunk, which is padded with zeros.
//
// A compressed file has the deflate filter on its dataset, as matio writes
// one; the chunks of each call are compressed by workers (libdeflate, the
// level of the other compressed saves), a chunk that would not shrink stored
// as it is, written in order by one task at a time, then read back through
// HDF5, inflated and compared with what the caller gave, again by workers;
// no step waits for another, so that the serial writes and reads happen
// while the other threads compress and check (chunk_pipeline.h, which the
// save from memory uses too).
//
// The promises of the other saves hold (save_steps.h): the file's whole size
// is reserved once matio has begun the file and HDF5 holds it open, before
// the variable is written (HDF5 should never meet a failing write; after one
// every id on the file is closed with its last writes sent nowhere,
// abandonHdf5Files, so that the process still ends cleanly), the
// file-size limit is checked first, the finished file is reopened and checked
// by HDF5 and matio, then synced and renamed over the target. It is written
// under its temporary name from the start, never unnamed: HDF5 resolves the
// name it opens to a path, which an unnamed file has none of.
//
// While the file grows, its pages are handed to the disk as they are written
// and dropped from the page cache once there (sync_file_range, fadvise), so
// that a file far larger than memory neither fills the page cache with dirty
// pages (which a control group counts against its limit) nor leaves all its
// writing to the final fsync.
#include <fcntl.h>
#include <hdf5.h>
#include <matio.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "file_writer/file_calls.h"
#include "standalone/host_internal.h"
#include "mat_encoders/chunk_pipeline.h"
#include "mat_encoders/level5_writer.h"
#include "mat_encoders/mat73_writer.h"
#include "runtime/thread_count.h"
#include "file_writer/save_steps.h"

using namespace standalone::internal;
using standalone::StreamedMatFile;

struct standalone::StreamedMatFile {
    SaveTarget save;
    std::string variable;
    std::uint64_t rows = 0;
    std::uint64_t columns = 0;
    std::uint64_t chunkRows = 0;
    std::uint64_t chunksPerColumn = 0;
    std::vector<bool> chunkWritten;  // column by column
    std::uint64_t chunksWritten = 0;
    std::uint64_t bytesWritten = 0;   // of the matrix
    std::vector<double> paddedChunk;  // for a column's last chunk when it is partial
    bool compressed = false;
    std::uint64_t chunkBytesStored = 0;  // in the file: compressed, or as they are
    hid_t file = H5I_INVALID_HID;
    hid_t dataset = H5I_INVALID_HID;
    std::uint64_t handedToDisk = 0;  // file bytes whose writeback has been started
    std::uint64_t dropped = 0;       // file bytes on disk and out of the page cache
    bool failed = false;

    std::uint64_t chunkBytes() const { return chunkRows * sizeof(double); }
    // The chunks' bytes uncompressed: what the file holds at most.
    std::uint64_t storedBytes() const { return columns * chunksPerColumn * chunkBytes(); }
};

namespace {

namespace sys = file_calls;

constexpr std::uint64_t userBlockBytes = 512;
// HDF5's structures around one chunked dataset: the superblock, object
// headers and heaps (a few KiB) and the chunk index, a B-tree that takes
// 75 to 80 bytes per chunk here (from 20,000 to 270,000 chunks); twice that
// is reserved.
constexpr std::uint64_t metadataBytes = 64 << 10;
constexpr std::uint64_t metadataBytesPerChunk = 160;
// Writeback is started for every this many bytes written.
constexpr std::uint64_t writebackStep = 32 << 20;

const char* const notStored = "HDF5 did not store the variable";
const char* const incomplete = "the file was written incompletely";

int fail(StreamedMatFile* file, int error) {
    if (!file->failed) reportSaveErrno(file->save.name(), error);
    file->failed = true;
    return 1;
}

int failWith(StreamedMatFile* file, const char* reason, int error = 0) {
    if (!file->failed) reportSaveFailure(file->save.name(), reason, error);
    file->failed = true;
    return 1;
}

// A piece HDF5 did not store, with the system's reason where it tells one
// (HDF5 does not pass a failed write's reason on): error, the errno after
// the call, when it is a write's; else a full disk (the room other writers
// hold); else notStored.
int failStore(StreamedMatFile* file, int error) {
    if (error == ENOSPC || error == EDQUOT || error == EFBIG || error == EIO) return fail(file, error);
    struct statvfs status {};
    if (sys::fstatvfs(file->save.descriptor(), &status) == 0 && (geteuid() == 0 ? status.f_bfree : status.f_bavail) == 0) {
        return fail(file, ENOSPC);
    }
    return failWith(file, notStored);
}

// HDF5 without its own file locks: no one else opens the temporary file
// (its lock file marks it as the save's, temporary_files.cpp), and network
// file systems without lock support would refuse the file.
hid_t accessWithoutLocks() {
    hid_t access = H5Pcreate(H5P_FILE_ACCESS);
    if (access >= 0 && (H5Pset_file_locking(access, false, true) < 0 || H5Pset_fclose_degree(access, H5F_CLOSE_STRONG) < 0)) {
        H5Pclose(access);
        return H5I_INVALID_HID;
    }
    return access;
}

hid_t openHdf5(const std::string& path, unsigned flags) {
    hid_t access = accessWithoutLocks();
    if (access < 0) return H5I_INVALID_HID;
    hid_t file = H5Fopen(path.c_str(), flags, access);
    H5Pclose(access);
    return file;
}

bool hasDoubleClass(hid_t dataset) {
    hid_t attribute = H5Aopen(dataset, "MATLAB_class", H5P_DEFAULT);
    if (attribute < 0) return false;
    char className[16] = {};
    hid_t type = H5Aget_type(attribute);
    hid_t memoryType = H5Tcopy(H5T_C_S1);
    bool same = type >= 0 && memoryType >= 0 && H5Tget_size(type) == 6 && H5Tset_size(memoryType, 6) >= 0 &&
                H5Aread(attribute, memoryType, className) >= 0 && std::memcmp(className, "double", 6) == 0;
    if (memoryType >= 0) H5Tclose(memoryType);
    if (type >= 0) H5Tclose(type);
    H5Aclose(attribute);
    return same;
}

// The variable's dataset in the begun file.
hid_t createDataset(StreamedMatFile* file) {
    hsize_t dims[2] = {file->columns, file->rows};
    hsize_t chunk[2] = {1, file->chunkRows};
    hid_t space = H5Screate_simple(2, dims, nullptr);
    hid_t properties = H5Pcreate(H5P_DATASET_CREATE);
    hid_t dataset = H5I_INVALID_HID;
    // Every chunk is written whole: no fill value is ever needed.
    if (space >= 0 && properties >= 0 && H5Pset_chunk(properties, 2, chunk) >= 0 &&
        H5Pset_fill_time(properties, H5D_FILL_TIME_NEVER) >= 0 &&
        (!file->compressed || H5Pset_deflate(properties, static_cast<unsigned>(std::clamp(compressionLevel(), 1, 9))) >= 0)) {
        dataset = H5Dcreate2(file->file, file->variable.c_str(), H5T_NATIVE_DOUBLE, space, H5P_DEFAULT, properties,
                             H5P_DEFAULT);
    }
    if (properties >= 0) H5Pclose(properties);
    if (space >= 0) H5Sclose(space);
    if (dataset >= 0 && !writeDoubleClass(dataset)) {
        H5Dclose(dataset);
        return H5I_INVALID_HID;
    }
    return dataset;
}

void discard(StreamedMatFile* file) {
    if (file->dataset >= 0) H5Dclose(file->dataset);
    file->dataset = H5I_INVALID_HID;
    file->file = H5I_INVALID_HID;
    // Every id on the file closed, HDF5's last writes of it sent nowhere:
    // after a failed write it could not close it otherwise.
    if (!file->save.temporary().empty()) abandonHdf5Files(file->save.temporary());
    discardSave(file->save);
    delete file;
}

// Starts writeback of what was written since the last call and waits for
// (then drops from the page cache) what was started the time before.
int paceWriteback(StreamedMatFile* file) {
    struct stat status {};
    if (fstat(file->save.descriptor(), &status) != 0) return fail(file, errno);
    const std::uint64_t end = static_cast<std::uint64_t>(status.st_size);
    if (end < file->handedToDisk + writebackStep) return 0;
    const int descriptor = file->save.descriptor();
    if (file->handedToDisk > file->dropped) {
        const off_t from = static_cast<off_t>(file->dropped);
        const off_t length = static_cast<off_t>(file->handedToDisk - file->dropped);
        if (sync_file_range(descriptor, from, length,
                            SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER) != 0) {
            if (errno != EINVAL && errno != ESPIPE && errno != ENOSYS) return fail(file, errno);
        }
        posix_fadvise(descriptor, from, length, POSIX_FADV_DONTNEED);
        file->dropped = file->handedToDisk;
    }
    if (sync_file_range(descriptor, static_cast<off_t>(file->handedToDisk), static_cast<off_t>(end - file->handedToDisk),
                        SYNC_FILE_RANGE_WRITE) != 0 &&
        errno != EINVAL && errno != ESPIPE && errno != ENOSYS) {
        return fail(file, errno);
    }
    file->handedToDisk = end;
    return 0;
}

// One chunk of a call: column, chunk number, its first value and how many
// rows it holds (a whole chunk, or the column's last rows).
struct Piece {
    std::uint64_t column;
    std::uint64_t chunk;
    const double* values;
    std::uint64_t count;
};

// The chunk's doubles as the file stores them: in place when whole, else
// copied into padded (chunkRows doubles), zeros after its rows.
const double* chunkValues(const StreamedMatFile* file, const Piece& piece, double* padded) {
    if (piece.count == file->chunkRows) return piece.values;
    std::copy(piece.values, piece.values + piece.count, padded);
    std::fill(padded + piece.count, padded + file->chunkRows, 0.0);
    return padded;
}

// Marks the piece written; false when it was written before.
bool claim(StreamedMatFile* file, const Piece& piece) {
    const std::uint64_t index = piece.column * file->chunksPerColumn + piece.chunk;
    if (file->chunkWritten[index]) return false;
    file->chunkWritten[index] = true;
    ++file->chunksWritten;
    file->bytesWritten += piece.count * sizeof(double);
    return true;
}

int writePieces(StreamedMatFile* file, const std::vector<Piece>& pieces) {
    for (const Piece& piece : pieces) {
        if (!claim(file, piece)) return failWith(file, "a part of the matrix was written twice");
        hsize_t offset[2] = {piece.column, piece.chunk * file->chunkRows};
        const double* values = chunkValues(file, piece, file->paddedChunk.data());
        errno = 0;
        if (H5Dwrite_chunk(file->dataset, H5P_DEFAULT, 0, offset, file->chunkBytes(), values) < 0) {
            return failStore(file, errno);
        }
        file->chunkBytesStored += file->chunkBytes();
    }
    return 0;
}

// For tests (corruptCompressedPiece): changes one byte in the middle of the
// chunk in the file, behind HDF5, as a disk that gives back other bytes.
bool corruptChunk(StreamedMatFile* file, const Piece& piece) {
    hsize_t offset[2] = {piece.column, piece.chunk * file->chunkRows};
    unsigned filters = 0;
    haddr_t address = 0;
    hsize_t size = 0;
    if (H5Fflush(file->file, H5F_SCOPE_LOCAL) < 0 ||
        H5Dget_chunk_info_by_coord(file->dataset, offset, &filters, &address, &size) < 0 || size == 0) {
        return false;
    }
    // Chunk addresses count from the end of the user block.
    const off_t where = static_cast<off_t>(userBlockBytes + address + size / 2);
    unsigned char byte = 0;
    if (pread(file->save.descriptor(), &byte, 1, where) != 1) return false;
    byte = static_cast<unsigned char>(byte ^ 0x10);
    return pwrite(file->save.descriptor(), &byte, 1, where) == 1;
}

// The chunks of one call for the pipeline (chunk_pipeline.h): their values
// from the caller's, each claimed, stored with HDF5's direct chunk write and
// read back.
class CallChunks final : public ChunkSource {
public:
    CallChunks(StreamedMatFile* file, const std::vector<Piece>& pieces) : file_(file), pieces_(pieces) {}

    const unsigned char* values(std::size_t chunk, double* spare) const noexcept override {
        return reinterpret_cast<const unsigned char*>(chunkValues(file_, pieces_[chunk], spare));
    }

    bool store(std::size_t chunk, ChunkBytes& slot) noexcept override {
        quietHdf5OnThisThread();
        const Piece& piece = pieces_[chunk];
        const std::uint64_t sequence = file_->chunksWritten;
        if (!claim(file_, piece)) return failed("a part of the matrix was written twice");
        hsize_t offset[2] = {piece.column, piece.chunk * file_->chunkRows};
        errno = 0;
        if (H5Dwrite_chunk(file_->dataset, H5P_DEFAULT, slot.filters, offset, slot.length, slot.bytes) < 0) {
            writeError = errno;
            writeFailed = true;
            return hdf5Failed();
        }
        if (sequence == pieceToCorrupt() && !corruptChunk(file_, piece)) return failed(notStored);
        file_->chunkBytesStored += slot.length;
        hsize_t stored = 0;
        std::uint32_t filters = 0;
        if (H5Dget_chunk_storage_size(file_->dataset, offset, &stored) < 0 || stored == 0 || stored > file_->chunkBytes() ||
            H5Dread_chunk(file_->dataset, H5P_DEFAULT, offset, &filters, slot.bytes) < 0) {
            return failed(notStored);
        }
        // The filter mask stays the one written (H5Dread_chunk of this HDF5 reports 0 for a chunk stored as it is).
        slot.length = static_cast<std::size_t>(stored);
        return true;
    }

    // Why a store failed: a write HDF5 did not make (with the errno after
    // it), or a reason.
    bool writeFailed = false;
    int writeError = 0;
    const char* reason = nullptr;

private:
    // After a failed HDF5 call, on the thread that made it: HDF5 keeps an
    // error stack per thread, whose entries would outlive a worker. False.
    static bool hdf5Failed() noexcept {
        H5Eclear2(H5E_DEFAULT);
        return false;
    }

    bool failed(const char* why) noexcept {
        reason = why;
        return hdf5Failed();
    }

    StreamedMatFile* const file_;
    const std::vector<Piece>& pieces_;
};

// The pieces compressed, stored, read back and checked by the pipeline.
int writeCompressedPieces(StreamedMatFile* file, const std::vector<Piece>& pieces) {
    CallChunks chunks(file, pieces);
    switch (runChunkPipeline(chunks, pieces.size(), file->chunkBytes(), compressionLevel(), callThreadCount())) {
        case ChunkOutcome::stored: return 0;
        case ChunkOutcome::noMemory: return fail(file, ENOMEM);
        case ChunkOutcome::storeFailed:
            return chunks.writeFailed ? failStore(file, chunks.writeError) : failWith(file, chunks.reason);
        case ChunkOutcome::notAsWritten: return failWith(file, "the file does not read back as written");
    }
    return 0;
}

// The pieces of one call into the file.
int writeAll(StreamedMatFile* file, const std::vector<Piece>& pieces) {
    try {
        return file->compressed ? writeCompressedPieces(file, pieces) : writePieces(file, pieces);
    } catch (const std::bad_alloc&) {
        return fail(file, ENOMEM);
    }
}

// The pieces of the rows first .. first + count - 1 of every column, or of one whole column.
bool collectPieces(const StreamedMatFile* file, std::uint64_t firstColumn, std::uint64_t lastColumn, std::uint64_t first,
                   std::uint64_t count, const double* data, std::size_t stride, std::vector<Piece>& pieces) {
    try {
        for (std::uint64_t column = firstColumn; column <= lastColumn; ++column) {
            const double* values = data + (column - firstColumn) * stride;
            for (std::uint64_t done = 0; done < count; done += file->chunkRows) {
                pieces.push_back({column, (first + done) / file->chunkRows, values + done,
                                  std::min(file->chunkRows, count - done)});
            }
        }
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

// Whether a call may write now: not after a failure, nor when a fault is due.
bool mayWrite(StreamedMatFile* file) {
    if (file == nullptr || file->failed) return false;
    if (faultDue(standalone::Fault::putVariable)) {
        file->failed = true;
        return false;
    }
    return true;
}

// Why the finished, closed file is not what was written, or no failure (error
// 0, no reason): it must be long enough, and open again in HDF5 and in matio
// with the variable's shape, type, class and every chunk stored.
WriteFailure finishedFileProblem(StreamedMatFile* file) {
    struct stat status {};
    if (sys::fstat(file->save.descriptor(), &status) != 0) return {errno != 0 ? errno : EIO, nullptr};
    if (static_cast<std::uint64_t>(status.st_size) < userBlockBytes + file->chunkBytesStored)
        return shortFileFailure(file->save.descriptor(), static_cast<std::uint64_t>(status.st_size),
                                userBlockBytes + file->chunkBytesStored);
    bool whole = false;
    hid_t reopened = openHdf5(file->save.temporary(), H5F_ACC_RDONLY);
    hid_t dataset = reopened >= 0 ? H5Dopen2(reopened, file->variable.c_str(), H5P_DEFAULT) : H5I_INVALID_HID;
    if (dataset >= 0) {
        hid_t space = H5Dget_space(dataset);
        hid_t type = H5Dget_type(dataset);
        hsize_t dims[2] = {0, 0};
        whole = space >= 0 && H5Sget_simple_extent_ndims(space) == 2 && H5Sget_simple_extent_dims(space, dims, nullptr) == 2 &&
                dims[0] == file->columns && dims[1] == file->rows && type >= 0 && H5Tequal(type, H5T_NATIVE_DOUBLE) > 0 &&
                H5Dget_storage_size(dataset) == file->chunkBytesStored && hasDoubleClass(dataset);
        if (type >= 0) H5Tclose(type);
        if (space >= 0) H5Sclose(space);
        H5Dclose(dataset);
    }
    if (reopened >= 0) H5Fclose(reopened);
    if (!whole) return {0, incomplete};
    mat_t* mat = Mat_Open(file->save.temporary().c_str(), MAT_ACC_RDONLY);
    if (mat == nullptr) return {0, incomplete};
    matvar_t* variable = Mat_VarReadInfo(mat, file->variable.c_str());
    whole = variable != nullptr && variable->class_type == MAT_C_DOUBLE && variable->rank == 2 &&
            variable->dims[0] == file->rows && variable->dims[1] == file->columns;
    Mat_VarFree(variable);
    Mat_Close(mat);
    if (whole) return {};
    return {0, incomplete};
}

}  // namespace

namespace standalone {

StreamedMatFile* matOpenStreamed(const char* fileName, const char* variable, std::uint64_t rows, std::uint64_t columns,
                                 std::uint64_t chunkRows, bool compressed) {
    if (fileName == nullptr || fileName[0] == '\0' || variable == nullptr || variable[0] == '\0' || rows == 0 ||
        columns == 0 || chunkRows == 0 || chunkRows > rows || rows > (UINT64_MAX / sizeof(double)) / columns) {
        return nullptr;
    }
    quietMatLibraries();
    auto* file = new (std::nothrow) StreamedMatFile;
    if (file == nullptr) return nullptr;
    file->variable = variable;
    file->rows = rows;
    file->columns = columns;
    file->chunkRows = chunkRows;
    file->compressed = compressed;
    file->chunksPerColumn = (rows + chunkRows - 1) / chunkRows;
    if (!openSaveTarget(fileName, file->save)) {
        delete file;
        return nullptr;
    }
    try {
        file->chunkWritten.assign(columns * file->chunksPerColumn, false);
        if (rows % chunkRows != 0) file->paddedChunk.resize(chunkRows);
    } catch (const std::bad_alloc&) {
        fail(file, ENOMEM);
        discard(file);
        return nullptr;
    }
    // The whole file, reserved before HDF5 writes its variable (compressed:
    // at most that; what it does not take is given back at the end).
    const std::uint64_t chunks = columns * file->chunksPerColumn;
    const std::uint64_t reservation =
          userBlockBytes + file->storedBytes() + metadataBytes + chunks * metadataBytesPerChunk;
    if (reservation > fileSizeLimit()) {
        fail(file, EFBIG);
        discard(file);
        return nullptr;
    }
    if (!roomFor(file->save.descriptor(), reservation)) {
        fail(file, ENOSPC);
        discard(file);
        return nullptr;
    }
    // Under its temporary name: HDF5 resolves the name it opens, and cannot
    // follow an unnamed file's /proc/self/fd/N.
    if (!file->save.nameTemporary()) {
        failWith(file, file->save.failure().c_str(), file->save.error());
        discard(file);
        return nullptr;
    }
    // matio begins the file: its header in the user block.
    errno = 0;
    mat_t* begun = Mat_CreateVer(file->save.temporary().c_str(), nullptr, MAT_FT_MAT73);
    if (begun == nullptr || Mat_Close(begun) != 0) {
        fail(file, errno);
        discard(file);
        return nullptr;
    }
    file->file = openHdf5(file->save.temporary(), H5F_ACC_RDWR);
    if (file->file < 0) {
        failWith(file, notStored);
        discard(file);
        return nullptr;
    }
    // Reserved only now, in the file HDF5 holds open: matio begins it by
    // truncating it, which would give back a reservation made before.
    if (!reserveBytes(file->save.descriptor(), reservation)) {
        fail(file, errno);
        discard(file);
        return nullptr;
    }
    file->dataset = createDataset(file);
    if (file->dataset < 0) {
        failWith(file, notStored);
        discard(file);
        return nullptr;
    }
    return file;
}

int matWriteRows(StreamedMatFile* file, std::uint64_t first, std::uint64_t count, const double* data, std::size_t stride) {
    if (!mayWrite(file)) return 1;
    const bool ends = count <= file->rows && first == file->rows - count;
    if (data == nullptr || count == 0 || first % file->chunkRows != 0 || first > file->rows ||
        count > file->rows - first || (count % file->chunkRows != 0 && !ends) || stride < count) {
        return fail(file, EINVAL);
    }
    std::vector<Piece> pieces;
    if (!collectPieces(file, 0, file->columns - 1, first, count, data, stride, pieces)) return fail(file, ENOMEM);
    if (writeAll(file, pieces) != 0) return 1;
    return paceWriteback(file);
}

int matWriteColumn(StreamedMatFile* file, std::uint64_t column, const double* values) {
    if (!mayWrite(file)) return 1;
    if (values == nullptr || column >= file->columns) return fail(file, EINVAL);
    std::vector<Piece> pieces;
    if (!collectPieces(file, column, column, 0, file->rows, values, 0, pieces)) return fail(file, ENOMEM);
    if (writeAll(file, pieces) != 0) return 1;
    return paceWriteback(file);
}

std::uint64_t matStreamedBytes(const StreamedMatFile* file) { return file != nullptr ? file->bytesWritten : 0; }

int matCloseStreamed(StreamedMatFile* file) {
    if (file == nullptr) return 1;
    const std::uint64_t chunks = file->columns * file->chunksPerColumn;
    // A file given up before its end is removed without a word: its writer says why.
    if (file->failed || file->chunksWritten != chunks || faultDue(Fault::closeFile)) {
        discard(file);
        return 1;
    }
    // An id whose close fails stays open, for discard to close.
    const bool closed = H5Dclose(file->dataset) >= 0;
    if (closed) file->dataset = H5I_INVALID_HID;
    const bool fileClosed = closed && H5Fclose(file->file) >= 0;
    if (fileClosed) file->file = H5I_INVALID_HID;
    if (!fileClosed) {
        failWith(file, notStored);
        discard(file);
        return 1;
    }
    if (const WriteFailure problem = finishedFileProblem(file); problem.reason != nullptr || problem.error != 0) {
        if (problem.reason != nullptr)
            failWith(file, problem.reason);
        else
            fail(file, problem.error);
        discard(file);
        return 1;
    }
    giveBackReservation(file->save.descriptor());
    const bool committed = commitSave(file->save);
    delete file;
    return committed ? 0 : 1;
}

}  // namespace standalone
