#include "save_steps.h"

#include <fcntl.h>
#include <hdf5.h>
#include <matio.h>
#include <limits.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "file_calls.h"
#include "host_internal.h"

namespace standalone::internal {

namespace {

// The system calls of a save, through the stand-in's fault injection.
namespace sys = file_calls;

void ignoreLibraryLog(int, char*) {}

}  // namespace

void quietMatLibraries() {
    static bool done = false;
    if (done) return;
    done = true;
    Mat_LogInitFunc("libmat", ignoreLibraryLog);
    H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
}

void reportSaveFailure(const std::string& name, const char* reason) {
    std::string line = "MAT-file: cannot write " + name + ": " + reason + "\n";
    writeConsole(line.data(), line.size());
}

void reportSaveErrno(const std::string& name, int error) { reportSaveFailure(name, std::strerror(error != 0 ? error : EIO)); }

std::string folderOf(const std::string& path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

bool openSaveTarget(const char* name, SaveTarget& save) {
    if (save.open(name)) return true;
    reportSaveFailure(save.name(), save.failure().c_str());
    return false;
}

std::uint64_t fileSizeLimit() {
    struct rlimit limit {};
    if (sys::getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return UINT64_MAX;
    return static_cast<std::uint64_t>(limit.rlim_cur);
}

bool reserveBytes(int descriptor, std::uint64_t bytes) {
    if (bytes > static_cast<std::uint64_t>(INT64_MAX)) {
        errno = EFBIG;
        return false;
    }
    if (sys::fallocate(descriptor, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(bytes)) == 0) return true;
    return errno == EOPNOTSUPP || errno == ENOSYS;
}

bool roomFor(int descriptor, std::uint64_t bytes) {
    struct statvfs status {};
    if (sys::fstatvfs(descriptor, &status) != 0 || status.f_frsize == 0) return true;
    std::uint64_t blocks = geteuid() == 0 ? status.f_bfree : status.f_bavail;
    return blocks >= (bytes + status.f_frsize - 1) / status.f_frsize;
}

const char* shortFileReason(int descriptor, std::uint64_t size, std::uint64_t expected) {
    const std::uint64_t limit = fileSizeLimit();
    if (size >= limit) return std::strerror(EFBIG);
    struct statvfs status {};
    if (sys::fstatvfs(descriptor, &status) == 0 && (geteuid() == 0 ? status.f_bfree : status.f_bavail) == 0) {
        return std::strerror(ENOSPC);
    }
    // Within the limit, which a write beyond would meet as SIGXFSZ.
    const std::uint64_t missing = std::min({expected > size ? expected - size : 1, limit - size, std::uint64_t{64} << 10});
    const std::vector<char> zeros(static_cast<std::size_t>(missing), '\0');
    if (sys::pwrite(descriptor, zeros.data(), zeros.size(), static_cast<off_t>(size)) < 0) return std::strerror(errno);
    return "the file was written incompletely";
}

bool commitSave(SaveTarget& save) {
    if (save.commit()) return true;
    reportSaveFailure(save.name(), save.failure().c_str());
    return false;
}

void discardSave(SaveTarget& save) { save.discard(); }

}  // namespace standalone::internal
