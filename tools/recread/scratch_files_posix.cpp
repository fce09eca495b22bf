#include "scratch_files.h"

#include <dirent.h>
#include <pthread.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "standalone/standalone_host.h"

std::string temporaryFolder() {
    // An empty TMPDIR counts as unset.
    const char* configured = std::getenv("TMPDIR");
    return configured != nullptr && *configured != '\0' ? configured : "/tmp";
}

namespace {

constexpr char privatePrefix[] = "recread-";
// The name the MAT-file of -o - is saved under in the folder (standard_output_mat.cpp).
constexpr char savedName[] = "data.mat";
// The private folder's descriptor, which holds a shared flock on it while
// recread runs: a folder no one holds so has lost its run.
int privateFolderLock = -1;

bool isPrivateFolderName(const char* name) {
    const std::size_t prefix = sizeof privatePrefix - 1;
    if (std::strncmp(name, privatePrefix, prefix) != 0 || std::strlen(name) != prefix + 6) return false;
    for (const char* c = name + prefix; *c != '\0'; ++c) {
        if (!std::isalnum(static_cast<unsigned char>(*c))) return false;
    }
    return true;
}

// Removes the private folders in temporary that recread runs of this user
// killed outright left (no run holds their lock): their temporary files
// (as the writer sweeps them), a saved file not yet copied, the folder.
void sweepPrivateFolders(const std::string& temporary) {
    DIR* directory = opendir(temporary.c_str());
    if (directory == nullptr) return;
    const int at = dirfd(directory);
    while (dirent* entry = readdir(directory)) {
        if (!isPrivateFolderName(entry->d_name)) continue;
        struct stat status {};
        if (fstatat(at, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(status.st_mode) ||
            status.st_uid != geteuid()) {
            continue;
        }
        const int folder = openat(at, entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (folder < 0) continue;
        if (flock(folder, LOCK_EX | LOCK_NB) == 0) {
            const std::string path = temporary + "/" + entry->d_name;
            standalone::removeAbandonedTemporaries(path + "/");
            unlinkat(folder, savedName, 0);
            unlinkat(at, entry->d_name, AT_REMOVEDIR);
        }
        close(folder);
    }
    closedir(directory);
}

}  // namespace

namespace {

// The signals that end recread and remove its working folder (removeFolderOnSignal), held back while the
// folder is made and until that removal is in place, so that none ends recread in between and leaves the
// folder behind; one that came meanwhile is delivered once they are let through again.
class EndingSignalsHeld {
public:
    EndingSignalsHeld() {
        sigset_t ending;
        sigemptyset(&ending);
        for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGXFSZ, SIGALRM, SIGUSR1, SIGUSR2})
            sigaddset(&ending, signal);
        pthread_sigmask(SIG_BLOCK, &ending, &previous_);
    }
    ~EndingSignalsHeld() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
    EndingSignalsHeld(const EndingSignalsHeld&) = delete;
    EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;

private:
    sigset_t previous_{};
};

}  // namespace

std::string makePrivateFolder(std::string& folder) {
    const std::string temporary = temporaryFolder();
    sweepPrivateFolders(temporary);
    const EndingSignalsHeld signalsHeld;
    const std::string folderTemplate = temporary + "/" + privatePrefix + "XXXXXX";
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::vector<char> made(folderTemplate.begin(), folderTemplate.end());
        made.push_back('\0');
        if (mkdtemp(made.data()) == nullptr) {
            return "cannot create a temporary folder in " + temporary + ": " + std::strerror(errno);
        }
        folder = made.data();
        // Held while recread runs; a sweep of another run between the folder's
        // making and this lock may have removed it: then another.
        const int lock = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        struct stat held {};
        struct stat named {};
        if (lock >= 0 && flock(lock, LOCK_SH | LOCK_NB) == 0 && fstat(lock, &held) == 0 && held.st_nlink > 0 &&
            stat(folder.c_str(), &named) == 0 && named.st_ino == held.st_ino && named.st_dev == held.st_dev) {
            if (privateFolderLock >= 0) close(privateFolderLock);
            privateFolderLock = lock;
            // Ended by a signal, recread removes it (an empty one too).
            standalone::removeFolderOnSignal(folder, savedName);
            return "";
        }
        if (lock >= 0) close(lock);
    }
    return "cannot create a temporary folder in " + temporary + ": " + std::strerror(EEXIST);
}

// A file without a name in folder (O_TMPFILE), or one whose name is removed at once.
int openWorkingFile(const std::string& folder) {
    int descriptor = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (descriptor >= 0) return descriptor;
    // Reached when O_TMPFILE fails for whatever reason; if this way fails too, the caller sees the
    // errno of mkostemp.
    std::string name = folder + "/.recread-columns-XXXXXX";
    descriptor = mkostemp(name.data(), O_CLOEXEC);
    if (descriptor >= 0) unlink(name.c_str());
    return descriptor;
}

int reserveWorkingBytes(int descriptor, std::uint64_t bytes) {
    return posix_fallocate(descriptor, 0, static_cast<off_t>(bytes));
}

bool transferAt(int descriptor, char* bytes, std::size_t size, std::uint64_t position, bool write) {
    auto offset = static_cast<off_t>(position);
    while (size > 0) {
        // One call may move fewer bytes than asked, so the loop goes on from where it stopped. The
        // descriptor's own file position is neither used nor moved.
        const ssize_t done = write ? pwrite(descriptor, bytes, size, offset) : pread(descriptor, bytes, size, offset);
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) {
            if (done == 0) errno = write ? EIO : ENODATA;
            return false;
        }
        bytes += done;
        size -= static_cast<std::size_t>(done);
        offset += done;
    }
    return true;
}

int openSavedFile(const std::string& path, const std::string& folder, bool wanted) {
    int descriptor = wanted ? open(path.c_str(), O_RDONLY | O_CLOEXEC) : -1;
    const int error = errno;
    unlink(path.c_str());
    rmdir(folder.c_str());
    standalone::forgetFolder(folder);
    errno = error;
    return descriptor;
}

void closeSavedFile(int descriptor, const std::string&) {
    if (descriptor >= 0) close(descriptor);
}
