// The worker pool on Windows, which has no fork: each worker a new process
// of this program (CreateProcess), marked by its first argument, its task
// arriving on its standard input and its report going back through a pipe
// of its own; the pool waits on the processes (WaitForMultipleObjects) and
// drains the report pipes as they fill. The workers are in a job object of
// the pool's that kills them when it closes: however this process ends
// (terminated too), its workers end with it.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

#include "runtime/platform_windows.h"
#include "worker_messages.h"
#include "worker_pool.h"

namespace {

// The first argument of a worker's command line: no command of recread starts so.
constexpr const char workerMark[] = "--recread-worker";
// Pipes this large take a task or a report whole, so neither side waits on the other to read.
constexpr DWORD pipeBytes = 1 << 20;

}  // namespace

struct WorkerPool::Workers {
    struct Worker {
        int id = -1;
        HANDLE process = nullptr;
        HANDLE channel = nullptr;  // read end of the worker's report pipe
        WorkerMessages messages;
        bool stopped = false;
    };
    WorkerEntry entry = nullptr;
    std::vector<Worker> running;  // in order of starting
    int started = 0;
    // The workers' job, made at the first start; its last handle, this
    // process's, closes when the process ends, however it ends.
    HANDLE job = nullptr;
};

namespace {

int lastErrno() { return errnoFromWindowsError(GetLastError()); }

// Whatever the report pipe holds now, without waiting; false once the worker has closed it.
bool drain(HANDLE channel, WorkerMessages& messages) {
    for (;;) {
        DWORD available = 0;
        if (!PeekNamedPipe(channel, nullptr, 0, nullptr, &available, nullptr)) return false;
        if (available == 0) return true;
        char block[4096];
        DWORD got = 0;
        if (!ReadFile(channel, block, std::min<DWORD>(available, sizeof block), &got, nullptr)) return false;
        messages.take(block, got);
    }
}

// A copy of handle that a worker inherits; null when there is none to pass.
HANDLE inheritable(HANDLE handle) {
    HANDLE copy = nullptr;
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE ||
        !DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &copy, 0, TRUE, DUPLICATE_SAME_ACCESS)) {
        return nullptr;
    }
    return copy;
}

void closeAll(std::initializer_list<HANDLE> handles) {
    for (HANDLE handle : handles) {
        if (handle != nullptr && handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    }
}

// A worker that has ended (the pool's Worker), its report taken in whole.
template <class Worker>
WorkerEnd ended(Worker& worker) {
    WorkerEnd end;
    end.id = worker.id;
    // What is left in the pipe, up to the end the worker's exit made.
    for (;;) {
        char block[4096];
        DWORD got = 0;
        if (!ReadFile(worker.channel, block, sizeof block, &got, nullptr) || got == 0) break;
        worker.messages.take(block, got);
    }
    DWORD status = 1;
    GetExitCodeProcess(worker.process, &status);
    closeAll({worker.channel, worker.process});
    end.report = std::move(worker.messages.report());
    end.clean = status == 0 && !worker.stopped;
    if (worker.stopped) {
        end.howEnded = "the worker was stopped";
    } else if (status >= 0xC0000000u) {
        char text[64];
        std::snprintf(text, sizeof text, "the worker was ended by exception 0x%08lX", static_cast<unsigned long>(status));
        end.howEnded = text;
    } else {
        end.howEnded = "the worker ended without a result";
    }
    return end;
}

}  // namespace

WorkerPool::WorkerPool(WorkerEntry entry) : workers_(std::make_unique<Workers>()) { workers_->entry = entry; }

WorkerPool::~WorkerPool() {
    stopAndReap();
    if (workers_->job != nullptr) CloseHandle(workers_->job);
}

