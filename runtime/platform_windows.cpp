/*
 * Bridges C runtime descriptors and Win32: descriptor functions first fetch the system handle
 * behind the descriptor, then work on that handle. Reads and reopening report failure as -1 plus
 * an errno value translated by one shared table, while the identity functions return only true or
 * false. Host hooks are found by searching modules already loaded in the process.
 */
#include "platform_windows.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstdint>

namespace {

HANDLE handleOf(int descriptor) noexcept { return reinterpret_cast<HANDLE>(_get_osfhandle(descriptor)); }

std::uint64_t joined(DWORD high, DWORD low) noexcept { return (std::uint64_t{high} << 32) | low; }

// Fills identity only after the system call succeeds, so on false the caller's struct keeps what
// it held.
bool identify(HANDLE handle, WindowsFileIdentity& identity) noexcept {
    BY_HANDLE_FILE_INFORMATION information;
    if (handle == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(handle, &information)) return false;
    identity.volume = information.dwVolumeSerialNumber;
    identity.index = joined(information.nFileIndexHigh, information.nFileIndexLow);
    identity.size = static_cast<std::int64_t>(joined(information.nFileSizeHigh, information.nFileSizeLow));
    // File times count 100 ns ticks, 10,000,000 to the second. For example, 25,000,003 ticks
    // become 2 s and 500,000,300 ns; the largest remainder gives 999,999,900, which fits a 32-bit
    // long.
    const std::uint64_t ticks = joined(information.ftLastWriteTime.dwHighDateTime, information.ftLastWriteTime.dwLowDateTime);
    identity.writeSeconds = static_cast<std::int64_t>(ticks / 10000000);
    identity.writeNanoseconds = static_cast<long>(ticks % 10000000) * 100;
    return true;
}

}  // namespace

std::int64_t windowsReadAt(int descriptor, void* destination, std::size_t bytes, std::int64_t position,
                           int* error) noexcept {
    *error = 0;
    HANDLE handle = handleOf(descriptor);
    if (handle == INVALID_HANDLE_VALUE) {
        *error = EBADF;
        return -1;
    }
    // One call reads at most what a DWORD counts; callers ask again for the rest.
    const DWORD piece = bytes < (std::size_t{1} << 30) ? static_cast<DWORD>(bytes) : DWORD{1} << 30;
    // The offset travels with the call, split into two 32-bit halves: position 5 GiB (0x140000000)
    // gives Offset 0x40000000 and OffsetHigh 1.
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(position) & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(position) >> 32);
    DWORD got = 0;
    if (!ReadFile(handle, destination, piece, &got, &at)) {
        const DWORD failure = GetLastError();
        // With an explicit offset, a read starting at or past the end fails with this code instead
        // of succeeding with 0 bytes. It must be caught before the errno table, which would turn
        // it into EIO.
        if (failure == ERROR_HANDLE_EOF) return 0;
        *error = errnoFromWindowsError(failure);
        return -1;
    }
    // May be less than asked: a 3 GiB request returns at most 1 GiB, so a caller must advance both
    // destination and position by this count.
    return got;
}

int windowsReopenForReading(int descriptor, int* error) noexcept {
    *error = 0;
    HANDLE handle = handleOf(descriptor);
    if (handle == INVALID_HANDLE_VALUE) {
        *error = EBADF;
        return -1;
    }
    // Every sharing mode, so that the handles the caller holds, for writing too, stay usable.
    HANDLE own = ReOpenFile(handle, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, 0);
    if (own == INVALID_HANDLE_VALUE) {
        *error = errnoFromWindowsError(GetLastError());
        return -1;
    }
    // On success the new descriptor owns the handle, and closing the descriptor closes both.
    // Binary mode keeps the C runtime from translating line ends.
    const int reopened = _open_osfhandle(reinterpret_cast<std::intptr_t>(own), _O_RDONLY | _O_BINARY);
    if (reopened < 0) {
        *error = errno != 0 ? errno : EMFILE;
        // No descriptor took the handle over, so it is still owned here and would leak.
        CloseHandle(own);
        return -1;
    }
    return reopened;
}

bool windowsIdentifyDescriptor(int descriptor, WindowsFileIdentity& identity) noexcept {
    return identify(handleOf(descriptor), identity);
}

bool windowsIdentifyPath(const char* path, WindowsFileIdentity& identity) noexcept {
    // No access asked for: only the file's information is read, also of a file another program holds open.
    // FILE_FLAG_BACKUP_SEMANTICS lets a folder be opened as well.
    HANDLE handle = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    const bool identified = identify(handle, identity);
    CloseHandle(handle);
    return identified;
}

// Several system codes share one errno value, so the exact cause cannot be recovered from the
// result. Codes not listed become EIO.
int errnoFromWindowsError(unsigned long error) noexcept {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
        case ERROR_BAD_NETPATH:
        case ERROR_BAD_NET_NAME: return ENOENT;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION: return EACCES;
        case ERROR_INVALID_HANDLE: return EBADF;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY:
        case ERROR_COMMITMENT_LIMIT: return ENOMEM;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL: return ENOSPC;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS: return EEXIST;
        case ERROR_FILENAME_EXCED_RANGE: return ENAMETOOLONG;
        case ERROR_DIRECTORY: return ENOTDIR;
        case ERROR_INVALID_PARAMETER: return EINVAL;
        default: return EIO;
    }
}

HostHookAddress findHostHook(const char* name) noexcept {
    // The program first (a test program may answer in place of the host), then the host's libraries,
    // without loading any of them.
    static const wchar_t* const hostModules[] = {nullptr, L"libmx.dll", L"libmex.dll", L"libmat.dll"};
    // The first module that exports the name wins, so the order of the list decides between
    // duplicates.
    for (const wchar_t* module : hostModules) {
        HMODULE loaded = GetModuleHandleW(module);
        if (loaded == nullptr) continue;
        if (FARPROC address = GetProcAddress(loaded, name); address != nullptr) {
            return reinterpret_cast<HostHookAddress>(address);
        }
    }
    return nullptr;
}
