// Runs a piece of a test in a forked child: for process-wide settings (a
// file-size limit, a control group) and for calls that might block, which
// a time limit then ends. The child sends back a text that the parent checks.
#ifndef TESTS_SUPPORT_CHILD_PROCESS_H
#define TESTS_SUPPORT_CHILD_PROCESS_H

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace testing_support {

struct ChildResult {
    bool completed = false;  // exited normally with status 0 within the time limit
    std::string report;      // what the child sent back
    std::string how;         // how it ended, for failure messages
};

// Runs body() (returning a text) in a child killed after seconds. With
// exitNormally the child ends by exit(), so that the exit handlers of the
// libraries it used run (and the leak checker, in a sanitizer build).
template <class F>
ChildResult runInChild(F body, unsigned seconds = 20, bool exitNormally = false) {
    ChildResult result;
    int channel[2];
    if (pipe(channel) != 0) {
        result.how = "no pipe";
        return result;
    }
    pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        alarm(seconds);
        std::string report = body();
        std::size_t done = 0;
        while (done < report.size()) {
            ssize_t written = write(channel[1], report.data() + done, report.size() - done);
            if (written <= 0) _exit(3);
            done += static_cast<std::size_t>(written);
        }
        close(channel[1]);
        if (exitNormally) std::exit(0);
        _exit(0);
    }
    close(channel[1]);
    if (child < 0) {
        close(channel[0]);
        result.how = "no fork";
        return result;
    }
    char buffer[4096];
    ssize_t got;
    while ((got = read(channel[0], buffer, sizeof buffer)) > 0) result.report.append(buffer, static_cast<std::size_t>(got));
    close(channel[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (WIFEXITED(status)) {
        result.completed = WEXITSTATUS(status) == 0;
        result.how = "exit status " + std::to_string(WEXITSTATUS(status));
    } else if (WIFSIGNALED(status)) {
        result.how = WTERMSIG(status) == SIGALRM ? std::string("time limit reached")
                                                 : "signal " + std::to_string(WTERMSIG(status));
    }
    return result;
}

}  // namespace testing_support

#endif
