#include "standard_streams.h"

#include <unistd.h>

#include <csignal>

void prepareStandardStreams() {
    std::signal(SIGPIPE, SIG_DFL);
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    sigprocmask(SIG_UNBLOCK, &pipe, nullptr);
}

bool standardOutputIsTerminal() { return isatty(STDOUT_FILENO) == 1; }

bool standardErrorIsTerminal() { return isatty(STDERR_FILENO) == 1; }

void endOnClosedPipe() {
    // The reader has gone: end as the signal would have ended us.
    prepareStandardStreams();
    std::raise(SIGPIPE);
    _exit(141);
}
