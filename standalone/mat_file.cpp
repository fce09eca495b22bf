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
//   refused; a replaced file keeps its permission bits.
// Every failure prints one console line, "MAT-file: cannot write NAME: REASON",
// before the call reports it. Variables whose data reach the 7.3 threshold go
// into the HDF5-based format: matio's Level 5 writer reports success for them
// but writes a file that no reader can load.
#include <fcntl.h>
#include <hdf5.h>
#include <limits.h>
#include <matio.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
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

#include "file_calls.h"
#include "host_internal.h"
#include "level5_writer.h"
#include "mat73_writer.h"
#include "runtime/thread_count.h"
#include "written_regions.h"

struct MATFile_tag {
    std::string name;       // as given by the caller, for messages
    std::string target;     // the file to replace: the name, or where its links lead
    std::string temporary;  // beside the target
    int descriptor = -1;    // the temporary file, held for reserving space, fsync and mode
    mode_t mode = 0;        // permission bits the finished file gets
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

// The system calls of a save, through the stand-in's fault injection.
namespace sys = standalone::internal::file_calls;

std::uint64_t mat73Threshold = std::uint64_t{2} << 30;
bool compressLevel5 = false;
bool readBack = true;

constexpr std::uint64_t level5HeaderBytes = 128;
constexpr std::uint64_t hdf5UserBlockBytes = 512;
// HDF5's own structures around a single dataset (about 3 KiB) stay far below this.
constexpr std::uint64_t hdf5MetadataReserve = 16 << 10;

// matio's and HDF5's own diagnostics are not shown: every failure is reported
// once, with its cause, by the function that finds it.
void ignoreLibraryLog(int, char*) {}

void quietLibraries() {
    static bool done = false;
    if (done) return;
    done = true;
    Mat_LogInitFunc("libmat", ignoreLibraryLog);
    H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
}

void report(const std::string& name, const char* reason) {
    std::string line = "MAT-file: cannot write " + name + ": " + reason + "\n";
    standalone::internal::writeConsole(line.data(), line.size());
}

void reportErrno(const std::string& name, int error) { report(name, std::strerror(error != 0 ? error : EIO)); }

mode_t creationMode() {
    mode_t mask = umask(0);
    umask(mask);
    return static_cast<mode_t>(0666 & ~mask);
}

std::string folderOf(const std::string& path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The file that writing to name replaces: name itself, or the end of its chain
// of symbolic links (which need not exist yet). Empty, with error set, when
// the chain cannot be followed.
std::string followLinks(const std::string& name, int& error) {
    std::string path = name;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat status {};
        if (lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return path;
        std::string link(PATH_MAX, '\0');
        ssize_t length = readlink(path.c_str(), link.data(), link.size());
        if (length < 0 || static_cast<std::size_t>(length) >= link.size()) {
            error = length < 0 ? errno : ENAMETOOLONG;
            return {};
        }
        link.resize(static_cast<std::size_t>(length));
        path = link[0] == '/' ? link : folderOf(path) + link;
    }
    error = ELOOP;
    return {};
}

// A temporary name in target's folder that stays within the length of a name.
std::string temporaryNameFor(const std::string& target) {
    std::string folder = folderOf(target);
    std::string base = target.substr(folder.size());
    constexpr std::size_t maxBase = NAME_MAX - 12;
    if (base.size() > maxBase) base.resize(maxBase);
    return folder + "." + base + ".tmp-XXXXXX";
}

// The file-size limit of the process, or UINT64_MAX for none.
std::uint64_t fileSizeLimit() {
    struct rlimit limit {};
    if (sys::getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return UINT64_MAX;
    return static_cast<std::uint64_t>(limit.rlim_cur);
}

// Bytes matio's Level 5 writer uses for an uncompressed real double matrix.
std::uint64_t level5VariableBytes(std::size_t nameLength, std::uint64_t dataBytes) {
    std::uint64_t nameBytes = nameLength <= 4 ? 8 : 8 + ((nameLength + 7) / 8) * 8;
    // Element tag, array flags, dimensions, name, real part's tag and data.
    return 8 + 16 + 16 + nameBytes + 8 + dataBytes;
}

// Marks the save failed, with the console line giving why.
int fail(MATFile* file, int error) {
    if (!file->failed) reportErrno(file->name, error);
    file->failed = true;
    return 1;
}

int failWith(MATFile* file, const char* reason) {
    if (!file->failed) report(file->name, reason);
    file->failed = true;
    return 1;
}

// Reserves the bytes the finished file will take, so that a full disk shows
// now rather than as a silently short write. False with errno set on failure;
// file systems without reservation pass (the finished file is checked anyway).
bool reserve(int descriptor, std::uint64_t bytes) {
    if (bytes > static_cast<std::uint64_t>(INT64_MAX)) {
        errno = EFBIG;
        return false;
    }
    if (sys::fallocate(descriptor, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(bytes)) == 0) return true;
    return errno == EOPNOTSUPP || errno == ENOSYS;
}

// False when the file system of descriptor plainly lacks bytes of free space
// (root may use the blocks kept for it). Asked before the first write, because
// HDF5 leaks memory and state when a write fails inside it.
bool roomFor(int descriptor, std::uint64_t bytes) {
    struct statvfs status {};
    if (sys::fstatvfs(descriptor, &status) != 0 || status.f_frsize == 0) return true;
    std::uint64_t blocks = geteuid() == 0 ? status.f_bfree : status.f_bavail;
    return blocks >= (bytes + status.f_frsize - 1) / status.f_frsize;
}

// Why a finished file came out short, as far as it can be told afterwards:
// the writer does not pass on the system's reason for a failed write.
const char* shortWriteReason(const MATFile* file, std::uint64_t size) {
    if (size >= fileSizeLimit()) return std::strerror(EFBIG);
    struct statvfs status {};
    if (sys::fstatvfs(file->descriptor, &status) == 0 && (geteuid() == 0 ? status.f_bfree : status.f_bavail) == 0) {
        return std::strerror(ENOSPC);
    }
    return "the file was written incompletely";
}

// Checks the file matio has finished: a Level 5 file has exactly its computed
// size; a 7.3 file opens again and holds every variable with its shape (HDF5
// refuses a file shorter than its own record of its end).
const char* incompleteReason(MATFile* file) {
    struct stat status {};
    if (sys::fstat(file->descriptor, &status) != 0) return std::strerror(errno);
    std::uint64_t size = static_cast<std::uint64_t>(status.st_size);
    if (file->version == MAT_FT_MAT5) return size == file->expectedBytes ? nullptr : shortWriteReason(file, size);
    if (size < hdf5UserBlockBytes + file->dataBytes) return "the file was written incompletely";
    mat_t* mat = Mat_Open(file->temporary.c_str(), MAT_ACC_RDONLY);
    if (mat == nullptr) return "the file was written incompletely";
    const char* reason = nullptr;
    for (std::size_t i = 0; i < file->variables.size() && reason == nullptr; ++i) {
        matvar_t* variable = Mat_VarReadInfo(mat, file->variables[i].c_str());
        if (variable == nullptr || variable->rank != 2 || variable->dims[0] != file->dimensions[2 * i] ||
            variable->dims[1] != file->dimensions[2 * i + 1])
            reason = "the file was written incompletely";
        Mat_VarFree(variable);
    }
    Mat_Close(mat);
    return reason;
}

// Makes the rename that replaced a file in folder durable.
bool syncFolder(const std::string& folder) {
    int descriptor = sys::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) return false;
    bool synced = sys::fsync(descriptor) == 0 || errno == EINVAL || errno == ENOTSUP;
    int error = errno;
    if (sys::close(descriptor) != 0 && synced) return false;
    errno = error;
    return synced;
}

void discard(MATFile* file) {
    if (file->mat != nullptr) Mat_Close(file->mat);
    if (file->descriptor >= 0) close(file->descriptor);
    unlink(file->temporary.c_str());
    delete file;
}

}  // namespace

namespace standalone {

void setMat73Threshold(std::uint64_t bytes) { mat73Threshold = bytes; }

void setMatCompression(bool compressed) { compressLevel5 = compressed; }

void setReadBackCheck(bool enabled) { readBack = enabled; }

}  // namespace standalone

extern "C" {

MATFile* matOpen(const char* fileName, const char* mode) {
    if (fileName == nullptr || fileName[0] == '\0' || mode == nullptr || std::strcmp(mode, "w") != 0) return nullptr;
    quietLibraries();
    auto* file = new (std::nothrow) MATFile;
    if (file == nullptr) return nullptr;
    file->name = fileName;
    int error = 0;
    file->target = followLinks(file->name, error);
    if (file->target.empty()) {
        reportErrno(file->name, error);
        delete file;
        return nullptr;
    }
    struct stat status {};
    if (stat(file->target.c_str(), &status) == 0) {
        if (!S_ISREG(status.st_mode)) {
            if (S_ISDIR(status.st_mode))
                reportErrno(file->name, EISDIR);
            else
                report(file->name, "not a regular file");
            delete file;
            return nullptr;
        }
        file->mode = static_cast<mode_t>(status.st_mode & 07777);
    } else if (errno == ENOENT) {
        file->mode = creationMode();
    } else {
        reportErrno(file->name, errno);
        delete file;
        return nullptr;
    }
    file->temporary = temporaryNameFor(file->target);
    file->descriptor = mkostemp(file->temporary.data(), O_CLOEXEC);
    if (file->descriptor < 0) {
        reportErrno(file->name, errno);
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
    // The size of the finished file: exact for Level 5, at least this for 7.3.
    std::uint64_t atLeast = file->version == MAT_FT_MAT5
                                  ? (file->mat == nullptr ? level5HeaderBytes : file->expectedBytes) +
                                          level5VariableBytes(std::strlen(name), bytes)
                                  : hdf5UserBlockBytes + file->dataBytes + bytes;
    // What the file may grow to. HDF5 must never meet a failing write: after
    // one it leaves the file open and crashes when the process exits.
    std::uint64_t reservation = file->version == MAT_FT_MAT5 ? atLeast : atLeast + hdf5MetadataReserve;
    // A compressed variable's size is known only once written: its writer
    // keeps to the limit and sees every write's error.
    if (!file->compressed && reservation > fileSizeLimit()) return fail(file, EFBIG);
    if (file->mat == nullptr) {
        if (!file->compressed && !roomFor(file->descriptor, reservation)) return fail(file, ENOSPC);
        errno = 0;
        file->mat = Mat_CreateVer(file->temporary.c_str(), nullptr, file->version);
        if (file->mat == nullptr) return fail(file, errno);
        if (file->version == MAT_FT_MAT5) file->expectedBytes = level5HeaderBytes;
    }
    if (!file->compressed && !reserve(file->descriptor, reservation)) return fail(file, errno);
    std::uint64_t stored = bytes;
    if (file->compressed) {
        standalone::internal::WriteFailure failure;
        atLeast = standalone::internal::writeCompressedVariable(file->descriptor, file->expectedBytes, name, dims[0],
                                                                dims[1], mxGetPr(matrix), fileSizeLimit(),
                                                                file->written, failure);
        if (atLeast == 0) return failure.reason != nullptr ? failWith(file, failure.reason) : fail(file, failure.error);
    } else if (compressLevel5 && file->version == MAT_FT_MAT73 && bytes > 0) {
        standalone::internal::WriteFailure failure;
        stored = standalone::internal::writeCompressedMat73Variable(file->temporary.c_str(), file->descriptor, name,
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
        file->mat = Mat_CreateVer(file->temporary.c_str(), nullptr, MAT_FT_MAT5);
        if (file->mat == nullptr) {
            fail(file, errno);
            discard(file);
            return 1;
        }
        file->version = MAT_FT_MAT5;
        file->expectedBytes = level5HeaderBytes;
    }
    errno = 0;
    int closed = Mat_Close(file->mat);
    file->mat = nullptr;
    if (closed != 0) {
        fail(file, errno);
        discard(file);
        return 1;
    }
    if (compressLevel5 && file->version == MAT_FT_MAT73) standalone::internal::giveBackReservation(file->descriptor);
    const char* incomplete = incompleteReason(file);
    if (incomplete != nullptr) {
        failWith(file, incomplete);
        discard(file);
        return 1;
    }
    standalone::internal::WriteFailure failure;
    if (readBack && !standalone::internal::writtenRegionsReadBack(file->descriptor, file->written, callThreadCount(), failure)) {
        if (failure.reason != nullptr)
            failWith(file, failure.reason);
        else
            fail(file, failure.error);
        discard(file);
        return 1;
    }
    if (sys::fsync(file->descriptor) != 0 || fchmod(file->descriptor, file->mode) != 0) {
        fail(file, errno);
        discard(file);
        return 1;
    }
    int descriptor = file->descriptor;
    file->descriptor = -1;
    if (sys::close(descriptor) != 0 || sys::rename(file->temporary.c_str(), file->target.c_str()) != 0) {
        fail(file, errno);
        discard(file);
        return 1;
    }
    // The target is replaced; without the folder on disk a crash could still bring back the old file.
    if (!syncFolder(folderOf(file->target))) {
        fail(file, errno);
        delete file;
        return 1;
    }
    delete file;
    return 0;
}

}  // extern "C"
