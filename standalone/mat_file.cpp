// libmat: MAT-files written through matio.
//
// A save never reports success for an incomplete file, and never destroys
// the file it replaces:
// - the file is written under a temporary name in the target's folder and
//   renamed over the target only once it is complete and on disk (fsync of
//   the file before the rename, of the folder after it);
// - matio and HDF5 do not report short writes, so the space is reserved up
//   front (fallocate), the file-size limit is honoured before writing, and the
//   finished file is checked: a Level 5 file must have exactly its computed
//   size, a 7.3 file must open again and hold its variables;
// - a Level 5 file's bytes are read back at close, by workers, against the
//   CRC-32 of what was meant to be written, kept while writing
//   (written_regions.h): every compressed variable whole, and the doubles of
//   uncompressed ones, so that a device that loses writes fails the save;
// - compressed Level 5 variables are written by the stand-in itself, on every
//   core (level5_writer.h), which sees each write's error and reads every
//   variable back, inflated, before it counts as stored; compressed 7.3
//   variables get their chunks compressed on every core (mat73_writer.h),
//   within the space reserved for them uncompressed;
// - a target that is a symbolic link is followed (the file it points to is
//   replaced, the link kept); one that exists but is not a regular file is
//   refused; a replaced file keeps its permission bits;
// - these steps around the file itself are those of every save of the
//   stand-in (save_steps.h): a Level 5 file is written unnamed where the
//   system allows (atomic_file.h), matio reaching it as /proc/self/fd/N; a
//   7.3 file under its temporary name, since HDF5 resolves the name it opens
//   and cannot follow that one; a named temporary file is locked and removed
//   on the signals that end a process (temporary_files.cpp).
// Every failure prints one console line, "MAT-file: cannot write NAME: REASON",
// before the call reports it. Variables whose data reach the 7.3 threshold go
// into the HDF5-based format: matio's Level 5 writer reports success for them
// but writes a file that no reader can load.
#include <fcntl.h>
#include <hdf5.h>
#include <matio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "file_writer/file_calls.h"
#include "host_internal.h"
#include "mat_encoders/level5_writer.h"
#include "mat_encoders/mat_level5.h"
#include "mat_encoders/mat73_writer.h"
#include "runtime/thread_count.h"
#include "file_writer/save_steps.h"
#include "file_writer/written_regions.h"

struct MATFile_tag {
    // The file to replace and the temporary file beside it, held for
    // reserving space, the checks, fsync and mode.
    standalone::internal::SaveTarget save;
    mat_t* mat = nullptr;
    mat_ft version = MAT_FT_MAT5;
    bool compressed = false;          // Level 5 variables stored zlib-compressed
    std::uint64_t expectedBytes = 0;  // Level 5: exact size of the file written so far
    std::uint64_t dataBytes = 0;      // 7.3: bytes of variable data stored (compressed or not)
    std::vector<std::string> variables;
    std::vector<std::size_t> dimensions;  // rows, columns per variable
    standalone::internal::WrittenRegions written;  // Level 5: what the file must read back as
    bool failed = false;
};