int WorkerPool::start(const std::string& task, int& error) {
    if (workers_->job == nullptr) {
        HANDLE job = CreateJobObjectW(nullptr, nullptr);
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        if (job == nullptr || !SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
            error = lastErrno();
            if (job != nullptr) CloseHandle(job);
            return -1;
        }
        workers_->job = job;
    }
    wchar_t program[32768];
    const DWORD length = GetModuleFileNameW(nullptr, program, sizeof program / sizeof program[0]);
    if (length == 0 || length >= sizeof program / sizeof program[0]) {
        error = length == 0 ? lastErrno() : ENAMETOOLONG;
        return -1;
    }
    HANDLE taskRead = nullptr;
    HANDLE taskWrite = nullptr;
    HANDLE reportRead = nullptr;
    HANDLE reportWrite = nullptr;
    if (!CreatePipe(&taskRead, &taskWrite, nullptr, std::max<DWORD>(pipeBytes, static_cast<DWORD>(task.size()) + 4096)) ||
        !CreatePipe(&reportRead, &reportWrite, nullptr, pipeBytes)) {
        error = lastErrno();
        closeAll({taskRead, taskWrite});
        return -1;
    }
    // The worker inherits exactly these: its task, its report channel, and standard output and error.
    HANDLE passed[] = {inheritable(taskRead), inheritable(reportWrite), inheritable(GetStdHandle(STD_OUTPUT_HANDLE)),
                       inheritable(GetStdHandle(STD_ERROR_HANDLE))};
    closeAll({taskRead, reportWrite});
    HANDLE list[4];
    DWORD listed = 0;
    for (HANDLE handle : passed) {
        if (handle != nullptr) list[listed++] = handle;
    }
    auto release = [&] { closeAll({passed[0], passed[1], passed[2], passed[3]}); };
    if (passed[0] == nullptr || passed[1] == nullptr) {
        error = lastErrno();
        release();
        closeAll({taskWrite, reportRead});
        return -1;
    }

    SIZE_T attributeBytes = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &attributeBytes);
    std::vector<char> attributeMemory(attributeBytes);
    auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributeMemory.data());
    const bool listMade = InitializeProcThreadAttributeList(attributes, 1, 0, &attributeBytes) &&
                          UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, list,
                                                    listed * sizeof(HANDLE), nullptr, nullptr);
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = passed[0];
    startup.StartupInfo.hStdOutput = passed[2];
    startup.StartupInfo.hStdError = passed[3];
    startup.lpAttributeList = listMade ? attributes : nullptr;
    std::wstring commandLine = L"\"" + std::wstring(program, length) + L"\" " +
                               std::wstring(workerMark, workerMark + sizeof workerMark - 1) + L" " +
                               std::to_wstring(reinterpret_cast<std::uintptr_t>(passed[1]));
    PROCESS_INFORMATION created{};
    // Started suspended, so that it runs only once it is in the job.
    BOOL started = listMade && CreateProcessW(program, commandLine.data(), nullptr, nullptr, TRUE,
                                              EXTENDED_STARTUPINFO_PRESENT | CREATE_SUSPENDED, nullptr, nullptr,
                                              &startup.StartupInfo, &created);
    if (!started) error = listMade ? lastErrno() : ENOMEM;
    if (started && (!AssignProcessToJobObject(workers_->job, created.hProcess) || ResumeThread(created.hThread) == DWORD(-1))) {
        error = lastErrno();
        TerminateProcess(created.hProcess, 1);
        WaitForSingleObject(created.hProcess, INFINITE);
        closeAll({created.hThread, created.hProcess});
        started = FALSE;
    }
    if (listMade) DeleteProcThreadAttributeList(attributes);
    release();
    if (!started) {
        closeAll({taskWrite, reportRead});
        return -1;
    }
    CloseHandle(created.hThread);
    // The task, whole, then its end.
    DWORD written = 0;
    WriteFile(taskWrite, task.data(), static_cast<DWORD>(task.size()), &written, nullptr);
    CloseHandle(taskWrite);

    Workers::Worker worker;
    worker.id = workers_->started++;
    worker.process = created.hProcess;
    worker.channel = reportRead;
    workers_->running.push_back(std::move(worker));
    return workers_->running.back().id;
}

