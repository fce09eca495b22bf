#include "scratch_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "standalone/standalone_host.h"

std::string temporaryFolder() {
    const char* configured = std::getenv("TMPDIR");
    return configured != nullptr && *configured != '\0' ? configured : "/tmp";
}

std::string makePrivateFolder(std::string& folder) {
    const std::string folderTemplate = temporaryFolder() + "/recread-XXXXXX";
    std::vector<char> made(folderTemplate.begin(), folderTemplate.end());
    made.push_back('\0');
    if (mkdtemp(made.data()) == nullptr) {
        return "cannot create a temporary folder in " + folderTemplate.substr(0, folderTemplate.size() - 15) + ": " +
               std::strerror(errno);
    }
    folder = made.data();
    // Gone with recread however a signal ends it, after the save's temporary files.
    standalone::removeFolderOnSignal(folder);
    return "";
}

// A file without a name in folder (O_TMPFILE), or one whose name is removed at once.
int openWorkingFile(const std::string& folder) {
    int descriptor = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (descriptor >= 0) return descriptor;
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
    standalone::forgetFolderOnSignal();
    errno = error;
    return descriptor;
}

void closeSavedFile(int descriptor, const std::string&) {
    if (descriptor >= 0) close(descriptor);
}
