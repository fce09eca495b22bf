// libmat on Windows: MAT-files of Level 5, plain or zlib-compressed, written
// by the stand-in itself (mat_level5.h).
//
// A save never reports success for an incomplete file, and never destroys
// the file it replaces, as on Linux:
// - the file is written under a temporary name in the target's folder,
//   every write checked, then checked whole (a plain file must have exactly
//   its computed size, a compressed one must inflate to exactly its
//   variables), flushed to disk (FlushFileBuffers) and moved over the target
//   with MoveFileEx, write-through, so that the call returns once the
//   replacement is on disk;
// - a target that exists but is no file on disk (a folder, a device) is refused;
// - any failure removes the temporary file and leaves the target as it was.
// Every failure prints one console line, "MAT-file: cannot write NAME: REASON",
// before the call reports it. A variable that needs the 7.3 format (2 GiB of
// data or more: a Level 5 element cannot hold it) is refused with its reason:
// this build has no HDF5 to write that format with.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "file_writer/file_calls.h"
#include "file_writer/folder_of.h"
#include "host_internal.h"
#include "mat_encoders/mat_level5.h"
#include "runtime/platform_windows.h"
#include "file_writer/temporary_files_windows.h"

struct MATFile_tag {
    std::string name;       // as given by the caller, for messages
    std::string temporary;  // beside the target
    int descriptor = -1;    // the temporary file
    bool started = false;   // the header is written
    bool compressed = false;
    std::uint64_t size = 0;  // bytes written so far
    std::vector<std::uint64_t> elementBytes;  // each variable's matrix element, uncompressed
    bool failed = false;
};

namespace {

namespace sys = standalone::internal::file_calls;
namespace level5 = standalone::level5;
using standalone::internal::folderOf;

std::uint64_t mat73Threshold = std::uint64_t{2} << 30;
bool compressLevel5 = false;

#ifdef _WIN64
constexpr char platform[] = "PCWIN64";
#else
constexpr char platform[] = "PCWIN";
#endif

constexpr std::size_t pieceBytes = std::size_t{1} << 20;

void report(const std::string& name, const char* reason) {
    std::string line = "MAT-file: cannot write " + name + ": " + reason + "\n";
    standalone::internal::writeConsole(line.data(), line.size());
}

void reportErrno(const std::string& name, int error) { report(name, std::strerror(error != 0 ? error : EIO)); }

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

// Null when name may be replaced by a file: it does not exist, or it is a file on disk. Else why not.
const char* replaceableReason(const std::string& name, int& error) {
    error = 0;
    const DWORD attributes = GetFileAttributesA(name.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD failure = GetLastError();
        if (failure == ERROR_FILE_NOT_FOUND || failure == ERROR_PATH_NOT_FOUND) return nullptr;
    } else if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        error = EISDIR;
        return "";
    }
    // Devices (NUL, CON, COM1, ...) have attributes too: only a file on disk is replaced.
    HANDLE handle = CreateFileA(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD failure = GetLastError();
        if (failure == ERROR_FILE_NOT_FOUND || failure == ERROR_PATH_NOT_FOUND) return nullptr;
        error = errnoFromWindowsError(failure);
        return "";
    }
    const DWORD type = GetFileType(handle);
    CloseHandle(handle);
    return type == FILE_TYPE_DISK ? nullptr : "not a regular file";
}

// A new temporary file beside target, open for reading and writing; -1 with errno set when none can be made.
// Those a killed writer left in the folder go first.
int createTemporary(const std::string& target, std::string& temporary) {
    const std::string folder = folderOf(target);
    const std::string base = target.substr(folder.size());
    standalone::removeAbandonedTemporaries(folder.empty() ? "." : folder);
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary = standalone::internal::temporaryNameFor(folder, base);
        int descriptor = _open(temporary.c_str(), _O_RDWR | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                               _S_IREAD | _S_IWRITE);
        if (descriptor >= 0) standalone::internal::noteTemporaryFile(temporary);
        if (descriptor >= 0 || errno != EEXIST) return descriptor;
    }
    errno = EEXIST;
    return -1;
}

// Writes all bytes at the file's end; false with errno set when a write fails or falls short.
bool writeAll(MATFile* file, const void* data, std::uint64_t bytes) {
    const auto* next = static_cast<const unsigned char*>(data);
    while (bytes > 0) {
        const unsigned piece = static_cast<unsigned>(std::min<std::uint64_t>(bytes, std::uint64_t{1} << 30));
        const int written = _write(file->descriptor, next, piece);
        if (written <= 0) {
            if (written == 0) errno = ENOSPC;
            return false;
        }
        next += written;
        bytes -= static_cast<unsigned>(written);
        file->size += static_cast<unsigned>(written);
    }
    return true;
}

