// The writer's last check of a file it wrote itself, the same on every
// system: the finished file read back, its size and the CRC-32 of its bytes
// against those of what write() wrote, so that a device that acknowledges
// writes it never stores cannot replace a file.
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <new>

#include "file_writer/atomic_file.h"
#include "file_writer/file_calls.h"

namespace standalone {

namespace {

namespace sys = internal::file_calls;

#ifdef _WIN32
using Offset = std::int64_t;
#else
using Offset = off_t;
#endif

constexpr std::size_t blockBytes = std::size_t{1} << 20;
const char* const notAsWritten = "the file does not read back as written";
const char* const incomplete = "the file was written incompletely";

}  // namespace

void AtomicFile::noteWritten(const void* data, std::size_t bytes) {
    crc_ = static_cast<std::uint32_t>(crc32_z(crc_, static_cast<const unsigned char*>(data), bytes));
    writtenThrough_ = true;
}

bool AtomicFile::readsBackAsWritten() {
    struct stat status {};
    if (sys::fstat(descriptor_, &status) != 0) return refuse(errno);
    const auto size = static_cast<std::uint64_t>(status.st_size);
    if (size != written_) return refuse(0, size < written_ ? incomplete : notAsWritten);
    const auto length = static_cast<std::size_t>(std::min<std::uint64_t>(std::max<std::uint64_t>(written_, 1), blockBytes));
    std::unique_ptr<unsigned char[]> block(new (std::nothrow) unsigned char[length]);
    if (!block) return refuse(ENOMEM);
    std::uint32_t crc = 0;
    for (std::uint64_t at = 0; at < written_;) {
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(written_ - at, length));
        const auto got = sys::pread(descriptor_, block.get(), want, static_cast<Offset>(at));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return refuse(errno);
        if (got == 0) return refuse(0, incomplete);
        crc = static_cast<std::uint32_t>(crc32_z(crc, block.get(), static_cast<std::size_t>(got)));
        at += static_cast<std::uint64_t>(got);
    }
    return crc == crc_ || refuse(0, notAsWritten);
}

}  // namespace standalone
