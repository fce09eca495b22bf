/*
 * Builds and recognises the names of temporary files; the parts of a name and their lengths come
 * from the constants in the header, so making and matching stay in step. A target's base name is
 * first cut by nameInTemporary, and isTemporaryEntryOf repeats that cut before comparing, which
 * lets a long target still find its own files.
 */
#include "file_writer/temporary_names.h"

#include <limits.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>

#include "file_writer/folder_of.h"
#include "file_writer/temporary_files.h"

namespace standalone::internal::temporaries {

bool endsWith(const std::string& text, const char* end, std::size_t length) {
    return text.size() >= length && text.compare(text.size() - length, length, end) == 0;
}

bool isTemporaryName(const std::string& name) {
    // A dot, at least one byte of name and the 11 of the suffix: 13 bytes is the shortest name
    // accepted.
    if (name.size() < 2 + suffixLength || name[0] != '.') return false;
    const std::size_t tail = name.size() - suffixLength;
    if (name.compare(tail, sizeof suffix - 1, suffix) != 0) return false;
    for (std::size_t i = tail + sizeof suffix - 1; i < name.size(); ++i) {
        const char c = name[i];
        const bool alphanumeric = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!alphanumeric) return false;
    }
    return true;
}

std::string nameInTemporary(const std::string& base) {
    if (base.size() <= longestNameInTemporary) return base;
    // base[end] is the first byte dropped. If a two-byte character fills bytes 237 and 238, byte
    // 238 is a continuation byte, so end steps back to 237 and the whole character goes.
    std::size_t end = longestNameInTemporary;
    while (end > 0 && (static_cast<unsigned char>(base[end]) & 0xC0) == 0x80) --end;
    return base.substr(0, end);
}

std::string randomName() {
    static std::atomic<std::uint64_t> counter{0};
    timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    // The counter changes the seed between calls of one process that read the same clock value;
    // the process id does so between processes.
    std::uint64_t x = static_cast<std::uint64_t>(now.tv_nsec) ^ (static_cast<std::uint64_t>(now.tv_sec) << 30) ^
                      (static_cast<std::uint64_t>(getpid()) << 40) ^ (counter.fetch_add(1) * 0x9E3779B97F4A7C15ull);
    // splitmix64's finaliser spreads every bit of the seed.
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    x ^= x >> 31;
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string name(randomLetters, 'a');
    for (char& c : name) {
        // The letters are base-62 digits, lowest first: 63 would give "bbaaaa".
        c = letters[x % 62];
        x /= 62;
    }
    return name;
}

std::string descriptorPath(int descriptor) { return "/proc/self/fd/" + std::to_string(descriptor); }

}  // namespace standalone::internal::temporaries

namespace standalone::internal {

using namespace temporaries;

static_assert(1 + longestNameInTemporary + suffixLength + lockSuffixLength == NAME_MAX);

bool isTemporaryEntryOf(const std::string& target, const std::string& entry) {
    std::string prefix(1, '.');
    prefix += nameInTemporary(target.substr(folderOf(target).size()));
    prefix += suffix;
    const std::string file = endsWith(entry, lockSuffix, lockSuffixLength) ? entry.substr(0, entry.size() - lockSuffixLength) : entry;
    // The exact length keeps out another target whose name merely begins with this prefix.
    return file.size() == prefix.size() + randomLetters && file.compare(0, prefix.size(), prefix) == 0 && isTemporaryName(file);
}

}  // namespace standalone::internal
