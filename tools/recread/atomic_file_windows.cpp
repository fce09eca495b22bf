// AtomicFile on Windows: a temporary file beside the target, flushed with
// FlushFileBuffers and moved over the target write-through; an uncommitted
// one is removed by its destructor.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

#include "checked_output.h"
#include "runtime/platform_windows.h"

namespace {

std::string folderOf(const std::string& path) {
    // Keeps the separator, so a name can be appended directly: "out/rec.mat" gives "out/", and
    // "C:rec.mat" gives "C:". Without a separator the result is empty, which means the current
    // folder.
    const std::size_t separator = path.find_last_of("/\\:");
    return separator == std::string::npos ? std::string() : path.substr(0, separator + 1);
}

}  // namespace

AtomicFile::AtomicFile(std::string path) : path_(std::move(path)) {}

AtomicFile::~AtomicFile() {
    delete writer_;
    if (descriptor_ >= 0) _close(descriptor_);
    // Comes after the close, since Windows refuses to delete a file this process holds open. After
    // a successful commit the name is empty and nothing is deleted.
    if (!temporary_.empty()) DeleteFileA(temporary_.c_str());
}

bool AtomicFile::open() {
    target_ = path_;
    static std::atomic<unsigned> serial{0};
    const std::string folder = folderOf(target_);
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[32];
        // The process id separates processes and the shared serial separates objects within one:
        // rec.mat may become .rec.mat.tmp-1a2c-3.
        std::snprintf(suffix, sizeof suffix, ".tmp-%lx-%x", static_cast<unsigned long>(GetCurrentProcessId()),
                      serial.fetch_add(1) & 0xFFFFu);
        temporary_ = folder + "." + target_.substr(folder.size()) + suffix;
        descriptor_ = _open(temporary_.c_str(), _O_RDWR | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                            _S_IREAD | _S_IWRITE);
        // _O_EXCL makes a taken name fail with EEXIST, which is worth another serial; other errors
        // end the loop.
        if (descriptor_ >= 0 || errno != EEXIST) break;
    }
    if (descriptor_ < 0) {
        error_ = errno;
        // After EEXIST the name belongs to somebody else's file, which the destructor must not
        // delete.
        temporary_.clear();
        return false;
    }
    writer_ = new BlockWriter(descriptor_);
    return true;
}

bool AtomicFile::commit() {
    if (descriptor_ < 0) return false;
    if (!writer_->flush()) {
        error_ = writer_->error();
        return false;
    }
    if (!FlushFileBuffers(reinterpret_cast<HANDLE>(_get_osfhandle(descriptor_)))) {
        error_ = errnoFromWindowsError(GetLastError());
        return false;
    }
    const int closing = descriptor_;
    // Cleared before the close, so the destructor doesn't close the descriptor again if this
    // fails.
    descriptor_ = -1;
    if (_close(closing) != 0) {
        error_ = errno;
        return false;
    }
    if (!MoveFileExA(temporary_.c_str(), target_.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        error_ = errnoFromWindowsError(GetLastError());
        return false;
    }
    temporary_.clear();
    return true;
}
