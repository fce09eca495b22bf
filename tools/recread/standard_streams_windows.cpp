#include "standard_streams.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdlib>
#include <initializer_list>

namespace {

bool progressLineDrawable = false;

bool isConsole(int descriptor) {
    DWORD mode = 0;
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));
    return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

}  // namespace

void prepareStandardStreams() {
    for (int descriptor : {0, 1, 2}) _setmode(descriptor, _O_BINARY);
    // The progress line is redrawn with "\r" and ended with "ESC [ K", which a console of
    // Windows 10 and later shows as a terminal does once asked to; an older one shows no progress line.
    const auto console = reinterpret_cast<HANDLE>(_get_osfhandle(2));
    DWORD mode = 0;
    progressLineDrawable = console != INVALID_HANDLE_VALUE && GetConsoleMode(console, &mode) != 0 &&
                           ((mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0 ||
                            SetConsoleMode(console, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0);
}

bool standardOutputIsTerminal() { return isConsole(1); }

bool standardErrorIsTerminal() { return progressLineDrawable; }

void endOnClosedPipe() { _exit(141); }
