// The worker pool where processes are forked: each worker a child of this
// process, its report coming back through a pipe of its own, all of them
// watched with poll. A worker ends with the run that started it: however
// the run ends (SIGKILL too), the kernel sends each worker SIGTERM at its
// death, and a worker whose run has gone commits no output.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "file_writer/atomic_file.h"
#include "worker_messages.h"
#include "worker_pool.h"

struct WorkerPool::Workers {
    struct Worker {
        int id = -1;
        pid_t process = -1;
        int channel = -1;  // read end of the worker's report pipe
        WorkerMessages messages;
    };
    WorkerEntry entry = nullptr;
    std::vector<Worker> running;  // in order of starting
    // Only grows, so an id is not given out again after its worker has gone.
    int started = 0;
};

namespace {

// In a worker: its report pipe's write end, for its progress; -1 elsewhere,
// or once the parent no longer takes them.
std::atomic<int> progressChannel{-1};

// In the worker: the report, whole, into the pipe.
void deliver(int channel, const std::string& report) {
    const char* data = report.data();
    std::size_t left = report.size();
    while (left > 0) {
        // A write may take only part of the report, and it blocks while the pipe is full, until
        // the parent's wait reads some of it.
        ssize_t written = write(channel, data, left);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) break;
        data += written;
        left -= static_cast<std::size_t>(written);
    }
}

// In a worker: the process that started it, recorded before the fork.
pid_t run = -1;

// Whether the run is still there: a worker that outlived it has been
// adopted by another process.
bool runIsThere() { return getppid() == run; }

// Waits for the process to end, again after each interrupting signal, and returns the raw status
// that the WIF macros in wait take apart. Without it the ended child would stay a zombie.
int reap(pid_t process) {
    int status = 0;
    while (waitpid(process, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

}  // namespace

WorkerPool::WorkerPool(WorkerEntry entry) : workers_(std::make_unique<Workers>()) { workers_->entry = entry; }

WorkerPool::~WorkerPool() { stopAndReap(); }

int WorkerPool::start(const std::string& task, int& error) {
    // Closed on exec in any case; the siblings' read ends are closed in the
    // worker itself below, since a forked worker runs on without exec.
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
        error = errno;
        return -1;
    }
    const pid_t self = getpid();
    const pid_t process = fork();
    if (process < 0) {
        error = errno;
        close(ends[0]);
        close(ends[1]);
        return -1;
    }
    if (process == 0) {
        // The run's own handling of these is not the worker's.
        std::signal(SIGINT, SIG_DFL);
        std::signal(SIGTERM, SIG_DFL);
        std::signal(SIGHUP, SIG_DFL);
        // The signal at the run's death, asked for at once; a run that ended
        // before the request took hold is seen by the parent having changed.
        run = self;
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (!runIsThere()) _exit(1);
        standalone::setCommitCondition(runIsThere);
        close(ends[0]);
        for (const Workers::Worker& sibling : workers_->running) close(sibling.channel);
        progressChannel = ends[1];
        const std::string report = workers_->entry(task);
        progressChannel = -1;
        deliver(ends[1], reportMessage(report));
        _exit(0);
    }
    close(ends[1]);
    Workers::Worker worker;
    worker.id = workers_->started++;
    worker.process = process;
    worker.channel = ends[0];
    workers_->running.push_back(std::move(worker));
    return workers_->running.back().id;
}

std::vector<WorkerEnd> WorkerPool::wait(int timeoutMs) {
    std::vector<WorkerEnd> ended;
    std::vector<Workers::Worker>& running = workers_->running;
    if (running.empty()) return ended;
    std::vector<pollfd> watched;
    for (const Workers::Worker& worker : running) watched.push_back({worker.channel, POLLIN, 0});
    const int ready = poll(watched.data(), watched.size(), timeoutMs);
    if (ready <= 0) return ended;
    std::vector<Workers::Worker> stillRunning;
    for (std::size_t i = 0; i < watched.size(); ++i) {
        Workers::Worker& worker = running[i];
        if (watched[i].revents != 0) {
            char block[4096];
            const ssize_t got = read(worker.channel, block, sizeof block);
            if (got > 0) {
                worker.messages.take(block, static_cast<std::size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                close(worker.channel);
                const int status = reap(worker.process);
                WorkerEnd end;
                end.id = worker.id;
                end.report = std::move(worker.messages.report());
                end.clean = WIFEXITED(status) && WEXITSTATUS(status) == 0;
                if (WIFSIGNALED(status)) {
                    end.howEnded = std::string("the worker was killed by signal ") + std::to_string(WTERMSIG(status)) +
                                   " (" + strsignal(WTERMSIG(status)) + ")";
                } else {
                    end.howEnded = "the worker ended without a result";
                }
                ended.push_back(std::move(end));
                continue;
            }
        }
        stillRunning.push_back(std::move(worker));
    }
    running.swap(stillRunning);
    return ended;
}

std::size_t WorkerPool::running() const { return workers_->running.size(); }

double WorkerPool::progress(int id) const {
    for (const Workers::Worker& worker : workers_->running) {
        if (worker.id == id) return worker.messages.progress();
    }
    return 0.0;
}

void reportWorkerProgress(double share) {
    const int channel = progressChannel.load();
    if (channel < 0) return;
    // One message, shorter than PIPE_BUF: written whole or not at all. When
    // the pipe takes none the parent is gone or not reading: no more are sent
    // (the report's own delivery tells the parent the rest).
    const std::string message = progressMessage(share);
    ssize_t written;
    while ((written = write(channel, message.data(), message.size())) < 0 && errno == EINTR) {
    }
    if (written != static_cast<ssize_t>(message.size())) progressChannel = -1;
}

// The workers stay in the list, since wait still has to collect their reports and reap them.
void WorkerPool::stopAll() {
    for (const Workers::Worker& worker : workers_->running) kill(worker.process, SIGTERM);
}

std::vector<int> WorkerPool::stopAndReap() {
    std::vector<int> ids;
    // Reports collected so far are dropped with the list; only the ids go back to the caller.
    for (Workers::Worker& worker : workers_->running) {
        kill(worker.process, SIGTERM);
        reap(worker.process);
        close(worker.channel);
        ids.push_back(worker.id);
    }
    workers_->running.clear();
    return ids;
}

bool startMayWaitForSlot(int error) {
    return error == EAGAIN || error == EMFILE || error == ENFILE || error == ENOMEM;
}

int runAsWorker(int, char**, WorkerEntry) { return -1; }
