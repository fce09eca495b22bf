// What recread needs of the system's standard streams: their preparation at
// start, whether they are terminals, and the end on a closed pipe
// (standard_streams_posix.cpp, standard_streams_windows.cpp).
#ifndef TOOLS_STANDARD_STREAMS_H
#define TOOLS_STANDARD_STREAMS_H

// Call once at start. POSIX: a closed pipe must end recread even when the
// parent ignored SIGPIPE. Windows: the three streams pass bytes as they are
// (no CR added before LF, no end at 0x1A), and a console shows the progress
// line's control sequences.
void prepareStandardStreams();

// Whether standard output is a terminal (a console on Windows; the NUL
// device is none).
bool standardOutputIsTerminal();
// Whether standard error is a terminal that the progress line can be drawn on.
bool standardErrorIsTerminal();

// Ends recread after a write to a pipe whose reader has gone: quietly, as
// other command-line tools end (on POSIX killed by SIGPIPE; on Windows with
// status 141, the status a shell gives for that).
[[noreturn]] void endOnClosedPipe();

#endif
