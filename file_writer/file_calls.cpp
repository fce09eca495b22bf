// The save's system calls with their faults (file_calls.h). A fault is armed
// for one kind of call and fires once, on the chosen call of that kind;
// calls may come from any thread.
#include "file_writer/file_calls.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>

#include "runtime/platform_windows.h"
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include <atomic>
#include <cerrno>
#include <cstdio>

namespace {

using standalone::FileCall;

struct CallFault {
    std::atomic<int> successesLeft{-1};  // -1: not armed
    std::atomic<int> error{0};
    std::atomic<void (*)(int)> action{nullptr};
};
constexpr int callKinds = static_cast<int>(FileCall::linkat) + 1;
CallFault faults[callKinds];

// What is due for this call: 0 for nothing, else the errno to fail with
// (-1 when the fault is a damage to run first, stored in *action).
int due(FileCall call, void (**action)(int)) {
    CallFault& fault = faults[static_cast<int>(call)];
    int left = fault.successesLeft.load();
    for (;;) {
        if (left < 0) return 0;
        if (fault.successesLeft.compare_exchange_weak(left, left == 0 ? -1 : left - 1)) break;
    }
    if (left > 0) return 0;
    *action = fault.action.load();
    return *action != nullptr ? -1 : fault.error.load();
}

// Runs the fault due for call, if any: true when the call is to fail (errno set).
bool failNow(FileCall call, int descriptor) {
    void (*action)(int) = nullptr;
    int error = due(call, &action);
    if (error == 0) return false;
    if (error < 0) {
        action(descriptor);
        return false;
    }
    errno = error;
    return true;
}

void arm(FileCall call, int error, void (*action)(int), int successes) {
    CallFault& fault = faults[static_cast<int>(call)];
    fault.successesLeft.store(-1);
    fault.error.store(error);
    fault.action.store(action);
    fault.successesLeft.store(successes < 0 ? 0 : successes);
}

}  // namespace

namespace standalone {

void failFileCall(FileCall call, int error, int successes) { arm(call, error != 0 ? error : EIO, nullptr, successes); }

void beforeFileCall(FileCall call, void (*damage)(int descriptor), int successes) {
    if (damage != nullptr) arm(call, 0, damage, successes);
}

namespace internal::file_calls {

#ifdef _WIN32
int fstat(int descriptor, struct stat* status) {
    return failNow(FileCall::fstat, descriptor) ? -1 : ::fstat(descriptor, status);
}

std::int64_t pread(int descriptor, void* buffer, std::size_t bytes, std::int64_t offset) {
    if (failNow(FileCall::pread, descriptor)) return -1;
    int error = 0;
    const std::int64_t got = windowsReadAt(descriptor, buffer, bytes, offset, &error);
    if (got < 0) errno = error;
    return got;
}

int fsync(int descriptor) {
    if (failNow(FileCall::fsync, descriptor)) return -1;
    if (FlushFileBuffers(reinterpret_cast<HANDLE>(_get_osfhandle(descriptor)))) return 0;
    errno = errnoFromWindowsError(GetLastError());
    return -1;
}

int close(int descriptor) {
    if (failNow(FileCall::close, descriptor)) {
        // As the system does: the descriptor is gone even when its close fails.
        int error = errno;
        ::_close(descriptor);
        errno = error;
        return -1;
    }
    return ::_close(descriptor);
}

int rename(const char* from, const char* to) {
    if (failNow(FileCall::rename, -1)) return -1;
    // Write-through: the call returns once the replacement is on disk.
    if (MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return 0;
    errno = errnoFromWindowsError(GetLastError());
    return -1;
}
#else
int getrlimit(int resource, struct rlimit* limit) {
    if (failNow(FileCall::getrlimit, -1)) return -1;
    return ::getrlimit(static_cast<__rlimit_resource_t>(resource), limit);
}

int fstatvfs(int descriptor, struct statvfs* status) {
    return failNow(FileCall::fstatvfs, descriptor) ? -1 : ::fstatvfs(descriptor, status);
}

int fallocate(int descriptor, int mode, off_t offset, off_t length) {
    return failNow(FileCall::fallocate, descriptor) ? -1 : ::fallocate(descriptor, mode, offset, length);
}

int fstat(int descriptor, struct stat* status) {
    return failNow(FileCall::fstat, descriptor) ? -1 : ::fstat(descriptor, status);
}

ssize_t pread(int descriptor, void* buffer, std::size_t bytes, off_t offset) {
    return failNow(FileCall::pread, descriptor) ? -1 : ::pread(descriptor, buffer, bytes, offset);
}

ssize_t pwrite(int descriptor, const void* buffer, std::size_t bytes, off_t offset) {
    return failNow(FileCall::pwrite, descriptor) ? -1 : ::pwrite(descriptor, buffer, bytes, offset);
}

ssize_t write(int descriptor, const void* buffer, std::size_t bytes) {
    return failNow(FileCall::write, descriptor) ? -1 : ::write(descriptor, buffer, bytes);
}

int ftruncate(int descriptor, off_t length) {
    return failNow(FileCall::ftruncate, descriptor) ? -1 : ::ftruncate(descriptor, length);
}

int sync_file_range(int descriptor, off_t offset, off_t bytes, unsigned flags) {
    return failNow(FileCall::sync_file_range, descriptor) ? -1 : ::sync_file_range(descriptor, offset, bytes, flags);
}

int fsync(int descriptor) { return failNow(FileCall::fsync, descriptor) ? -1 : ::fsync(descriptor); }

int close(int descriptor) {
    if (failNow(FileCall::close, descriptor)) {
        // As the system does: the descriptor is gone even when its close fails.
        int error = errno;
        ::close(descriptor);
        errno = error;
        return -1;
    }
    return ::close(descriptor);
}

int rename(const char* from, const char* to) { return failNow(FileCall::rename, -1) ? -1 : std::rename(from, to); }

int open(const char* path, int flags) { return failNow(FileCall::open, -1) ? -1 : ::open(path, flags); }

int openTmpfile(const char* folder, int flags, mode_t mode) {
    return failNow(FileCall::open_tmpfile, -1) ? -1 : ::open(folder, flags | O_TMPFILE, mode);
}

int linkat(int fromFolder, const char* from, int toFolder, const char* to, int flags) {
    return failNow(FileCall::linkat, -1) ? -1 : ::linkat(fromFolder, from, toFolder, to, flags);
}
#endif

void clearFileCallFaults() {
    for (CallFault& fault : faults) fault.successesLeft.store(-1);
}

}  // namespace internal::file_calls
}  // namespace standalone
