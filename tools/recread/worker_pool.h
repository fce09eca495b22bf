// Workers of recread convert: each runs one task in a process of its own
// (a worker that runs out of memory or is killed takes no other task with
// it, and the stand-in's console and MAT-file settings belong to a
// process), and reports back one text when it is done.
//
// One implementation per system, each in a file of its own: fork, pipes
// and poll (worker_pool_posix.cpp); new processes of this program
// (worker_pool_windows.cpp), which is why a task is a text and not a
// closure: a worker started afresh gets the text and runs the entry on it.
#ifndef TOOLS_RECREAD_WORKER_POOL_H
#define TOOLS_RECREAD_WORKER_POOL_H

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

// What a worker does: the task's text in, the report's text out. Runs in
// the worker's process; the report may hold any bytes.
using WorkerEntry = std::string (*)(const std::string& task);

// A worker that has ended, its report collected.
struct WorkerEnd {
    int id = -1;         // as start returned it
    std::string report;  // what the entry returned, or as much of it as arrived
    bool clean = false;  // the worker delivered its whole report and ended normally
    // When not clean, how it ended: "the worker was killed by signal 9
    // (Killed)" or "the worker ended without a result".
    std::string howEnded;
};

class WorkerPool {
public:
    // Tasks are run by entry. Before the first start, the caller sets up
    // what the workers inherit (environment, flushed output).
    explicit WorkerPool(WorkerEntry entry);
    // Stops and waits for the workers still running.
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Starts a worker on task: its id (0, 1, 2, ... in order of starting),
    // or -1 with error set to the system's reason (an errno value) when it
    // cannot start now. No descriptor of the pool leaks into a worker other
    // than its own report channel.
    int start(const std::string& task, int& error);

    // Waits at most timeoutMs milliseconds (also less, when a signal
    // arrives) for reports, collecting what arrives; the workers that ended
    // meanwhile, in no particular order.
    std::vector<WorkerEnd> wait(int timeoutMs);

    // Workers started and not yet returned by wait.
    std::size_t running() const;

    // The share of its task that running worker id last reported through
    // reportWorkerProgress (0 to 1; 0 before any, or for no such worker).
    double progress(int id) const;

    // Asks each running worker to end (SIGTERM; on Windows it is
    // terminated), without waiting; wait then returns them as they end.
    void stopAll();

    // Ends every running worker and waits for each (recread is ending
    // early, also from an output failure handler): their ids. They are not
    // returned by wait afterwards.
    std::vector<int> stopAndReap();

private:
    struct Workers;
    std::unique_ptr<Workers> workers_;
};

// In a worker's process: tells its parent the share of its task done (0 to
// 1), for its progress; nothing elsewhere. Safe from any thread of the
// worker; the parent takes only the last one.
void reportWorkerProgress(double share);

// Whether a start that failed with error may succeed once a running worker
// has ended (no process or descriptor to spare now: EAGAIN, EMFILE, ENFILE,
// ENOMEM).
bool startMayWaitForSlot(int error);

// In main, once the process's locale and signals are set and before the
// command line is read: when this process was started as a worker (systems
// without fork start workers as new processes of this program, marked by
// their arguments), runs entry on its task, delivers the report and returns
// the process's exit status; otherwise -1 and nothing happens (always so
// where workers are forked).
int runAsWorker(int argc, char** argv, WorkerEntry entry);

#endif
