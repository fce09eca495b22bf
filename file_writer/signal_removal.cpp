#include "file_writer/signal_removal.h"

#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "file_writer/temporary_files.h"
#include "file_writer/temporary_names.h"
#include "file_writer/temporary_files_api.h"

using namespace standalone::internal::temporaries;

namespace {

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

// The unnamed files this process writes (no name to remove on a signal),
// for liveTemporaryOf; under slotsMutex.
struct UnnamedFile {
    pid_t owner;
    int descriptor;
    std::string target;
};
std::vector<UnnamedFile> unnamedFiles;

}  // namespace

namespace standalone::internal::temporaries {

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

void forgetUnnamed(int descriptor) {
    std::lock_guard<std::mutex> guard(slotsMutex);
    for (std::size_t i = 0; i < unnamedFiles.size(); ++i) {
        if (unnamedFiles[i].owner != getpid() || unnamedFiles[i].descriptor != descriptor) continue;
        unnamedFiles.erase(unnamedFiles.begin() + static_cast<std::ptrdiff_t>(i));
        return;
    }
}

bool trackUnnamed(int descriptor, const std::string& target) {
    try {
        std::lock_guard<std::mutex> guard(slotsMutex);
        unnamedFiles.push_back({getpid(), descriptor, target});
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

}  // namespace standalone::internal::temporaries

namespace standalone {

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
