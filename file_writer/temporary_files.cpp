// Temporary files of saves: made beside their targets, marked as their
// writer's while it lives, removed on the signals that end a process, and
// swept up after a process that was killed outright.
//
// Each temporary file .NAME.tmp-XXXXXX has a companion .NAME.tmp-XXXXXX.lock
// on which its writer holds an open file description lock (F_OFD_SETLK) for
// as long as the temporary file has its name; the lock goes when the process
// ends, in any way. The lock is on a file of its own, never on the one being
// written, because HDF5 locks the files it opens with flock, which network
// file systems turn into locks of the same kind that would collide with it.
// The lock file is made first and removed last, and gets its name only once
// locked (O_TMPFILE; without it, a lock file that a sweep locks first is
// given up to the sweep), so that a sweep can tell: a lock file it can lock
// has no living writer (both files go); a temporary file without its lock
// file has lost its writer too (it goes). A sweep that finds a living
// writer's lock is done again once the save is over: a writer killed
// outright holds its lock until the kernel has ended it, which for a large
// process takes a while.
//
// A process's working folders (removeFolderOnSignal) go on those signals
// too, after its files.
//
// Where the file system has O_TMPFILE, the file is written without a name,
// so that a writer killed at any moment leaves nothing (the kernel frees the
// file with its last descriptor), and gets its temporary name and lock file
// as above only once complete, just before the rename over its target.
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
#include <new>
#include <string>
#include <vector>

#include "file_writer/file_calls.h"
#include "file_writer/folder_of.h"
#include "standalone/standalone_host.h"
#include "file_writer/temporary_files.h"

using standalone::internal::folderOf;

