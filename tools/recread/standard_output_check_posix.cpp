/*
 * Proves a copy to standard output by reading it back. begin() notes whether the target is a
 * regular file and at which offset the copy starts, add() folds the bytes handed over into a
 * CRC-32 and a count, and finish() reads that range back and compares. The calls must come in that
 * order, since finish() looks only at the range that begin() and add() have marked out.
 */
#include "standard_output_check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "file_writer/file_calls.h"

namespace {

// The calls of the check go through the stand-in's fault seam, as a save's do.
namespace sys = standalone::internal::file_calls;

const char* const notAsWritten = "cannot write standard output: the file does not read back as written";

}  // namespace

void StandardOutputCheck::begin() {
    struct stat status {};
    regular_ = fstat(STDOUT_FILENO, &status) == 0 && S_ISREG(status.st_mode);
    if (!regular_) return;
    // Appended (>>): the writes go to the end, wherever the offset is.
    const int flags = fcntl(STDOUT_FILENO, F_GETFL);
    const off_t at = flags >= 0 && (flags & O_APPEND) != 0 ? status.st_size : lseek(STDOUT_FILENO, 0, SEEK_CUR);
    // A file whose offset cannot be found counts as one that cannot be checked, so finish()
    // returns before it would use a start_ made from -1.
    regular_ = at >= 0;
    start_ = static_cast<std::uint64_t>(at);
}

void StandardOutputCheck::add(const char* bytes, std::size_t length) {
    crc_ = static_cast<std::uint32_t>(crc32_z(crc_, reinterpret_cast<const unsigned char*>(bytes), length));
    bytes_ += length;
}

std::string StandardOutputCheck::finish() {
    if (!regular_) return "";
    struct stat status {};
    if (sys::fstat(STDOUT_FILENO, &status) != 0) return std::string("cannot write standard output: ") + std::strerror(errno);
    // Only a shorter file is refused here: one that already held data beyond the copy is longer,
    // and the CRC decides.
    if (static_cast<std::uint64_t>(status.st_size) < start_ + bytes_)
        return "cannot write standard output: the file was written incompletely";
    // Opened again for reading: standard output is often open for writing only.
    const int descriptor = open("/proc/self/fd/1", O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) return "";  // cannot be read (no /proc, no permission): unchecked
    // At most 1 MiB at a time. An empty copy gets a block of one byte and skips the loop.
    std::vector<unsigned char> block(static_cast<std::size_t>(std::min<std::uint64_t>(std::max<std::uint64_t>(bytes_, 1), 1 << 20)));
    std::uint32_t crc = 0;
    std::string failure;
    for (std::uint64_t done = 0; done < bytes_ && failure.empty();) {
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(bytes_ - done, block.size()));
        // A short read is fine: the next turn goes on from the new done.
        const ssize_t got = sys::pread(descriptor, block.data(), want, static_cast<off_t>(start_ + done));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) failure = std::string("cannot write standard output: ") + std::strerror(errno);
        if (got == 0) failure = "cannot write standard output: the file was written incompletely";
        if (got <= 0) break;
        crc = static_cast<std::uint32_t>(crc32_z(crc, block.data(), static_cast<std::size_t>(got)));
        done += static_cast<std::uint64_t>(got);
    }
    close(descriptor);
    if (failure.empty() && crc != crc_) failure = notAsWritten;
    return failure;
}
