/*
 * Gathers output in memory and writes it in large blocks. outf and BlockWriter::write fill a
 * buffer that flush hands to writeAll; the first error stays in the writer, and on standard output
 * it ends the process through failStandardOutput. An AtomicFile needs open() to succeed before
 * writer() is used, and commit() last. Its destructor removes the temporary file unless commit()
 * has cleared the name.
 */
#include "checked_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "standalone/standalone_host.h"

namespace {

// A threshold of 1048576 bytes, not a cap: one long append can take the buffer past it before it
// is written.
constexpr std::size_t largeBuffer = std::size_t{1} << 20;
void (*outputFailureHandler)() = nullptr;

bool writeAll(int descriptor, const char* data, std::size_t size, int& error) {
    while (size > 0) {
        ssize_t written = ::write(descriptor, data, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            error = errno;
            return false;
        }
        // Without this a write that takes nothing would repeat forever.
        if (written == 0) {
            error = EIO;
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

}  // namespace

void BlockWriter::write(std::string_view bytes) {
    buffer_.append(bytes);
    writeIfLarge();
}

bool BlockWriter::writeIfLarge() { return buffer_.size() < largeBuffer || flush(); }

bool BlockWriter::flush() {
    // After an error nothing more is written, yet the buffer is still emptied below, so it does
    // not grow. A block that fails part way adds nothing to bytesWritten_.
    if (error_ == 0 && !buffer_.empty() && writeAll(descriptor_, buffer_.data(), buffer_.size(), error_)) {
        bytesWritten_ += buffer_.size();
    }
    buffer_.clear();
    if (descriptor_ == STDOUT_FILENO && error_ != 0) failStandardOutput(error_);
    return error_ == 0;
}

BlockWriter& standardOutput() {
    static BlockWriter out(STDOUT_FILENO);
    return out;
}

void flushStandardOutput() { standardOutput().flush(); }

void restoreBrokenPipeSignal() {
    // An ignored signal and a blocked one both pass from parent to child through exec, so both are
    // undone.
    std::signal(SIGPIPE, SIG_DFL);
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    sigprocmask(SIG_UNBLOCK, &pipe, nullptr);
}

void setOutputFailureHandler(void (*handler)()) { outputFailureHandler = handler; }

void failStandardOutput(int error) {
    // Runs first because nothing below returns to the caller.
    if (outputFailureHandler != nullptr) outputFailureHandler();
    if (error == EPIPE) {
        // The reader has gone: end as the signal would have ended us.
        restoreBrokenPipeSignal();
        std::raise(SIGPIPE);
        // Reached only if the signal did not end the process; 141 is 128 + 13, the status a shell
        // shows for SIGPIPE.
        _exit(141);
    }
    std::fprintf(stderr, "recread: cannot write standard output: %s\n", std::strerror(error));
    _exit(1);
}

void outf(const char* format, ...) {
    char small[512];
    std::va_list args;
    va_start(args, format);
    int length = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    if (length < 0) return;
    // vsnprintf returns the full length without the final null, so 511 characters fit here and 512
    // take the second pass. That pass needs a new va_start, as the first one used up args.
    if (static_cast<std::size_t>(length) < sizeof small) {
        standardOutput().write(std::string_view(small, static_cast<std::size_t>(length)));
        return;
    }
    std::string large(static_cast<std::size_t>(length) + 1, '\0');
    va_start(args, format);
    std::vsnprintf(large.data(), large.size(), format, args);
    va_end(args);
    large.resize(static_cast<std::size_t>(length));
    standardOutput().write(large);
}

AtomicFile::AtomicFile(std::string path) : path_(std::move(path)) {}

AtomicFile::~AtomicFile() {
    // Deleting the writer does not flush it: text not committed is dropped.
    delete writer_;
    if (descriptor_ >= 0) close(descriptor_);
    if (!temporary_.empty()) standalone::removeTemporaryFile(temporary_);
}

bool AtomicFile::open() {
    // A symbolic link stays a link: the file it points to is replaced.
    char resolved[PATH_MAX];
    // realpath fails for a file that does not exist yet; the path is then used as given.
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
        // The mask can be read only by setting it, so it is put back at once. A mask of 022 gives
        // 0666 & ~022 = 0644.
        mode_t mask = umask(0);
        umask(mask);
        mode = static_cast<mode_t>(0666 & ~mask);
    }
    fchmod(descriptor_, mode);
    writer_ = new BlockWriter(descriptor_);
    return true;
}

// The rename comes last, so the target's name never refers to a partly written file. After a
// failure temporary_ keeps its name, and the destructor removes the file.
bool AtomicFile::commit() {
    if (descriptor_ < 0) return false;
    if (!writer_->flush()) {
        error_ = writer_->error();
        return false;
    }
    // EINVAL means that the descriptor does not support syncing, which is no write error.
    if (fsync(descriptor_) != 0 && errno != EINVAL) {
        error_ = errno;
        return false;
    }
    int closing = descriptor_;
    // Cleared before the close, so that the destructor does not close the number again if close
    // reports an error.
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

std::string cannotWrite(const std::string& path, int error) {
    return "cannot write " + path + ": " + std::strerror(error);
}

void writeStandardError(const std::string& text) {
    const char* data = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        ssize_t written = write(STDERR_FILENO, data, left);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        data += written;
        left -= static_cast<std::size_t>(written);
    }
}