namespace {

using namespace standalone::internal;
// The system calls of a save, through the stand-in's fault injection.
namespace sys = file_calls;

std::uint64_t mat73Threshold = std::uint64_t{2} << 30;
bool compressLevel5 = false;
bool readBack = true;

constexpr std::uint64_t hdf5UserBlockBytes = 512;
// HDF5's own structures around a single dataset (about 3 KiB) stay far below this.
constexpr std::uint64_t hdf5MetadataReserve = 16 << 10;

// Marks the save failed, with the console line giving why.
int fail(MATFile* file, int error) {
    if (!file->failed) reportSaveErrno(file->save.name(), error);
    file->failed = true;
    return 1;
}

int failWith(MATFile* file, const char* reason, int error = 0) {
    if (!file->failed) reportSaveFailure(file->save.name(), reason, error);
    file->failed = true;
    return 1;
}

// Checks the file matio has finished: a Level 5 file has exactly its computed
// size; a 7.3 file opens again and holds every variable with its shape (HDF5
// refuses a file shorter than its own record of its end).
// No failure (error 0, no reason) when the file is whole.
standalone::internal::WriteFailure incompleteFailure(MATFile* file) {
    struct stat status {};
    if (sys::fstat(file->save.descriptor(), &status) != 0) return {errno != 0 ? errno : EIO, nullptr};
    std::uint64_t size = static_cast<std::uint64_t>(status.st_size);
    if (file->version == MAT_FT_MAT5) {
        if (size == file->expectedBytes) return {};
        return shortFileFailure(file->save.descriptor(), size, file->expectedBytes);
    }
    if (size < hdf5UserBlockBytes + file->dataBytes)
        return shortFileFailure(file->save.descriptor(), size, hdf5UserBlockBytes + file->dataBytes);
    mat_t* mat = Mat_Open(file->save.temporary().c_str(), MAT_ACC_RDONLY);
    if (mat == nullptr) return {0, "the file was written incompletely"};
    standalone::internal::WriteFailure failure;
    for (std::size_t i = 0; i < file->variables.size() && failure.reason == nullptr; ++i) {
        matvar_t* variable = Mat_VarReadInfo(mat, file->variables[i].c_str());
        if (variable == nullptr || variable->rank != 2 || variable->dims[0] != file->dimensions[2 * i] ||
            variable->dims[1] != file->dimensions[2 * i + 1])
            failure.reason = "the file was written incompletely";
        Mat_VarFree(variable);
    }
    Mat_Close(mat);
    return failure;
}

void discard(MATFile* file) {
    if (file->mat != nullptr) Mat_Close(file->mat);
    // A 7.3 file that met a failing write stays open in HDF5 otherwise.
    if (file->version == MAT_FT_MAT73 && !file->save.temporary().empty()) abandonHdf5Files(file->save.temporary());
    discardSave(file->save);
    delete file;
}

}  // namespace

namespace standalone {

void setMat73Threshold(std::uint64_t bytes) { mat73Threshold = bytes; }

void setMatCompression(bool compressed) { compressLevel5 = compressed; }

void setReadBackCheck(bool enabled) { readBack = enabled; }

namespace internal {
std::uint64_t mat73ThresholdBytes() { return mat73Threshold; }
}  // namespace internal

}  // namespace standalone

