/*
 * Turns text and doubles into JSON tokens, each call complete in itself with no shared state.
 */
#include "json_text.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "tools/terminal_text.h"

std::string jsonString(const std::string& text) {
    std::string out = "\"";
    for (char c : asUtf8(text)) {
        // Where char is signed, UTF-8 bytes from 0x80 up are negative and would be escaped as
        // control characters without this.
        unsigned char u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", u);
            out += escape;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string jsonNumber(double value) {
    if (!std::isfinite(value)) return "null";
    char text[32];
    // to_chars writes no terminating zero, so the string is built from the range up to end.
    auto [end, error] = std::to_chars(text, text + sizeof text, value);
    return error == std::errc() ? std::string(text, end) : "null";
}
