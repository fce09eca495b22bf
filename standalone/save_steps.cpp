/*
 * Takes a save from the name it was given to a finished file in its place. openSaveTarget resolves
 * the target and makes a temporary file beside it, the caller writes that file, and commitSave
 * syncs it and renames it over the target, or discardSave drops it. The SaveTarget passed between
 * them records what is still held: a descriptor of -1 or an empty temporary name means there is
 * nothing left to close or remove. The limit and space checks print nothing and leave the console
 * line to their caller.
 */
#include "save_steps.h"

#include <fcntl.h>
#include <hdf5.h>
#include <matio.h>
#include <limits.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "file_calls.h"
#include "host_internal.h"

namespace standalone::internal {

namespace {

// The system calls of a save, through the stand-in's fault injection.
namespace sys = file_calls;

// umask returns the old mask only while setting a new one, so it is cleared and put straight back.
// A mask of 022 gives 0666 & ~022 = 0644.
mode_t creationMode() {
    mode_t mask = umask(0);
    umask(mask);
    return static_cast<mode_t>(0666 & ~mask);
}

// The file that writing to name replaces: name itself, or the end of its chain
// of symbolic links (which need not exist yet). Empty, with error set, when
// the chain cannot be followed.
std::string followLinks(const std::string& name, int& error) {
    std::string path = name;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat status {};
        // A failed lstat also ends the chain, so a name that does not exist yet is returned as the
        // target.
        if (lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return path;
        std::string link(PATH_MAX, '\0');
        ssize_t length = readlink(path.c_str(), link.data(), link.size());
        // readlink cuts a long link without an error, so a completely filled buffer counts as too
        // long.
        if (length < 0 || static_cast<std::size_t>(length) >= link.size()) {
            error = length < 0 ? errno : ENAMETOOLONG;
            return {};
        }
        link.resize(static_cast<std::size_t>(length));
        // A relative link counts from the folder that holds it: a/b.mat pointing to c.mat gives
        // a/c.mat.
        path = link[0] == '/' ? link : folderOf(path) + link;
    }
    error = ELOOP;
    return {};
}

// Makes the rename that replaced a file in folder durable.
bool syncFolder(const std::string& folder) {
    int descriptor = sys::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) return false;
    // EINVAL and ENOTSUP mean that the folder cannot be synced at all, which does not fail the
    // save.
    bool synced = sys::fsync(descriptor) == 0 || errno == EINVAL || errno == ENOTSUP;
    // close may change errno, so the value from fsync is kept for the caller's report.
    int error = errno;
    if (sys::close(descriptor) != 0 && synced) return false;
    errno = error;
    return synced;
}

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
    save.name = name;
    int error = 0;
    save.target = followLinks(save.name, error);
    if (save.target.empty()) {
        reportSaveErrno(save.name, error);
        return false;
    }
    struct stat status {};
    if (stat(save.target.c_str(), &status) == 0) {
        if (!S_ISREG(status.st_mode)) {
            if (S_ISDIR(status.st_mode))
                reportSaveErrno(save.name, EISDIR);
            else
                reportSaveFailure(save.name, "not a regular file");
            return false;
        }
        // The temporary file is created with mode 0600, so the old file's bits are kept here for
        // commitSave to apply.
        save.mode = static_cast<mode_t>(status.st_mode & 07777);
    } else if (errno == ENOENT) {
        save.mode = creationMode();
    } else {
        reportSaveErrno(save.name, errno);
        return false;
    }
    save.descriptor = standalone::createTemporaryFile(save.target, save.temporary);
    if (save.descriptor < 0) {
        reportSaveErrno(save.name, errno);
        return false;
    }
    return true;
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
    // KEEP_SIZE reserves blocks without changing the file's size, so a file written short still
    // shows by its size.
    if (sys::fallocate(descriptor, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(bytes)) == 0) return true;
    return errno == EOPNOTSUPP || errno == ENOSYS;
}

bool roomFor(int descriptor, std::uint64_t bytes) {
    struct statvfs status {};
    if (sys::fstatvfs(descriptor, &status) != 0 || status.f_frsize == 0) return true;
    std::uint64_t blocks = geteuid() == 0 ? status.f_bfree : status.f_bavail;
    // Rounds up to whole blocks: with 4096-byte blocks, 4097 bytes need 2.
    return blocks >= (bytes + status.f_frsize - 1) / status.f_frsize;
}

bool commitSave(SaveTarget& save) {
    if (sys::fsync(save.descriptor) != 0 || fchmod(save.descriptor, save.mode) != 0) {
        reportSaveErrno(save.name, errno);
        discardSave(save);
        return false;
    }
    int descriptor = save.descriptor;
    // Cleared before the close, so that discardSave does not close the same descriptor again if a
    // step fails.
    save.descriptor = -1;
    if (sys::close(descriptor) != 0 || sys::rename(save.temporary.c_str(), save.target.c_str()) != 0) {
        reportSaveErrno(save.name, errno);
        discardSave(save);
        return false;
    }
    standalone::forgetTemporaryFile(save.temporary);
    // The name is gone after the rename. From here a failure returns false with the new file
    // already in place.
    save.temporary.clear();
    // The target is replaced; without the folder on disk a crash could still bring back the old file.
    if (!syncFolder(folderOf(save.target))) {
        reportSaveErrno(save.name, errno);
        return false;
    }
    return true;
}

void discardSave(SaveTarget& save) {
    if (save.descriptor >= 0) close(save.descriptor);
    save.descriptor = -1;
    if (!save.temporary.empty()) standalone::removeTemporaryFile(save.temporary);
    save.temporary.clear();
}

}  // namespace standalone::internal