extern "C" {

MATFile* matOpen(const char* fileName, const char* mode) {
    if (fileName == nullptr || fileName[0] == '\0' || mode == nullptr || std::strcmp(mode, "w") != 0) return nullptr;
    quietMatLibraries();
    auto* file = new (std::nothrow) MATFile;
    if (file == nullptr) return nullptr;
    if (!openSaveTarget(fileName, file->save)) {
        delete file;
        return nullptr;
    }
    return file;
}

int matPutVariable(MATFile* file, const char* name, const mxArray* matrix) {
    if (file == nullptr || name == nullptr || matrix == nullptr || file->failed) return 1;
    if (standalone::internal::faultDue(standalone::Fault::putVariable)) {
        file->failed = true;
        return 1;
    }
    std::size_t dims[2] = {mxGetM(matrix), mxGetN(matrix)};
    std::uint64_t bytes = static_cast<std::uint64_t>(dims[0]) * dims[1] * sizeof(double);
    if (file->mat == nullptr) {
        file->version = bytes >= mat73Threshold ? MAT_FT_MAT73 : MAT_FT_MAT5;
        file->compressed = compressLevel5 && file->version == MAT_FT_MAT5;
    }
    // The size of the finished file: exact for Level 5 (matio lays out an
    // uncompressed real double matrix as the Level 5 encoding does), at least
    // this for 7.3.
    std::uint64_t atLeast = file->version == MAT_FT_MAT5
                                  ? (file->mat == nullptr ? standalone::level5::headerBytes : file->expectedBytes) +
                                          standalone::level5::matrixElementBytes(std::strlen(name), bytes)
                                  : hdf5UserBlockBytes + file->dataBytes + bytes;
    // What the file may grow to. HDF5 must never meet a failing write: after
    // one it leaves the file open and crashes when the process exits.
    std::uint64_t reservation = file->version == MAT_FT_MAT5 ? atLeast : atLeast + hdf5MetadataReserve;
    // A compressed variable's size is known only once written: its writer
    // keeps to the limit and sees every write's error.
    if (!file->compressed && reservation > fileSizeLimit()) return fail(file, EFBIG);
    if (file->mat == nullptr) {
        if (!file->compressed && !roomFor(file->save.descriptor(), reservation)) return fail(file, ENOSPC);
        // HDF5 cannot write an unnamed file (it resolves the name it is given, and
        // /proc/self/fd/N leads nowhere): a 7.3 file is written under its temporary name.
        if (file->version == MAT_FT_MAT73 && !file->save.nameTemporary())
            return failWith(file, file->save.failure().c_str(), file->save.error());
        errno = 0;
        file->mat = Mat_CreateVer(file->save.temporary().c_str(), nullptr, file->version);
        if (file->mat == nullptr) return fail(file, errno);
        if (file->version == MAT_FT_MAT5) file->expectedBytes = standalone::level5::headerBytes;
    }
    if (!file->compressed && !reserveBytes(file->save.descriptor(), reservation)) return fail(file, errno);
    std::uint64_t stored = bytes;
    if (file->compressed) {
        standalone::internal::WriteFailure failure;
        atLeast = standalone::internal::writeCompressedVariable(file->save.descriptor(), file->expectedBytes, name, dims[0],
                                                                dims[1], mxGetPr(matrix), fileSizeLimit(),
                                                                file->written, failure);
        if (atLeast == 0) return failure.reason != nullptr ? failWith(file, failure.reason) : fail(file, failure.error);
    } else if (compressLevel5 && file->version == MAT_FT_MAT73 && bytes > 0) {
        standalone::internal::WriteFailure failure;
        stored = standalone::internal::writeCompressedMat73Variable(file->save.temporary().c_str(), file->save.descriptor(), name,
                                                                    dims[0], dims[1], mxGetPr(matrix), failure);
        if (stored == 0) return failure.reason != nullptr ? failWith(file, failure.reason) : fail(file, failure.error);
    } else {
        matvar_t* variable =
              Mat_VarCreate(name, MAT_C_DOUBLE, MAT_T_DOUBLE, 2, dims, mxGetPr(matrix), MAT_F_DONT_COPY_DATA);
        if (variable == nullptr) return fail(file, ENOMEM);
        errno = 0;
        int written = Mat_VarWrite(file->mat, variable, MAT_COMPRESSION_NONE);
        int error = errno;
        Mat_VarFree(variable);
        if (written != 0) return fail(file, error);
        // The doubles end the variable's element.
        if (file->version == MAT_FT_MAT5 && readBack &&
            !standalone::internal::addWrittenRegions(file->written, atLeast - bytes,
                                                     reinterpret_cast<const unsigned char*>(mxGetPr(matrix)), bytes,
                                                     callThreadCount()))
            return fail(file, ENOMEM);
    }
    file->expectedBytes = atLeast;
    file->dataBytes += stored;
    file->variables.emplace_back(name);
    file->dimensions.push_back(dims[0]);
    file->dimensions.push_back(dims[1]);
    return 0;
}

int matClose(MATFile* file) {
    if (file == nullptr) return 1;
    if (file->failed || standalone::internal::faultDue(standalone::Fault::closeFile)) {
        discard(file);
        return 1;
    }
    if (file->mat == nullptr) {
        // Nothing stored: still leave a valid, empty MAT-file.
        errno = 0;
        file->mat = Mat_CreateVer(file->save.temporary().c_str(), nullptr, MAT_FT_MAT5);
        if (file->mat == nullptr) {
            fail(file, errno);
            discard(file);
            return 1;
        }
        file->version = MAT_FT_MAT5;
        file->expectedBytes = standalone::level5::headerBytes;
    }
    errno = 0;
    int closed = Mat_Close(file->mat);
    file->mat = nullptr;
    if (closed != 0) {
        fail(file, errno);
        discard(file);
        return 1;
    }
    if (compressLevel5 && file->version == MAT_FT_MAT73) standalone::internal::giveBackReservation(file->save.descriptor());
    if (const standalone::internal::WriteFailure incomplete = incompleteFailure(file);
        incomplete.reason != nullptr || incomplete.error != 0) {
        if (incomplete.reason != nullptr)
            failWith(file, incomplete.reason);
        else
            fail(file, incomplete.error);
        discard(file);
        return 1;
    }
    standalone::internal::WriteFailure failure;
    if (readBack && !standalone::internal::writtenRegionsReadBack(file->save.descriptor(), file->written, callThreadCount(), failure)) {
        if (failure.reason != nullptr)
            failWith(file, failure.reason);
        else
            fail(file, failure.error);
        discard(file);
        return 1;
    }
    const bool committed = commitSave(file->save);
    delete file;
    return committed ? 0 : 1;
}

}  // extern "C"
