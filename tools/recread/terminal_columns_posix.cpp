/*
 * Asks the terminal driver first, then falls back to COLUMNS and at last to 80.
 */
#include <sys/ioctl.h>

#include <cstdlib>

#include "terminal_width.h"

int terminalColumns(int descriptor) {
    winsize size{};
    if (ioctl(descriptor, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    if (const char* columns = std::getenv("COLUMNS")) {
        char* end = nullptr;
        const long value = std::strtol(columns, &end, 10);
        // Text such as "120x" stops short of its end and is refused.
        if (end != columns && *end == '\0' && value > 0 && value < 100000) return static_cast<int>(value);
    }
    return 80;
}