std::vector<WorkerEnd> WorkerPool::wait(int timeoutMs) {
    std::vector<WorkerEnd> endings;
    std::vector<Workers::Worker>& running = workers_->running;
    if (running.empty()) return endings;
    // Short waits, the pipes drained between them, so that no worker waits on a full pipe
    // and an interruption is seen soon.
    const ULONGLONG until = GetTickCount64() + static_cast<ULONGLONG>(std::max(timeoutMs, 0));
    for (;;) {
        for (Workers::Worker& worker : running) drain(worker.channel, worker.messages);
        std::vector<HANDLE> processes;
        for (std::size_t i = 0; i < running.size() && i < MAXIMUM_WAIT_OBJECTS; ++i) processes.push_back(running[i].process);
        const ULONGLONG now = GetTickCount64();
        const DWORD step = now >= until ? 0 : static_cast<DWORD>(std::min<ULONGLONG>(until - now, 50));
        const DWORD woke = WaitForMultipleObjects(static_cast<DWORD>(processes.size()), processes.data(), FALSE, step);
        if (woke < WAIT_OBJECT_0 + processes.size()) break;
        if (GetTickCount64() >= until) return endings;
    }
    std::vector<Workers::Worker> stillRunning;
    for (Workers::Worker& worker : running) {
        if (WaitForSingleObject(worker.process, 0) == WAIT_OBJECT_0) {
            endings.push_back(ended(worker));
        } else {
            stillRunning.push_back(std::move(worker));
        }
    }
    running.swap(stillRunning);
    return endings;
}

std::size_t WorkerPool::running() const { return workers_->running.size(); }

double WorkerPool::progress(int id) const {
    for (const Workers::Worker& worker : workers_->running) {
        if (worker.id == id) return worker.messages.progress();
    }
    return 0.0;
}

namespace {

// In a worker: its report pipe's write end, for its progress; null elsewhere,
// or once the parent no longer takes them.
std::atomic<HANDLE> progressChannel{nullptr};

}  // namespace

void reportWorkerProgress(double share) {
    const HANDLE channel = progressChannel.load();
    if (channel == nullptr) return;
    // A message that cannot be sent: the parent is gone or not reading, and no more are sent.
    const std::string message = progressMessage(share);
    DWORD written = 0;
    if (!WriteFile(channel, message.data(), static_cast<DWORD>(message.size()), &written, nullptr) ||
        written != message.size()) {
        progressChannel = nullptr;
    }
}

void WorkerPool::stopAll() {
    for (Workers::Worker& worker : workers_->running) {
        worker.stopped = true;
        TerminateProcess(worker.process, 1);
    }
}

std::vector<int> WorkerPool::stopAndReap() {
    std::vector<int> ids;
    for (Workers::Worker& worker : workers_->running) {
        TerminateProcess(worker.process, 1);
        WaitForSingleObject(worker.process, INFINITE);
        closeAll({worker.channel, worker.process});
        ids.push_back(worker.id);
    }
    workers_->running.clear();
    return ids;
}

bool startMayWaitForSlot(int error) {
    return error == EAGAIN || error == EMFILE || error == ENFILE || error == ENOMEM;
}

int runAsWorker(int argc, char** argv, WorkerEntry entry) {
    if (argc != 3 || std::string(argv[1]) != workerMark) return -1;
    auto channel = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(std::strtoull(argv[2], nullptr, 10)));
    // The task: standard input to its end.
    _setmode(0, _O_BINARY);
    std::string task;
    char block[4096];
    for (;;) {
        const int got = _read(0, block, sizeof block);
        if (got <= 0) break;
        task.append(block, static_cast<std::size_t>(got));
    }
    progressChannel = channel;
    const std::string report = reportMessage(entry(task));
    progressChannel = nullptr;
    const char* data = report.data();
    std::size_t left = report.size();
    while (left > 0) {
        DWORD written = 0;
        const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(left, std::size_t{1} << 20));
        if (!WriteFile(channel, data, piece, &written, nullptr) || written == 0) return 1;
        data += written;
        left -= written;
    }
    CloseHandle(channel);
    return 0;
}
