/*
 * Names each temporary file after the process that writes it, so that a later sweep can tell from
 * the name alone whether that writer still runs. The files this process has noted are kept in one
 * set under a mutex: a name comes from temporaryNameFor, enters the set through noteTemporaryFile
 * and leaves it through dropTemporaryFile, and removeTemporaryFiles deletes what is left. The
 * sweep does not consult the set; it reads the process id back out of each name and asks Windows
 * about it.
 */
#include "file_writer/temporary_files_windows.h"

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>

#include "file_writer/temporary_files_api.h"

namespace {

std::mutex namesMutex;
std::set<std::string>& liveNames() {
    static std::set<std::string> names;
    return names;
}

// The writer's process id in a temporary file's name (.NAME.tmp-PID-N), or 0 when it is none.
DWORD writerOf(const std::string& name) {
    // The last ".tmp-" counts, so a target with ".tmp-" in its own name still parses:
    // .a.mat.tmp-1f4c-2 gives 0x1f4c, process 8012.
    const std::size_t mark = name.rfind(".tmp-");
    if (name.empty() || name[0] != '.' || mark == std::string::npos) return 0;
    char* end = nullptr;
    const unsigned long process = std::strtoul(name.c_str() + mark + 5, &end, 16);
    if (end == name.c_str() + mark + 5 || *end != '-') return 0;
    char* last = nullptr;
    std::strtoul(end + 1, &last, 16);
    // The serial must be present and end the name; .a.mat.tmp-1f4c-2.bak gives 0, which keeps the
    // sweep off it.
    return last != end + 1 && *last == '\0' ? static_cast<DWORD>(process) : 0;
}

bool running(DWORD process) {
    if (process == GetCurrentProcessId()) return true;
    HANDLE handle = OpenProcess(SYNCHRONIZE, FALSE, process);
    if (handle == nullptr) return GetLastError() == ERROR_ACCESS_DENIED;  // another user's process is running
    // A process handle is signalled once its process has ended, so a wait of zero that times out
    // means it still runs.
    const bool alive = WaitForSingleObject(handle, 0) == WAIT_TIMEOUT;
    CloseHandle(handle);
    return alive;
}

}  // namespace

namespace standalone::internal {

std::string temporaryNameFor(const std::string& folder, const std::string& base) {
    static std::atomic<unsigned> serial{0};
    char suffix[40];
    std::snprintf(suffix, sizeof suffix, ".tmp-%lx-%x", static_cast<unsigned long>(GetCurrentProcessId()),
                  serial.fetch_add(1));
    return folder + "." + base + suffix;
}

void noteTemporaryFile(const std::string& name) {
    std::lock_guard<std::mutex> lock(namesMutex);
    liveNames().insert(name);
}

void dropTemporaryFile(const std::string& name) {
    std::lock_guard<std::mutex> lock(namesMutex);
    liveNames().erase(name);
}

bool liveTemporaryFileOf(const std::string& prefix, std::string& name) {
    std::lock_guard<std::mutex> lock(namesMutex);
    for (const std::string& live : liveNames()) {
        if (live.compare(0, prefix.size(), prefix) == 0) {
            name = live;
            return true;
        }
    }
    return false;
}

}  // namespace standalone::internal

namespace standalone {

void removeTemporaryFiles() {
    std::lock_guard<std::mutex> lock(namesMutex);
    for (const std::string& name : liveNames()) DeleteFileA(name.c_str());
    liveNames().clear();
}

// Workers are new processes here, which inherit nothing: the sweep alone.
void sweepOnceForWorkers(const std::string& folder) { removeAbandonedTemporaries(folder); }

std::size_t removeAbandonedTemporaries(const std::string& folder) {
    std::string prefix = folder;
    // A bare "C:" gets no backslash, since "C:\" would be the drive's root and not its current
    // folder.
    if (!prefix.empty() && prefix.back() != '\\' && prefix.back() != '/' && prefix.back() != ':') prefix += '\\';
    WIN32_FIND_DATAA entry;
    HANDLE search = FindFirstFileA((prefix + ".*.tmp-*").c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) return 0;
    std::size_t removed = 0;
    do {
        // In a do-while loop, continue still evaluates the condition, so the search moves on to
        // the next entry.
        if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) continue;
        const DWORD writer = writerOf(entry.cFileName);
        if (writer != 0 && !running(writer) && DeleteFileA((prefix + entry.cFileName).c_str())) ++removed;
    } while (FindNextFileA(search, &entry));
    FindClose(search);
    return removed;
}

}  // namespace standalone
