// Small pieces of JSON for recread's machine-readable output.
#ifndef TOOLS_JSON_TEXT_H
#define TOOLS_JSON_TEXT_H

#include <string>

// text as a JSON string literal (UTF-8; other bytes read as code page 1252).
std::string jsonString(const std::string& text);
// A double written shortest-exact; JSON has no infinities or NaN, they become null.
std::string jsonNumber(double value);

#endif
