// Temporary files of saves: made beside their targets, locked by their
// writers, removed on the signals that end a process, and swept up after a
// process that was killed outright.
//
// The lock is an open file description lock (F_OFD_SETLK) on the whole file:
// it belongs to the writer's descriptor, is not lost when the process opens
// and closes the file by other descriptors (HDF5 and matio do), and goes
// when the process ends in any way. A sweep takes a read lock on each
// temporary file it finds; where it gets one, no writer is alive. Where the
// file system has O_TMPFILE, the file is locked before it gets its name, so
// that no sweep can ever see a living writer's file unlocked.
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "standalone_host.h"

namespace {

constexpr char suffix[] = ".tmp-";
constexpr std::size_t randomLetters = 6;
constexpr std::size_t suffixLength = sizeof suffix - 1 + randomLetters;

std::string folderOf(const std::string& path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Whether name (no folder) is a temporary file's: ".", a name, ".tmp-", six letters or digits.
bool isTemporaryName(const char* name) {
    const std::size_t length = std::strlen(name);
    if (name[0] != '.' || length < 2 + suffixLength) return false;
    const char* tail = name + length - suffixLength;
    if (std::memcmp(tail, suffix, sizeof suffix - 1) != 0) return false;
    for (const char* c = tail + sizeof suffix - 1; *c != '\0'; ++c) {
        const bool alphanumeric = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9');
        if (!alphanumeric) return false;
    }
    return true;
}

// Takes a lock of type on the whole file for descriptor's open file description.
bool lockWhole(int descriptor, short type) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    return fcntl(descriptor, F_OFD_SETLK, &lock) == 0;
}

// ---- Removal on the signals that end a process ----
//
// The names live in fixed slots, so that the handler touches no allocator;
// each slot also keeps the process that registered it, so that a forked
// child removes only its own files.

constexpr int slotCount = 64;
struct Slot {
    std::atomic<bool> used{false};
    std::atomic<pid_t> owner{0};
    char path[PATH_MAX];
};
Slot slots[slotCount];
std::mutex slotsMutex;
// The signals whose default action ends the process without a core or with one.
constexpr int endingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGXFSZ, SIGALRM, SIGUSR1, SIGUSR2};
pid_t handlersInstalledBy = 0;

void onEndingSignal(int signal) {
    const int saved = errno;
    const pid_t self = getpid();
    for (Slot& slot : slots) {
        if (slot.used.load() && slot.owner.load() == self) unlink(slot.path);
    }
    // Ended by the signal itself, as without this handler: it is delivered
    // again once the handler returns (it is blocked until then).
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signal, &fallback, nullptr);
    raise(signal);
    errno = saved;
}