namespace {

constexpr char suffix[] = ".tmp-";
constexpr std::size_t randomLetters = 6;
constexpr std::size_t suffixLength = sizeof suffix - 1 + randomLetters;
constexpr char lockSuffix[] = ".lock";
constexpr std::size_t lockSuffixLength = sizeof lockSuffix - 1;
// The name older versions gave a lock file while it was being locked,
// where the file system has no O_TMPFILE; one they left goes after a minute.
constexpr char stagingPrefix[] = ".recread-lock-";
constexpr time_t stagingSeconds = 60;
// Whether the last sweep of this thread found a living writer's lock.
thread_local bool sweptPastLiveWriter = false;

bool endsWith(const std::string& text, const char* end, std::size_t length) {
    return text.size() >= length && text.compare(text.size() - length, length, end) == 0;
}

// Whether name (no folder) is a temporary file's: ".", a name, ".tmp-", six letters or digits.
bool isTemporaryName(const std::string& name) {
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

// The name in a temporary file's name for the target named base: base, cut
// where the temporary file's lock file would not fit NAME_MAX, at the start
// of a UTF-8 character (never inside one).
std::string nameInTemporary(const std::string& base) {
    if (base.size() <= standalone::internal::longestNameInTemporary) return base;
    std::size_t end = standalone::internal::longestNameInTemporary;
    while (end > 0 && (static_cast<unsigned char>(base[end]) & 0xC0) == 0x80) --end;
    return base.substr(0, end);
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
    int lock = -1;  // the lock file's descriptor, which holds the lock
    char path[PATH_MAX];
};
Slot slots[slotCount];
// The target of each slot's temporary file (not for the signal handler).
std::string slotTargets[slotCount];
std::mutex slotsMutex;
// The signals whose default action ends the process.
constexpr int endingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGXFSZ, SIGALRM, SIGUSR1, SIGUSR2};
pid_t handlersInstalledBy = 0;

// Removes the temporary file at path and then its lock file; async-signal-safe.
void unlinkBoth(const char* path) {
    unlink(path);
    char lockPath[PATH_MAX + lockSuffixLength + 1];
    const std::size_t length = std::strlen(path);
    std::memcpy(lockPath, path, length);
    std::memcpy(lockPath + length, lockSuffix, lockSuffixLength + 1);
    unlink(lockPath);
}

// Working folders removed with the process's files (removeFolderOnSignal):
// the file named in each, then the folder itself once empty.
constexpr int folderSlotCount = 4;
struct FolderSlot {
    std::atomic<bool> used{false};
    std::atomic<pid_t> owner{0};
    char folder[PATH_MAX];
    char file[PATH_MAX];  // empty for none
};
FolderSlot folderSlots[folderSlotCount];

// Removes the folders this process registered; async-signal-safe.
void removeFolders(pid_t self) {
    for (FolderSlot& slot : folderSlots) {
        if (!slot.used.load() || slot.owner.load() != self) continue;
        if (slot.file[0] != '\0') unlink(slot.file);
        rmdir(slot.folder);
    }
}

void onEndingSignal(int signal) {
    const int saved = errno;
    const pid_t self = getpid();
    for (Slot& slot : slots) {
        if (slot.used.load() && slot.owner.load() == self) unlinkBoth(slot.path);
    }
    removeFolders(self);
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

// Keeps name, its target and its lock file's descriptor; false when every slot is taken.
bool registerName(const std::string& name, const std::string& target, int lock) {
    if (name.size() >= PATH_MAX) return false;
    std::lock_guard<std::mutex> guard(slotsMutex);
    installHandlers();
    for (int i = 0; i < slotCount; ++i) {
        Slot& slot = slots[i];
        if (slot.used.load() && slot.owner.load() == getpid()) continue;
        slot.used.store(false);
        std::memcpy(slot.path, name.c_str(), name.size() + 1);
        slotTargets[i] = target;
        slot.lock = lock;
        slot.owner.store(getpid());
        slot.used.store(true);
        return true;
    }
    return false;
}

// Forgets name: removes the temporary file too when removeFile, then its
// lock file, and releases the lock.
void release(const std::string& name, bool removeFile) {
    std::lock_guard<std::mutex> guard(slotsMutex);
    for (Slot& slot : slots) {
        if (!slot.used.load() || slot.owner.load() != getpid() || name != slot.path) continue;
        if (removeFile) unlink(slot.path);
        unlink((name + lockSuffix).c_str());
        close(slot.lock);
        slot.lock = -1;
        slot.used.store(false);
        return;
    }
}

// The unnamed files this process writes (no name to remove on a signal),
// for liveTemporaryOf; under slotsMutex.
struct UnnamedFile {
    pid_t owner;
    int descriptor;
    std::string target;
};
std::vector<UnnamedFile> unnamedFiles;

void forgetUnnamed(int descriptor) {
    std::lock_guard<std::mutex> guard(slotsMutex);
    for (std::size_t i = 0; i < unnamedFiles.size(); ++i) {
        if (unnamedFiles[i].owner != getpid() || unnamedFiles[i].descriptor != descriptor) continue;
        unnamedFiles.erase(unnamedFiles.begin() + static_cast<std::ptrdiff_t>(i));
        return;
    }
}

std::string descriptorPath(int descriptor) { return "/proc/self/fd/" + std::to_string(descriptor); }

// ---- Making the files ----

// Six letters and digits, different at every call.
std::string randomName() {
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
    std::string name(randomLetters, 'a');
    for (char& c : name) {
        c = letters[x % 62];
        x /= 62;
    }
    return name;
}

// The lock file lockName in folder, locked: its descriptor, or -1 with
// errno set (EEXIST: the name is taken). Made unnamed and locked before it
// is linked in where the file system allows; otherwise made under its name
// and locked at once, and given up to a sweep that locked it first (EEXIST:
// another name), so that no file but the lock file itself is ever made.
int createLockFile(const std::string& folder, const std::string& lockName) {
    int descriptor = standalone::internal::file_calls::openTmpfile(folder.empty() ? "." : folder.c_str(), O_RDWR | O_CLOEXEC, 0600);
    if (descriptor >= 0) {
        lockWhole(descriptor, F_WRLCK);
        const std::string self = "/proc/self/fd/" + std::to_string(descriptor);
        if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, lockName.c_str(), AT_SYMLINK_FOLLOW) == 0) return descriptor;
        const int error = errno;
        close(descriptor);
        if (error == EEXIST) {
            errno = EEXIST;
            return -1;
        }
    }
    descriptor = open(lockName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (descriptor < 0) return -1;
    if (!lockWhole(descriptor, F_WRLCK) && (errno == EAGAIN || errno == EACCES)) {
        // A sweep holds it, and removes it: this name is given up to it.
        close(descriptor);
        errno = EEXIST;
        return -1;
    }
    // A file system without locks: a sweep cannot lock the file either, and leaves it.
    return descriptor;
}

}  // namespace

