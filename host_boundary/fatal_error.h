// A fatal condition found inside a reader. The reader records it and returns;
// its export raises it through the host as its very last act, once every
// buffer and stream of the call has been released. The record is plain data
// (no destructor), so a host that ends the call by a jump loses nothing.
#ifndef HOST_BOUNDARY_FATAL_ERROR_H
#define HOST_BOUNDARY_FATAL_ERROR_H

#include <cstdarg>
#include <cstdio>

#include "host_api.h"

struct FatalError {
    char text[4096 + 512];  // room for a message naming a file by a path of PATH_MAX bytes
};

inline bool isFatal(const FatalError& fatal) { return fatal.text[0] != '\0'; }

// Records a message given literally (the fixed texts of the readers).
inline void setFatal(FatalError& fatal, const char* message) {
    std::snprintf(fatal.text, sizeof fatal.text, "%s", message);
}

// Records a formatted message (messages naming a channel or a size).
__attribute__((format(printf, 2, 3))) inline void formatFatal(FatalError& fatal, const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    std::vsnprintf(fatal.text, sizeof fatal.text, format, args);
    va_end(args);
}

// The export's last act: hands a recorded fatal error to the host, which ends the call.
inline void raiseIfFatal(const FatalError& fatal) {
    if (isFatal(fatal)) mexErrMsgTxt(fatal.text);
}

#endif
