// What the writer keeps of a failure, the same on every system: the first
// cause, as the system's error or a reason of the writer's own; and the
// process's condition for a commit's rename.
#include "file_writer/atomic_file.h"

#include <cerrno>
#include <cstring>

namespace standalone {

namespace {

bool (*commitCondition)() = nullptr;

}  // namespace

void setCommitCondition(bool (*condition)()) { commitCondition = condition; }

bool AtomicFile::mayRename() { return commitCondition == nullptr || commitCondition(); }

AtomicFile::~AtomicFile() { discard(); }

bool AtomicFile::refuse(int error, const char* reason) {
    error_ = reason != nullptr ? 0 : (error != 0 ? error : EIO);
    reason_ = reason;
    discard();
    return false;
}

void AtomicFile::fail(int error, const char* reason) {
    if (error_ != 0 || reason_ != nullptr) return;  // the first failure is the cause
    error_ = reason != nullptr ? 0 : (error != 0 ? error : EIO);
    reason_ = reason;
}

std::string AtomicFile::failure() const {
    if (reason_ != nullptr) return reason_;
    const std::string cause = std::strerror(error_ != 0 ? error_ : EIO);
    // Only the folder's flush after the rename failed: the new file is in
    // place, but a crash could still bring back the old one.
    if (replaced_) return "the file was replaced but may not be on disk (flushing its folder: " + cause + ")";
    return cause;
}

}  // namespace standalone