namespace standalone {

std::size_t removeAbandonedTemporaries(const std::string& folder) {
    DIR* directory = opendir(folder.empty() ? "." : folder.c_str());
    if (directory == nullptr) return 0;
    const int at = dirfd(directory);
    std::size_t removed = 0;
    const time_t now = time(nullptr);
    sweptPastLiveWriter = false;
    while (dirent* entry = readdir(directory)) {
        const std::string name = entry->d_name;
        struct stat status {};
        if (name.rfind(stagingPrefix, 0) == 0) {
            if (fstatat(at, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(status.st_mode) &&
                now - status.st_mtime > stagingSeconds) {
                unlinkat(at, name.c_str(), 0);
            }
        } else if (endsWith(name, lockSuffix, lockSuffixLength) && isTemporaryName(name.substr(0, name.size() - lockSuffixLength))) {
            // A lock file no writer holds: its temporary file, then itself.
            int descriptor = openat(at, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
            if (descriptor < 0) continue;
            struct stat named {};
            if (fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) && lockWhole(descriptor, F_RDLCK) &&
                fstatat(at, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_ino == status.st_ino &&
                named.st_dev == status.st_dev) {
                const std::string temporary = name.substr(0, name.size() - lockSuffixLength);
                if (unlinkat(at, temporary.c_str(), 0) == 0) ++removed;
                unlinkat(at, name.c_str(), 0);
            } else {
                sweptPastLiveWriter = true;
            }
            close(descriptor);
        } else if (isTemporaryName(name)) {
            // A temporary file whose lock file is gone: its writer has ended.
            if (fstatat(at, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(status.st_mode)) continue;
            struct stat lock {};
            if (fstatat(at, (name + lockSuffix).c_str(), &lock, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT &&
                unlinkat(at, name.c_str(), 0) == 0) {
                ++removed;
            }
        }
    }
    closedir(directory);
    return removed;
}

int createTemporaryFile(const std::string& target, std::string& name) {
    const std::string folder = folderOf(target);
    const std::string base = nameInTemporary(target.substr(folder.size()));
    removeAbandonedTemporaries(folder);
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = folder + "." + base + suffix + randomName();
        const int lock = createLockFile(folder, name + lockSuffix);
        if (lock < 0) {
            if (errno == EEXIST) continue;
            return -1;
        }
        const int descriptor = open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (descriptor < 0) {
            const int error = errno;
            unlink((name + lockSuffix).c_str());
            close(lock);
            if (error == EEXIST) continue;
            errno = error;
            return -1;
        }
        if (!registerName(name, target, lock)) {
            // Without a slot nothing could remove the files on a signal: refused.
            close(descriptor);
            unlink(name.c_str());
            unlink((name + lockSuffix).c_str());
            close(lock);
            errno = EMFILE;
            return -1;
        }
        return descriptor;
    }
    errno = EEXIST;
    return -1;
}

void forgetTemporaryFile(const std::string& name) { release(name, false); }

void removeTemporaryFile(const std::string& name) { release(name, true); }

void removeTemporaryFiles() {
    std::lock_guard<std::mutex> guard(slotsMutex);
    for (Slot& slot : slots) {
        if (!slot.used.load() || slot.owner.load() != getpid()) continue;
        unlinkBoth(slot.path);
        close(slot.lock);
        slot.lock = -1;
        slot.used.store(false);
    }
    removeFolders(getpid());
}

bool removeFolderOnSignal(const std::string& folder, const std::string& file) {
    const std::string path = file.empty() ? std::string() : folder + "/" + file;
    if (folder.size() >= PATH_MAX || path.size() >= PATH_MAX) return false;
    std::lock_guard<std::mutex> guard(slotsMutex);
    installHandlers();
    for (FolderSlot& slot : folderSlots) {
        if (slot.used.load() && slot.owner.load() == getpid()) continue;
        slot.used.store(false);
        std::memcpy(slot.folder, folder.c_str(), folder.size() + 1);
        std::memcpy(slot.file, path.c_str(), path.size() + 1);
        slot.owner.store(getpid());
        slot.used.store(true);
        return true;
    }
    return false;
}

void forgetFolder(const std::string& folder) {
    std::lock_guard<std::mutex> guard(slotsMutex);
    for (FolderSlot& slot : folderSlots) {
        if (slot.used.load() && slot.owner.load() == getpid() && folder == slot.folder) slot.used.store(false);
    }
}

}  // namespace standalone

namespace standalone::internal {

int createUnnamedTemporaryFile(const std::string& target, std::string& path) {
    const std::string folder = folderOf(target);
    const int descriptor = file_calls::openTmpfile(folder.empty() ? "." : folder.c_str(), O_RDWR | O_CLOEXEC, 0600);
    if (descriptor < 0) return -1;
    // What killed writers left (createTemporaryFile sweeps where this file cannot be made).
    removeAbandonedTemporaries(folder);
    // Libraries that open files by name (matio, HDF5) reach it through
    // /proc, and so does the link that names it: without /proc, a named file.
    path = descriptorPath(descriptor);
    struct stat viaProc {};
    struct stat own {};
    if (stat(path.c_str(), &viaProc) != 0 || fstat(descriptor, &own) != 0 || viaProc.st_ino != own.st_ino ||
        viaProc.st_dev != own.st_dev) {
        close(descriptor);
        errno = ENOENT;
        return -1;
    }
    try {
        std::lock_guard<std::mutex> guard(slotsMutex);
        unnamedFiles.push_back({getpid(), descriptor, target});
    } catch (const std::bad_alloc&) {
        close(descriptor);
        errno = ENOMEM;
        return -1;
    }
    return descriptor;
}

bool nameUnnamedTemporaryFile(int descriptor, const std::string& target, std::string& name) {
    const std::string folder = folderOf(target);
    const std::string base = nameInTemporary(target.substr(folder.size()));
    const std::string self = descriptorPath(descriptor);
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = folder + "." + base + suffix + randomName();
        const int lock = createLockFile(folder, name + lockSuffix);
        if (lock < 0) {
            if (errno == EEXIST) continue;
            return false;
        }
        if (file_calls::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) != 0) {
            const int error = errno;
            unlink((name + lockSuffix).c_str());
            close(lock);
            if (error == EEXIST) continue;
            errno = error;
            return false;
        }
        if (!registerName(name, target, lock)) {
            unlink(name.c_str());
            unlink((name + lockSuffix).c_str());
            close(lock);
            errno = EMFILE;
            return false;
        }
        forgetUnnamed(descriptor);
        return true;
    }
    errno = EEXIST;
    return false;
}

void forgetUnnamedTemporaryFile(int descriptor) { forgetUnnamed(descriptor); }

bool lastSweepFoundLiveWriter() { return sweptPastLiveWriter; }

static_assert(1 + longestNameInTemporary + suffixLength + lockSuffixLength == NAME_MAX);

bool isTemporaryEntryOf(const std::string& target, const std::string& entry) {
    std::string prefix(1, '.');
    prefix += nameInTemporary(target.substr(folderOf(target).size()));
    prefix += suffix;
    const std::string file = endsWith(entry, lockSuffix, lockSuffixLength) ? entry.substr(0, entry.size() - lockSuffixLength) : entry;
    return file.size() == prefix.size() + randomLetters && file.compare(0, prefix.size(), prefix) == 0 && isTemporaryName(file);
}

bool liveTemporaryOf(const std::string& target, std::string& temporary, std::uint64_t& bytes) {
    std::lock_guard<std::mutex> guard(slotsMutex);
    struct stat status {};
    for (const UnnamedFile& file : unnamedFiles) {
        // Asked of the descriptor, which stays open while the file is listed here.
        if (file.owner != getpid() || file.target != target || fstat(file.descriptor, &status) != 0) continue;
        temporary = descriptorPath(file.descriptor);
        bytes = static_cast<std::uint64_t>(status.st_size);
        return true;
    }
    for (int i = 0; i < slotCount; ++i) {
        if (!slots[i].used.load() || slots[i].owner.load() != getpid() || slotTargets[i] != target) continue;
        if (stat(slots[i].path, &status) != 0) return false;
        temporary = slots[i].path;
        bytes = static_cast<std::uint64_t>(status.st_size);
        return true;
    }
    return false;
}

}  // namespace standalone::internal
