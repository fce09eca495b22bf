/*
 * Wraps the checks, failure reports and clean-up around the writing of a MAT-file. openSaveTarget,
 * commitSave and reportSaveErrno pass their failures to reportSaveFailure, which prints the line
 * and keeps the record. reserveBytes, roomFor and shortFileFailure print nothing: their result,
 * with errno for the first, is left to the caller to report. abandonHdf5Files briefly changes the
 * soft file-size limit of the whole process.
 */
#include "file_writer/save_steps.h"

#include <fcntl.h>
#include <hdf5.h>
#include <matio.h>
#include <limits.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <vector>

#include "file_writer/file_calls.h"
#include "file_writer/save_console.h"
#include "file_writer/save_failures.h"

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

void reportSaveFailure(const std::string& name, const char* reason, int error, SaveStep step) {
    SaveFailure failure;
    failure.step = step;
    failure.error = error;
    failure.path = name;
    failure.reason = reason;
    const std::string line = saveFailureLine(failure) + "\n";
    writeConsole(line.data(), line.size());
    keepSaveFailure(std::move(failure));
}

void reportSaveErrno(const std::string& name, int error) {
    // An error of 0 would print as a success and mark the reason as the writer's own, so EIO takes
    // its place.
    const int cause = error != 0 ? error : EIO;
    reportSaveFailure(name, std::strerror(cause), cause);
}

bool openSaveTarget(const char* name, SaveTarget& save) {
    if (save.open(name)) return true;
    reportSaveFailure(save.name(), save.failure().c_str(), save.error(), SaveStep::open);
    return false;
}

std::uint64_t fileSizeLimit() {
    struct rlimit limit {};
    // A limit that cannot be read counts as none, so the save goes on.
    if (sys::getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return UINT64_MAX;
    return static_cast<std::uint64_t>(limit.rlim_cur);
}

bool reserveBytes(int descriptor, std::uint64_t bytes) {
    // A larger count would turn negative as an off_t.
    if (bytes > static_cast<std::uint64_t>(INT64_MAX)) {
        errno = EFBIG;
        return false;
    }
    // KEEP_SIZE allots blocks without moving the end of the file, so its size still tells how much
    // was written.
    if (sys::fallocate(descriptor, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(bytes)) == 0) return true;
    return errno == EOPNOTSUPP || errno == ENOSYS;
}

bool roomFor(int descriptor, std::uint64_t bytes) {
    struct statvfs status {};
    // Without usable figures the answer is yes, which also keeps the division below from a zero
    // block size.
    if (sys::fstatvfs(descriptor, &status) != 0 || status.f_frsize == 0) return true;
    std::uint64_t blocks = geteuid() == 0 ? status.f_bfree : status.f_bavail;
    // Rounded up to whole blocks: with 4096-byte blocks, 4097 bytes need 2.
    return blocks >= (bytes + status.f_frsize - 1) / status.f_frsize;
}

WriteFailure shortFileFailure(int descriptor, std::uint64_t size, std::uint64_t expected) {
    const std::uint64_t limit = fileSizeLimit();
    // Tested first, so that limit - size below is at least 1.
    if (size >= limit) return {EFBIG, nullptr};
    struct statvfs status {};
    if (sys::fstatvfs(descriptor, &status) == 0 && (geteuid() == 0 ? status.f_bfree : status.f_bavail) == 0) {
        return {ENOSPC, nullptr};
    }
    // Within the limit, which a write beyond would meet as SIGXFSZ.
    const std::uint64_t missing = std::min({expected > size ? expected - size : 1, limit - size, std::uint64_t{64} << 10});
    // Between 1 byte and 64 KiB: size 1000 and expected 5000 without a limit give 4000 zeros,
    // written at offset 1000.
    const std::vector<char> zeros(static_cast<std::size_t>(missing), '\0');
    if (sys::pwrite(descriptor, zeros.data(), zeros.size(), static_cast<off_t>(size)) < 0) return {errno != 0 ? errno : EIO, nullptr};
    return {0, "the file was written incompletely"};
}

bool commitSave(SaveTarget& save) {
    if (save.commit()) return true;
    reportSaveFailure(save.name(), save.failure().c_str(), save.error(), SaveStep::commit);
    return false;
}

void discardSave(SaveTarget& save) { save.discard(); }

namespace {

// Points the descriptor HDF5 writes file through at an anonymous file in memory.
void sendWritesToMemory(hid_t file) {
    void* handle = nullptr;
    if (H5Fget_vfd_handle(file, H5P_DEFAULT, &handle) < 0 || handle == nullptr) return;
    const int descriptor = *static_cast<int*>(handle);
    // dup3 puts this file under the same descriptor number, so HDF5 goes on writing without
    // noticing the change.
    const int memory = memfd_create("abandoned-hdf5-file", MFD_CLOEXEC);
    if (memory < 0) return;
    (void)dup3(memory, descriptor, O_CLOEXEC);
    ::close(memory);
}

}  // namespace

void abandonHdf5Files(const std::string& path) {
    ssize_t count = H5Fget_obj_count(H5F_OBJ_ALL, H5F_OBJ_FILE);
    if (count <= 0) return;
    std::vector<hid_t> files;
    try {
        files.resize(static_cast<std::size_t>(count));
    } catch (const std::bad_alloc&) {
        return;
    }
    // Taken again, as fewer ids may come back; a negative count skips the loop.
    count = H5Fget_obj_ids(H5F_OBJ_ALL, H5F_OBJ_FILE, files.size(), files.data());
    // The last writes must not stop at the file-size limit, which the file
    // in memory counts against too: the soft limit is lifted while they run.
    struct rlimit limit {};
    // Raising the soft limit as far as the hard one needs no privilege.
    const bool limited = sys::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != limit.rlim_max;
    if (limited) {
        struct rlimit lifted = limit;
        lifted.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_FSIZE, &lifted);
    }
    for (ssize_t i = 0; i < count; ++i) {
        char name[PATH_MAX + 1] = {};
        const ssize_t length = H5Fget_name(files[static_cast<std::size_t>(i)], name, sizeof name);
        // The length is that of the full name, so a truncated one is skipped; path must be spelled
        // as it was when the file was opened.
        if (length <= 0 || static_cast<std::size_t>(length) >= sizeof name || path != name) continue;
        sendWritesToMemory(files[static_cast<std::size_t>(i)]);
        // No break here: several ids may be open on the same path.
        H5Fclose(files[static_cast<std::size_t>(i)]);
    }
    // Restored only after the closes, since they do the last flushes.
    if (limited) setrlimit(RLIMIT_FSIZE, &limit);
}

}  // namespace standalone::internal
