/*
 * Makes temporary folders and files with Win32 calls and hands them out as C descriptors, with
 * Windows errors turned into errno values. Names are built from the process id and a counter.
 * Files are opened so that the system deletes them on closing, which means that a folder holding
 * such a file can only be removed after the descriptor is closed.
 */
#include "scratch_files.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "runtime/platform_windows.h"

namespace {

// Shared by all names of the process; atomic, so that threads asking at the same time get
// different numbers.
std::atomic<unsigned> serial{0};

// A name no other file of this process has had.
std::string freshName(const std::string& folder, const char* stem) {
    // The longest stem here, ".recread-columns", gives at most 16 + 1 + 8 + 1 + 8 = 34 characters,
    // so nothing is cut off.
    char name[64];
    std::snprintf(name, sizeof name, "%s-%lx-%x", stem, GetCurrentProcessId(), serial.fetch_add(1));
    return folder + "\\" + name;
}

// Takes over the handle: closing the descriptor closes it too, and when no descriptor can be had
// it is closed here.
int descriptorOf(HANDLE handle, int flags) {
    if (handle == INVALID_HANDLE_VALUE) {
        errno = errnoFromWindowsError(GetLastError());
        return -1;
    }
    const int descriptor = _open_osfhandle(reinterpret_cast<std::intptr_t>(handle), flags | _O_BINARY);
    if (descriptor < 0) CloseHandle(handle);
    return descriptor;
}

}  // namespace

std::string temporaryFolder() {
    char path[MAX_PATH + 1];
    const DWORD length = GetTempPathA(sizeof path, path);
    // A length above MAX_PATH is the size the buffer would have needed, so path holds no usable
    // name; the current folder serves instead.
    if (length == 0 || length > MAX_PATH) return ".";
    std::string folder(path, length);
    // "C:\Temp\" becomes "C:\Temp", but "C:\" keeps its backslash, because "C:" alone means the
    // current folder of that drive.
    while (folder.size() > 1 && (folder.back() == '\\' || folder.back() == '/') && folder[folder.size() - 2] != ':') {
        folder.pop_back();
    }
    return folder;
}

std::string makePrivateFolder(std::string& folder) {
    const std::string temporary = temporaryFolder();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string made = freshName(temporary, "recread");
        if (CreateDirectoryA(made.c_str(), nullptr)) {
            folder = made;
            return "";
        }
        // Only a name already taken, perhaps left by an earlier process with the same id, is worth
        // another try; the counter makes the next name differ.
        if (GetLastError() != ERROR_ALREADY_EXISTS) break;
    }
    return "cannot create a temporary folder in " + temporary + ": " +
           std::strerror(errnoFromWindowsError(GetLastError()));
}

int openWorkingFile(const std::string& folder) {
    // Removed by the system when its last handle closes, also when recread is killed.
    HANDLE handle = CreateFileA(freshName(folder, ".recread-columns").c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                CREATE_NEW, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    return descriptorOf(handle, _O_RDWR);
}

int reserveWorkingBytes(int descriptor, std::uint64_t bytes) {
    // The size set, so that a full disk shows now.
    return _chsize_s(descriptor, static_cast<__int64>(bytes)) == 0 ? 0 : errno;
}

bool transferAt(int descriptor, char* bytes, std::size_t size, std::uint64_t position, bool write) {
    HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));
    while (size > 0) {
        // ReadFile and WriteFile take a 32-bit length, so large transfers go in pieces of at most
        // 1 GiB.
        const DWORD piece = size < (std::size_t{1} << 30) ? static_cast<DWORD>(size) : DWORD{1} << 30;
        // The offset is given in two 32-bit halves: 5 GiB is 0x140000000, so OffsetHigh is 1 and
        // Offset 0x40000000. The handle was not opened for overlapped use, so the call still
        // returns only when it is done.
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(position & 0xFFFFFFFFu);
        at.OffsetHigh = static_cast<DWORD>(position >> 32);
        DWORD done = 0;
        const BOOL succeeded =
            write ? WriteFile(handle, bytes, piece, &done, &at) : ReadFile(handle, bytes, piece, &done, &at);
        if (!succeeded) {
            const DWORD failure = GetLastError();
            errno = failure == ERROR_HANDLE_EOF ? ENODATA : errnoFromWindowsError(failure);
            return false;
        }
        if (done == 0) {
            // A call that succeeds without moving a byte sets no error, so one is chosen here;
            // without this exit the loop would never end.
            errno = write ? EIO : ENODATA;
            return false;
        }
        bytes += done;
        size -= done;
        position += done;
    }
    return true;
}

int openSavedFile(const std::string& path, const std::string& folder, bool wanted) {
    if (!wanted) {
        DeleteFileA(path.c_str());
        RemoveDirectoryA(folder.c_str());
        return -1;
    }
    // Removed by the system once closed, however recread ends; the folder goes after it.
    HANDLE handle = CreateFileA(path.c_str(), GENERIC_READ | DELETE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    const int descriptor = descriptorOf(handle, _O_RDONLY);
    if (descriptor < 0) {
        // Nothing will be closed later that could delete the file, so it is removed now, and errno
        // is put back for the caller's message.
        const int error = errno;
        DeleteFileA(path.c_str());
        RemoveDirectoryA(folder.c_str());
        errno = error;
    }
    return descriptor;
}

void closeSavedFile(int descriptor, const std::string& folder) {
    if (descriptor >= 0) _close(descriptor);
    // Must follow _close, as the file leaves the folder only then. After a failed open the folder
    // has been tried already, and the result of this second try is ignored.
    RemoveDirectoryA(folder.c_str());
}
