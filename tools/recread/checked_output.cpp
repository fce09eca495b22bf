/*
 * Collects output in memory and writes it in large blocks, remembering the first write error. Text
 * from outf lands in the buffer of standardOutput, which goes out once it reaches 1 MiB or on a
 * flush; its destructor writes nothing, so a command must call flushStandardOutput before it ends.
 * A BlockWriter feeds either a descriptor or an AtomicFile, and only a failure on standard output
 * ends the process. Standard error bypasses the buffer.
 */
#include "checked_output.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "standard_streams.h"

namespace {

constexpr std::size_t largeBuffer = std::size_t{1} << 20;
// The most one write is asked to take: Windows' write counts in unsigned int.
constexpr std::size_t writePiece = std::size_t{1} << 30;
void (*outputFailureHandler)() = nullptr;

bool writeAll(int descriptor, const char* data, std::size_t size, int& error) {
    while (size > 0) {
        ssize_t written = ::write(descriptor, data, static_cast<unsigned>(std::min(size, writePiece)));
        if (written < 0) {
            if (errno == EINTR) continue;
            error = errno;
            return false;
        }
        // A write that takes nothing sets no errno and would repeat forever, so it is turned into
        // an I/O error.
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
    if (file_ != nullptr) {
        if (error_ == 0 && !buffer_.empty()) {
            if (file_->write(buffer_.data(), buffer_.size()))
                bytesWritten_ += buffer_.size();
            else
                error_ = file_->error() != 0 ? file_->error() : EIO;
        }
        // Cleared after a failure too: later bytes are dropped rather than piling up, and the
        // first error stays.
        buffer_.clear();
        return error_ == 0;
    }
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

void setOutputFailureHandler(void (*handler)()) { outputFailureHandler = handler; }

void failStandardOutput(int error) {
    // Runs before either way out, while the workers can still be stopped.
    if (outputFailureHandler != nullptr) outputFailureHandler();
    if (error == EPIPE) endOnClosedPipe();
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
    if (static_cast<std::size_t>(length) < sizeof small) {
        standardOutput().write(std::string_view(small, static_cast<std::size_t>(length)));
        return;
    }
    // The first pass returned the full length without the terminator: 511 characters still fit in
    // small, 512 need a string of 513. The arguments are used up by then and must be started
    // afresh, and the resize drops the terminator.
    std::string large(static_cast<std::size_t>(length) + 1, '\0');
    va_start(args, format);
    std::vsnprintf(large.data(), large.size(), format, args);
    va_end(args);
    large.resize(static_cast<std::size_t>(length));
    standardOutput().write(large);
}

std::string cannotWrite(const std::string& path, int error) {
    return "cannot write " + path + ": " + std::strerror(error);
}

std::string cannotWrite(const std::string& path, const std::string& reason) {
    return "cannot write " + path + ": " + reason;
}

void writeStandardError(const std::string& text) {
    const char* data = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        ssize_t written = write(STDERR_FILENO, data, static_cast<unsigned>(std::min(left, writePiece)));
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        data += written;
        left -= static_cast<std::size_t>(written);
    }
}
