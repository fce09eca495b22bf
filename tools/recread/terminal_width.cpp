#include "terminal_width.h"

#include <sys/ioctl.h>

#include <cstdlib>

int terminalColumns(int descriptor) {
    winsize size{};
    if (ioctl(descriptor, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    if (const char* columns = std::getenv("COLUMNS")) {
        char* end = nullptr;
        const long value = std::strtol(columns, &end, 10);
        if (end != columns && *end == '\0' && value > 0 && value < 100000) return static_cast<int>(value);
    }
    return 80;
}

std::string fitToColumns(const std::string& text, int columns) {
    const int room = columns > 1 ? columns - 1 : 1;
    int characters = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A character starts at every byte that is not a UTF-8 continuation byte.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && characters++ == room) return text.substr(0, i);
    }
    return text;
}
