// AtomicFile on POSIX: the stand-in's temporary files (locked, removed on
// the signals that end recread, swept up after a kill), fsync and rename.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "checked_output.h"
#include "standalone/standalone_host.h"

AtomicFile::AtomicFile(std::string path) : path_(std::move(path)) {}

AtomicFile::~AtomicFile() {
    delete writer_;
    if (descriptor_ >= 0) close(descriptor_);
    if (!temporary_.empty()) standalone::removeTemporaryFile(temporary_);
}

bool AtomicFile::open() {
    // A symbolic link stays a link: the file it points to is replaced.
    char resolved[PATH_MAX];
    target_ = realpath(path_.c_str(), resolved) != nullptr ? std::string(resolved) : path_;
    // Locked, removed on the signals that end recread, swept up after a kill.
    descriptor_ = standalone::createTemporaryFile(target_, temporary_);
    if (descriptor_ < 0) {
        error_ = errno;
        temporary_.clear();
        return false;
    }
    // The permission bits of the file replaced, else those of a new file.
    struct stat existing {};
    mode_t mode;
    if (stat(target_.c_str(), &existing) == 0) {
        mode = existing.st_mode & 07777;
    } else {
        mode_t mask = umask(0);
        umask(mask);
        mode = static_cast<mode_t>(0666 & ~mask);
    }
    fchmod(descriptor_, mode);
    writer_ = new BlockWriter(descriptor_);
    return true;
}

bool AtomicFile::commit() {
    if (descriptor_ < 0) return false;
    if (!writer_->flush()) {
        error_ = writer_->error();
        return false;
    }
    if (fsync(descriptor_) != 0 && errno != EINVAL) {
        error_ = errno;
        return false;
    }
    int closing = descriptor_;
    descriptor_ = -1;
    if (close(closing) != 0) {
        error_ = errno;
        return false;
    }
    if (std::rename(temporary_.c_str(), target_.c_str()) != 0) {
        error_ = errno;
        return false;
    }
    standalone::forgetTemporaryFile(temporary_);
    temporary_.clear();
    return true;
}

