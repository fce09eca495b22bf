#include "terminal_width.h"

std::string fitToColumns(const std::string& text, int columns) {
    const int room = columns > 1 ? columns - 1 : 1;
    int characters = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A character starts at every byte that is not a UTF-8 continuation byte.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && characters++ == room) return text.substr(0, i);
    }
    return text;
}
