/*
 * Asks the console first, then falls back to COLUMNS and at last to 80.
 */
#include <io.h>
#include <windows.h>

#include <cstdlib>

#include "terminal_width.h"

int terminalColumns(int descriptor) {
    CONSOLE_SCREEN_BUFFER_INFO console;
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));
    if (handle != INVALID_HANDLE_VALUE && GetConsoleScreenBufferInfo(handle, &console)) {
        // Left and Right are both inside the window, so 0 and 119 make 120 columns.
        const int columns = console.srWindow.Right - console.srWindow.Left + 1;
        if (columns > 0) return columns;
    }
    if (const char* columns = std::getenv("COLUMNS")) {
        char* end = nullptr;
        const long value = std::strtol(columns, &end, 10);
        // Digits followed by other text are refused.
        if (end != columns && *end == '\0' && value > 0 && value < 100000) return static_cast<int>(value);
    }
    return 80;
}