bool writeAt(int descriptor, std::uint64_t position, const void* data, unsigned bytes) {
    const std::int64_t end = _lseeki64(descriptor, 0, SEEK_END);
    if (end < 0 || _lseeki64(descriptor, static_cast<std::int64_t>(position), SEEK_SET) < 0) return false;
    const bool written = _write(descriptor, data, bytes) == static_cast<int>(bytes);
    return _lseeki64(descriptor, end, SEEK_SET) == end && written;
}

// The matrix element of a variable, deflated into one zlib stream behind a compressed element's tag.
bool writeCompressed(MATFile* file, const std::vector<unsigned char>& prefix, const double* data,
                     std::uint64_t dataBytes) {
    const std::uint64_t tagPosition = file->size;
    const auto placeholder = level5::compressedTag(0);
    if (!writeAll(file, placeholder.data(), placeholder.size())) return false;
    z_stream stream{};
    if (deflateInit(&stream, Z_DEFAULT_COMPRESSION) != Z_OK) {
        errno = ENOMEM;
        return false;
    }
    std::vector<unsigned char> out;
    try {
        out.resize(pieceBytes);
    } catch (const std::bad_alloc&) {
        deflateEnd(&stream);
        errno = ENOMEM;
        return false;
    }
    const std::uint64_t streamStart = file->size;
    bool ok = true;
    // The prefix first, then the data in pieces a uInt can count.
    auto feed = [&](const unsigned char* in, std::uint64_t length, bool last) {
        do {
            const std::uint64_t take = std::min<std::uint64_t>(length, pieceBytes);
            stream.next_in = const_cast<unsigned char*>(in);
            stream.avail_in = static_cast<uInt>(take);
            in += take;
            length -= take;
            const int flush = last && length == 0 ? Z_FINISH : Z_NO_FLUSH;
            int status = Z_OK;
            do {
                stream.next_out = out.data();
                stream.avail_out = static_cast<uInt>(out.size());
                status = deflate(&stream, flush);
                if (status == Z_STREAM_ERROR || !writeAll(file, out.data(), out.size() - stream.avail_out)) {
                    if (status == Z_STREAM_ERROR) errno = EIO;
                    return false;
                }
            } while (stream.avail_out == 0 || (flush == Z_FINISH && status != Z_STREAM_END));
        } while (length > 0);
        return true;
    };
    ok = feed(prefix.data(), prefix.size(), dataBytes == 0) &&
         (dataBytes == 0 || feed(reinterpret_cast<const unsigned char*>(data), dataBytes, true));
    deflateEnd(&stream);
    if (!ok) return false;
    const std::uint64_t length = file->size - streamStart;
    if (length > level5::maxElementBytes) {
        errno = EFBIG;
        return false;
    }
    const auto tag = level5::compressedTag(static_cast<std::uint32_t>(length));
    return writeAt(file->descriptor, tagPosition, tag.data(), static_cast<unsigned>(tag.size()));
}

// Whether a compressed file of size bytes holds each variable whole: after
// the header, each an 8-byte tag (compressed; then its length) and that
// many bytes of zlib stream, which must inflate to exactly the variable's
// element and end there; the last must end the file. A stream's end and
// checksum show what the lengths alone cannot: bytes the device lost.
bool compressedVariablesComplete(const MATFile* file, std::uint64_t size) {
    std::vector<unsigned char> in(pieceBytes), out(pieceBytes);
    std::uint64_t position = level5::headerBytes;
    for (std::uint64_t expected : file->elementBytes) {
        std::uint32_t tag[2];
        if (sys::pread(file->descriptor, tag, sizeof tag, static_cast<std::int64_t>(position)) !=
                  static_cast<std::int64_t>(sizeof tag) ||
            tag[0] != level5::compressedType) {
            return false;
        }
        position += sizeof tag;
        const std::uint64_t end = position + tag[1];
        if (end > size) return false;
        z_stream stream{};
        if (inflateInit(&stream) != Z_OK) return false;
        std::uint64_t inflated = 0;
        int status = Z_OK;
        while (status == Z_OK && position < end) {
            const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(pieceBytes, end - position));
            const std::int64_t got = sys::pread(file->descriptor, in.data(), want, static_cast<std::int64_t>(position));
            if (got <= 0) break;
            position += static_cast<std::uint64_t>(got);
            stream.next_in = in.data();
            stream.avail_in = static_cast<uInt>(got);
            do {
                stream.next_out = out.data();
                stream.avail_out = static_cast<uInt>(out.size());
                status = inflate(&stream, Z_NO_FLUSH);
                inflated += out.size() - stream.avail_out;
            } while (status == Z_OK && stream.avail_out == 0);
        }
        const bool whole = status == Z_STREAM_END && stream.avail_in == 0 && position == end && inflated == expected;
        inflateEnd(&stream);
        if (!whole) return false;
    }
    return position == size;
}