// Installs the handler for each ending signal whose action is still the default.
void installHandlers() {
    if (handlersInstalledBy == getpid()) return;
    handlersInstalledBy = getpid();
    struct sigaction mine {};
    mine.sa_handler = onEndingSignal;
    sigemptyset(&mine.sa_mask);
    for (int signal : endingSignals) sigaddset(&mine.sa_mask, signal);
    mine.sa_flags = SA_RESTART;
    for (int signal : endingSignals) {
        struct sigaction current {};
        if (sigaction(signal, nullptr, &current) != 0) continue;
        if ((current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == SIG_DFL) sigaction(signal, &mine, nullptr);
    }
}

void registerName(const std::string& name) {
    if (name.size() >= PATH_MAX) return;
    std::lock_guard<std::mutex> lock(slotsMutex);
    installHandlers();
    for (Slot& slot : slots) {
        if (slot.used.load() && slot.owner.load() == getpid()) continue;
        slot.used.store(false);
        std::memcpy(slot.path, name.c_str(), name.size() + 1);
        slot.owner.store(getpid());
        slot.used.store(true);
        return;
    }
}

void unregisterName(const std::string& name) {
    std::lock_guard<std::mutex> lock(slotsMutex);
    for (Slot& slot : slots) {
        if (slot.used.load() && slot.owner.load() == getpid() && name == slot.path) {
            slot.used.store(false);
            return;
        }
    }
}

// ---- Making the file ----

// Six letters and digits, different at every call.
void fillRandomLetters(char* at) {
    static std::atomic<std::uint64_t> counter{0};
    timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    std::uint64_t x = static_cast<std::uint64_t>(now.tv_nsec) ^ (static_cast<std::uint64_t>(now.tv_sec) << 30) ^
                      (static_cast<std::uint64_t>(getpid()) << 40) ^ (counter.fetch_add(1) * 0x9E3779B97F4A7C15ull);
    // splitmix64's finaliser spreads every bit of the seed.
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    x ^= x >> 31;
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (std::size_t i = 0; i < randomLetters; ++i) {
        at[i] = letters[x % 62];
        x /= 62;
    }
}

// An unnamed file in folder, locked, then linked under a fresh name from
// pattern; -1 when the file system cannot (the caller then uses mkostemp).
int createLockedThenNamed(const std::string& folder, std::string& name) {
    int descriptor = open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (descriptor < 0) return -1;
    if (!lockWhole(descriptor, F_WRLCK)) {
        close(descriptor);
        return -1;
    }
    const std::string self = "/proc/self/fd/" + std::to_string(descriptor);
    for (int attempt = 0; attempt < 100; ++attempt) {
        fillRandomLetters(name.data() + name.size() - randomLetters);
        if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return descriptor;
        if (errno != EEXIST) break;
    }
    close(descriptor);
    return -1;
}

}  // namespace

namespace standalone {

std::size_t removeAbandonedTemporaries(const std::string& folder) {
    DIR* directory = opendir(folder.empty() ? "." : folder.c_str());
    if (directory == nullptr) return 0;
    const int folderDescriptor = dirfd(directory);
    std::size_t removed = 0;
    while (dirent* entry = readdir(directory)) {
        if (!isTemporaryName(entry->d_name)) continue;
        int descriptor = openat(folderDescriptor, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (descriptor < 0) continue;
        struct stat opened {};
        struct stat named {};
        // Only a regular file no writer holds, and still the one of that name.
        if (fstat(descriptor, &opened) == 0 && S_ISREG(opened.st_mode) && lockWhole(descriptor, F_RDLCK) &&
            fstatat(folderDescriptor, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            named.st_dev == opened.st_dev && named.st_ino == opened.st_ino &&
            unlinkat(folderDescriptor, entry->d_name, 0) == 0) {
            ++removed;
        }
        close(descriptor);
    }
    closedir(directory);
    return removed;
}

int createTemporaryFile(const std::string& target, std::string& name) {
    const std::string folder = folderOf(target);
    std::string base = target.substr(folder.size());
    constexpr std::size_t maxBase = NAME_MAX - 1 - suffixLength;
    if (base.size() > maxBase) base.resize(maxBase);
    removeAbandonedTemporaries(folder);
    name = folder + "." + base + suffix + std::string(randomLetters, 'X');
    int descriptor = createLockedThenNamed(folder, name);
    if (descriptor < 0) {
        name.replace(name.size() - randomLetters, randomLetters, std::string(randomLetters, 'X'));
        descriptor = mkostemp(name.data(), O_CLOEXEC);
        if (descriptor < 0) return -1;
        // Without a lock (a file system that has none) a sweep cannot take one either.
        lockWhole(descriptor, F_WRLCK);
    }
    registerName(name);
    return descriptor;
}

void forgetTemporaryFile(const std::string& name) { unregisterName(name); }

void removeTemporaryFiles() {
    std::lock_guard<std::mutex> lock(slotsMutex);
    for (Slot& slot : slots) {
        if (!slot.used.load() || slot.owner.load() != getpid()) continue;
        unlink(slot.path);
        slot.used.store(false);
    }
}

void removeTemporaryFile(const std::string& name) {
    unlink(name.c_str());
    unregisterName(name);
}

}  // namespace standalone
