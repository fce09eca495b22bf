// The one writer of the project's files (atomic_file.h).
#include "file_writer/atomic_file.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "file_writer/file_calls.h"
#include "file_writer/folder_of.h"
#include "file_writer/temporary_files_api.h"
#include "file_writer/temporary_files.h"

namespace standalone {

namespace {

// The system calls of a save, through the stand-in's fault injection.
namespace sys = internal::file_calls;
using internal::folderOf;

mode_t creationMode() {
    mode_t mask = umask(0);
    umask(mask);
    return static_cast<mode_t>(0666 & ~mask);
}

// Whether folder is sticky and anyone may write in it (/tmp, a shared
// drop folder), with its owner.
bool sharedStickyFolder(const std::string& folder, uid_t& owner) {
    struct stat status {};
    if (stat(folder.empty() ? "." : folder.c_str(), &status) != 0) return false;
    owner = status.st_uid;
    return (status.st_mode & (S_ISVTX | S_IWOTH)) == (S_ISVTX | S_IWOTH);
}

// Whether a file or link owned by owner, in folder, is one that the kernel's
// protection of shared sticky folders keeps a writer from following or
// opening for writing (fs.protected_symlinks, fs.protected_regular): owned
// by neither the caller nor the folder's owner. Root too. Checked whatever
// those settings are, so that another user's link in /tmp never redirects
// a save.
bool plantedInSharedFolder(const std::string& folder, uid_t owner) {
    uid_t folderOwner = 0;
    return owner != geteuid() && sharedStickyFolder(folder, folderOwner) && owner != folderOwner;
}

// Whether a folder on the way to path (a link such as /tmp/shared/link in
// /tmp/shared/link/out.mat) is a link planted in a shared sticky folder.
bool plantedLinkOnTheWay(const std::string& path) {
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        const std::string folder = path.substr(0, slash);
        struct stat status {};
        if (lstat(folder.c_str(), &status) == 0 && S_ISLNK(status.st_mode) &&
            plantedInSharedFolder(folderOf(folder), status.st_uid))
            return true;
    }
    return false;
}

// The file that writing to name replaces: name itself, or the end of its chain
// of symbolic links (which need not exist yet). Empty, with error set, when
// the chain cannot be followed: EACCES for a link the kernel would not
// follow (plantedInSharedFolder), as the shell's ">" is refused.
std::string followLinks(const std::string& name, int& error) {
    std::string path = name;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat status {};
        if (plantedLinkOnTheWay(path)) {
            error = EACCES;
            return {};
        }
        if (lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return path;
        if (plantedInSharedFolder(folderOf(path), status.st_uid)) {
            error = EACCES;
            return {};
        }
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

std::string targetOf(const std::string& name) {
    int error = 0;
    std::string target = followLinks(name, error);
    return target.empty() ? name : target;
}

// Whether the rename over file (the target, in folder) is one the kernel
// refuses: a file of another user in a sticky folder not the caller's
// (root may).
bool stickyFolderForbids(const std::string& folder, const struct stat& file) {
    const uid_t self = geteuid();
    if (self == 0 || file.st_uid == self) return false;
    struct stat status {};
    if (stat(folder.empty() ? "." : folder.c_str(), &status) != 0) return false;
    return (status.st_mode & S_ISVTX) != 0 && status.st_uid != self;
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

}  // namespace

bool AtomicFile::open(const std::string& name) {
    discard();
    name_ = name;
    error_ = 0;
    reason_ = nullptr;
    replaced_ = false;
    written_ = 0;
    sweepAgain_ = false;
    crc_ = 0;
    writtenThrough_ = false;
    sizeLimit_ = UINT64_MAX;
    limitKnown_ = false;
    owner_ = static_cast<uid_t>(-1);
    group_ = static_cast<gid_t>(-1);
    int error = 0;
    target_ = followLinks(name_, error);
    if (target_.empty()) return refuse(error);
    struct stat status {};
    if (stat(target_.c_str(), &status) == 0) {
        if (S_ISDIR(status.st_mode)) return refuse(EISDIR);
        if (!S_ISREG(status.st_mode)) return refuse(0, "not a regular file");
        // Another user's file in a shared sticky folder: the shell's ">" is
        // refused it too, also as root.
        if (plantedInSharedFolder(folderOf(target_), status.st_uid)) return refuse(EACCES);
        // Only what a plain write could overwrite is replaced: the kernel's
        // own check (mode, ACLs, a read-only mount; root as root may).
        if (faccessat(AT_FDCWD, target_.c_str(), W_OK, AT_EACCESS) != 0) return refuse(errno);
        if (stickyFolderForbids(folderOf(target_), status)) return refuse(EPERM);
        mode_ = static_cast<mode_t>(status.st_mode & 07777);
        owner_ = status.st_uid;
        group_ = status.st_gid;
    } else if (errno == ENOENT) {
        mode_ = creationMode();
    } else {
        return refuse(errno);
    }
    // Unnamed where the system allows: a writer killed before its commit
    // leaves nothing. Refused (no O_TMPFILE on this file system, no /proc,
    // a fault), a named temporary file instead, whose own failure is the one told.
    descriptor_ = internal::createUnnamedTemporaryFile(target_, temporary_);
    unnamed_ = descriptor_ >= 0;
    if (!unnamed_) descriptor_ = createTemporaryFile(target_, temporary_);
    sweepAgain_ = internal::lastSweepFoundLiveWriter();
    if (descriptor_ < 0) {
        temporary_.clear();
        return refuse(errno);
    }
    return true;
}

bool AtomicFile::write(const void* data, std::size_t bytes) {
    if (descriptor_ < 0) return refuse(error_ != 0 || reason_ != nullptr ? error_ : EBADF, reason_);
    if (!limitKnown_) {
        // Asked at the first write: the writers that write by the file's name never ask.
        struct rlimit limit {};
        if (sys::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
            sizeLimit_ = static_cast<std::uint64_t>(limit.rlim_cur);
        limitKnown_ = true;
    }
    const char* next = static_cast<const char*>(data);
    while (bytes > 0) {
        // Up to the file-size limit, which a write beyond would meet as SIGXFSZ.
        if (written_ >= sizeLimit_) return refuse(EFBIG);
        const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(bytes, sizeLimit_ - written_));
        const ssize_t done = sys::write(descriptor_, next, piece);
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) return refuse(done < 0 ? errno : EIO);
        noteWritten(next, static_cast<std::size_t>(done));
        next += done;
        bytes -= static_cast<std::size_t>(done);
        written_ += static_cast<std::uint64_t>(done);
    }
    return true;
}

bool AtomicFile::nameTemporary() {
    if (descriptor_ < 0) return refuse(error_ != 0 || reason_ != nullptr ? error_ : EBADF, reason_);
    if (!unnamed_) return true;
    std::string named;
    if (!internal::nameUnnamedTemporaryFile(descriptor_, target_, named)) return refuse(errno);
    temporary_ = named;
    unnamed_ = false;
    return true;
}

bool AtomicFile::commit() {
    if (descriptor_ < 0) return refuse(error_ != 0 || reason_ != nullptr ? error_ : EBADF, reason_);
    // What write() wrote must read back so, before it may replace anything
    // (a device that acknowledges writes it never stores). A file that a
    // library wrote by its name is checked by its writer.
    if (writtenThrough_ && !readsBackAsWritten()) return false;
    if (sys::fsync(descriptor_) != 0) return refuse(errno);
    // Root keeps the owner of the file it replaces, as writing it in place
    // would; where the system does not let it (an owner unknown to a user
    // namespace), the file is root's, as any file root makes. Others cannot
    // give a file away.
    struct stat status {};
    if (owner_ != static_cast<uid_t>(-1) && geteuid() == 0 && fstat(descriptor_, &status) == 0 &&
        (status.st_uid != owner_ || status.st_gid != group_))
        (void)!fchown(descriptor_, owner_, group_);
    if (fchmod(descriptor_, mode_) != 0) return refuse(errno);
    // Complete and on disk: an unnamed file gets its temporary name now, to be renamed over the target.
    if (!nameTemporary()) return false;
    const int descriptor = descriptor_;
    descriptor_ = -1;
    if (sys::close(descriptor) != 0) return refuse(errno);
    if (!mayRename()) return refuse(ECANCELED);
    if (sys::rename(temporary_.c_str(), target_.c_str()) != 0) return refuse(errno);
    forgetTemporaryFile(temporary_);
    temporary_.clear();
    replaced_ = true;
    sweepIfAsked();
    // The target is replaced; without the folder on disk a crash could still bring back the old file.
    if (!syncFolder(folderOf(target_))) {
        fail(errno);
        return false;
    }
    return true;
}

void AtomicFile::sweepIfAsked() {
    if (!sweepAgain_) return;
    sweepAgain_ = false;
    removeAbandonedTemporaries(folderOf(target_));
}

void AtomicFile::discard() {
    if (unnamed_) {
        // Closed unnamed: the kernel frees the file; there is no name to remove.
        internal::forgetUnnamedTemporaryFile(descriptor_);
        temporary_.clear();
        unnamed_ = false;
    }
    if (descriptor_ >= 0) close(descriptor_);
    descriptor_ = -1;
    if (!temporary_.empty()) removeTemporaryFile(temporary_);
    temporary_.clear();
    sweepIfAsked();
}

bool temporaryFileOf(const std::string& name, std::string& temporary, std::uint64_t& bytes) {
    return internal::liveTemporaryOf(targetOf(name), temporary, bytes);
}

bool isTemporaryFileOf(const std::string& name, const std::string& entry) {
    return internal::isTemporaryEntryOf(targetOf(name), entry);
}

std::size_t removeAbandonedTemporariesOf(const std::string& name) {
    return removeAbandonedTemporaries(folderOf(targetOf(name)));
}

bool makeFolders(const std::string& folder) {
    std::string path = folder;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    if (path.empty()) return true;
    struct stat status {};
    if (stat(path.c_str(), &status) == 0) {
        if (S_ISDIR(status.st_mode)) return true;
        errno = ENOTDIR;
        return false;
    }
    if (errno != ENOENT) return false;
    const std::size_t slash = path.rfind('/');
    if (slash != std::string::npos && slash > 0 && !makeFolders(path.substr(0, slash))) return false;
    if (mkdir(path.c_str(), 0777) == 0) return true;
    const int error = errno;
    // Made by another process meanwhile.
    if (error == EEXIST && stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) return true;
    errno = error == EEXIST ? ENOTDIR : error;
    return false;
}

}  // namespace standalone