// Null when the finished file is what was written; else why not.
const char* incompleteReason(MATFile* file) {
    struct stat status {};
    if (sys::fstat(file->descriptor, &status) != 0) return std::strerror(errno);
    const auto size = static_cast<std::uint64_t>(status.st_size);
    const bool whole = file->compressed ? compressedVariablesComplete(file, size) : size == file->size;
    return whole ? nullptr : "the file was written incompletely";
}

bool start(MATFile* file) {
    if (file->started) return true;
    const auto header = level5::header(platform);
    if (!writeAll(file, header.data(), header.size())) return false;
    file->started = true;
    return true;
}

void discard(MATFile* file) {
    if (file->descriptor >= 0) _close(file->descriptor);
    DeleteFileA(file->temporary.c_str());
    standalone::internal::dropTemporaryFile(file->temporary);
    delete file;
}

}  // namespace

namespace standalone {

void setMat73Threshold(std::uint64_t bytes) { mat73Threshold = bytes; }

void setMatCompression(bool compressed) { compressLevel5 = compressed; }

}  // namespace standalone

extern "C" {

MATFile* matOpen(const char* fileName, const char* mode) {
    if (fileName == nullptr || fileName[0] == '\0' || mode == nullptr || std::strcmp(mode, "w") != 0) return nullptr;
    auto* file = new (std::nothrow) MATFile;
    if (file == nullptr) return nullptr;
    file->name = fileName;
    int error = 0;
    if (const char* reason = replaceableReason(file->name, error); reason != nullptr) {
        if (error != 0)
            reportErrno(file->name, error);
        else
            report(file->name, reason);
        delete file;
        return nullptr;
    }
    file->descriptor = createTemporary(file->name, file->temporary);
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
    const std::size_t rows = mxGetM(matrix), columns = mxGetN(matrix);
    const std::uint64_t dataBytes = std::uint64_t{rows} * columns * sizeof(double);
    const std::uint64_t elementBytes = level5::matrixElementBytes(std::strlen(name), dataBytes);
    if (dataBytes >= mat73Threshold || elementBytes > level5::maxElementBytes) {
        return failWith(file, "the variable needs the MAT-file format 7.3 (2 GiB of data or more), "
                              "which this build cannot write on Windows");
    }
    if (!file->started) file->compressed = compressLevel5;
    if (!start(file)) return fail(file, errno);
    std::vector<unsigned char> prefix(level5::matrixPrefixBytes(std::strlen(name)));
    level5::matrixPrefix(name, static_cast<std::uint32_t>(rows), static_cast<std::uint32_t>(columns), prefix.data());
    const bool written = file->compressed ? writeCompressed(file, prefix, mxGetPr(matrix), dataBytes)
                                          : writeAll(file, prefix.data(), prefix.size()) &&
                                                  writeAll(file, mxGetPr(matrix), dataBytes);
    if (!written) return fail(file, errno);
    file->elementBytes.push_back(elementBytes);
    return 0;
}

int matClose(MATFile* file) {
    if (file == nullptr) return 1;
    if (file->failed || standalone::internal::faultDue(standalone::Fault::closeFile)) {
        discard(file);
        return 1;
    }
    // Nothing stored: still a valid, empty MAT-file.
    if (!start(file)) {
        fail(file, errno);
        discard(file);
        return 1;
    }
    if (const char* incomplete = incompleteReason(file); incomplete != nullptr) {
        failWith(file, incomplete);
        discard(file);
        return 1;
    }
    if (sys::fsync(file->descriptor) != 0) {
        fail(file, errno);
        discard(file);
        return 1;
    }
    const int descriptor = file->descriptor;
    file->descriptor = -1;
    if (sys::close(descriptor) != 0 || sys::rename(file->temporary.c_str(), file->name.c_str()) != 0) {
        fail(file, errno);
        discard(file);
        return 1;
    }
    standalone::internal::dropTemporaryFile(file->temporary);
    delete file;
    return 0;
}

}  // extern "C"
