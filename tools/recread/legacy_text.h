// The readers' texts (host_boundary/messages.h, binary_messages.h,
// text_messages.h) as recread shows them: formatted, and as a line of its
// own without the line feed that ends a fatal message of the exports.
#ifndef TOOLS_LEGACY_TEXT_H
#define TOOLS_LEGACY_TEXT_H

#include <cstdio>
#include <string>

// format (printf's) with values, as it is.
template <class... Values>
std::string formatted(const char* format, Values... values) {
    const int length = std::snprintf(nullptr, 0, format, values...);
    if (length <= 0) return std::string();
    std::string text(static_cast<std::size_t>(length), '\0');
    std::snprintf(text.data(), text.size() + 1, format, values...);
    return text;
}

// A fatal message formatted, without its final line feed.
template <class... Values>
std::string messageLine(const char* format, Values... values) {
    std::string text = formatted(format, values...);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

#endif
