// The one writer of files on Windows (atomic_file.h): the temporary file
// beside the target (.NAME.tmp-PID-N, temporary_files_windows.h), every
// write checked, the file read back (atomic_file_read_back.cpp), FlushFileBuffers, then MoveFileEx write-through over the
// target; a target that is a folder, no regular file or read-only is
// refused before anything is made. Windows has no symbolic links in common
// use nor file-size limits: the target is the name given.
#include "file_writer/atomic_file.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "runtime/platform_windows.h"
#include "file_writer/temporary_files_api.h"
#include "file_writer/folder_of.h"
#include "file_writer/temporary_files_windows.h"

using standalone::internal::folderOf;

namespace {

// Relies on folderOf giving the leading part of path with its separator, so for "out/a.csv"
// cutting off "out/" leaves "a.csv"; a path with no folder comes back whole.
std::string baseOf(const std::string& path) { return path.substr(folderOf(path).size()); }

// The start of the temporary files' names for the target path in its folder.
std::string temporaryPrefix(const std::string& path) {
    // For "out/a.csv" this gives ".a.csv.tmp-", without the folder.
    std::string prefix(".");
    prefix.append(baseOf(path)).append(".tmp-");
    return prefix;
}

}  // namespace

namespace standalone {

bool AtomicFile::open(const std::string& name) {
    // Must come before the fields are reset: it closes and deletes what an earlier open left
    // uncommitted, using the old descriptor_ and temporary_.
    discard();
    name_ = name;
    target_ = name;
    error_ = 0;
    reason_ = nullptr;
    replaced_ = false;
    written_ = 0;
    crc_ = 0;
    writtenThrough_ = false;
    const DWORD attributes = GetFileAttributesA(target_.c_str());
    // A target that does not exist yet is fine, but any other failed lookup, such as a missing
    // folder, ends the open here before a file is made.
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return refuse(EISDIR);
        if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0) return refuse(0, "not a regular file");
        // Only what a plain write could overwrite is replaced.
        if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) return refuse(EACCES);
    } else if (const DWORD error = GetLastError(); error != ERROR_FILE_NOT_FOUND) {
        return refuse(errnoFromWindowsError(error));
    }
    const std::string folder = folderOf(target_);
    removeAbandonedTemporaries(folder.empty() ? "." : folder);
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary_ = internal::temporaryNameFor(folder, baseOf(target_));
        descriptor_ = _open(temporary_.c_str(), _O_RDWR | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                            _S_IREAD | _S_IWRITE);
        // Only a name already taken is worth another try; any other error ends the loop at once,
        // and after 100 taken names the open fails with EEXIST.
        if (descriptor_ >= 0 || errno != EEXIST) break;
    }
    if (descriptor_ < 0) {
        // errno is saved before other calls can change it, and temporary_ is emptied so that the
        // discard in refuse cannot delete a file of that name which this object did not create.
        const int error = errno;
        temporary_.clear();
        return refuse(error);
    }
    internal::noteTemporaryFile(temporary_);
    return true;
}

bool AtomicFile::write(const void* data, std::size_t bytes) {
    // A failed write has already closed the descriptor through refuse, so later calls land here
    // and pass the first cause on again; EBADF is left for an object with no file open and no
    // failure kept.
    if (descriptor_ < 0) return refuse(error_ != 0 || reason_ != nullptr ? error_ : EBADF, reason_);
    const char* next = static_cast<const char*>(data);
    while (bytes > 0) {
        // _write takes an unsigned count but returns an int, so pieces stop at 1 GiB: 2.5 GiB goes
        // out as 1, 1 and 0.5.
        const auto piece = static_cast<unsigned>(std::min<std::size_t>(bytes, std::size_t{1} << 30));
        const int done = _write(descriptor_, next, piece);
        // Zero bytes accepted counts as EIO, since retrying it could loop forever.
        if (done <= 0) return refuse(done < 0 ? errno : EIO);
        // Only the accepted bytes enter the checksum: if 60 of 100 are taken, the CRC and written_
        // both cover 60 and the next round starts at byte 60. The read-back needs the two in step.
        noteWritten(next, static_cast<std::size_t>(done));
        next += done;
        bytes -= static_cast<std::size_t>(done);
        written_ += static_cast<std::uint64_t>(done);
    }
    return true;
}

bool AtomicFile::commit() {
    if (descriptor_ < 0) return refuse(error_ != 0 || reason_ != nullptr ? error_ : EBADF, reason_);
    // Skipped when a library wrote the file by its name, because written_ and crc_ know nothing of
    // those bytes. It needs the descriptor still open, and open for reading.
    if (writtenThrough_ && !readsBackAsWritten()) return false;
    if (!FlushFileBuffers(reinterpret_cast<HANDLE>(_get_osfhandle(descriptor_)))) {
        return refuse(errnoFromWindowsError(GetLastError()));
    }
    // The member is cleared first so that, if _close fails, the discard in refuse does not close
    // the same descriptor twice.
    const int descriptor = descriptor_;
    descriptor_ = -1;
    if (_close(descriptor) != 0) return refuse(errno);
    // Asked as late as possible, with the file complete and closed; a refusal deletes the
    // temporary file and leaves the target untouched.
    if (!mayRename()) return refuse(ECANCELED);
    if (!MoveFileExA(temporary_.c_str(), target_.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return refuse(errnoFromWindowsError(GetLastError()));
    }
    internal::dropTemporaryFile(temporary_);
    // With the name cleared, the destructor's discard finds nothing left to remove.
    temporary_.clear();
    replaced_ = true;
    return true;
}

void AtomicFile::discard() {
    // Closed before the delete, as Windows will not delete a file the C runtime still holds open.
    // Repeated calls do nothing, and error_ and reason_ are kept for failure().
    if (descriptor_ >= 0) _close(descriptor_);
    descriptor_ = -1;
    if (!temporary_.empty()) {
        DeleteFileA(temporary_.c_str());
        internal::dropTemporaryFile(temporary_);
    }
    temporary_.clear();
}

bool temporaryFileOf(const std::string& name, std::string& temporary, std::uint64_t& bytes) {
    // The result goes into a local first, so temporary and bytes stay unchanged when false is
    // returned.
    std::string found;
    if (!internal::liveTemporaryFileOf(folderOf(name) + temporaryPrefix(name), found)) return false;
    struct _stat64 status {};
    if (_stat64(found.c_str(), &status) != 0) return false;
    temporary = found;
    bytes = static_cast<std::uint64_t>(status.st_size);
    return true;
}

bool isTemporaryFileOf(const std::string& name, const std::string& entry) {
    const std::string prefix = temporaryPrefix(name);
    // The entry must be longer than the prefix: ".a.csv.tmp-" alone is not a match for "a.csv",
    // while ".a.csv.tmp-12-3" is.
    return entry.size() > prefix.size() && entry.compare(0, prefix.size(), prefix) == 0;
}

std::size_t removeAbandonedTemporariesOf(const std::string& name) {
    const std::string folder = folderOf(name);
    // Only the folder is passed on, so the sweep is not narrowed to name's own temporary files.
    return removeAbandonedTemporaries(folder.empty() ? "." : folder);
}

bool makeFolders(const std::string& folder) {
    std::error_code error;
    // Success is judged by error, because create_directories also returns false when the folders
    // already exist.
    std::filesystem::create_directories(folder, error);
    if (!error) return true;
    errno = error.value() != 0 ? error.value() : EIO;
    return false;
}

}  // namespace standalone
