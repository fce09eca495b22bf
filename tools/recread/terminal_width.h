// The width of the terminal recread draws its progress line on, and that
// line cut to fit, so that it never wraps onto a second line (which the
// next redraw, from the start of the line, would leave behind).
#ifndef TOOLS_RECREAD_TERMINAL_WIDTH_H
#define TOOLS_RECREAD_TERMINAL_WIDTH_H

#include <string>

// Columns of the terminal on descriptor (TIOCGWINSZ on POSIX, the console
// window's width on Windows: terminal_columns_posix.cpp,
// terminal_columns_windows.cpp; asked at every call so that a resized
// window counts), else COLUMNS when it holds a positive number, else 80.
int terminalColumns(int descriptor);

// text (UTF-8, one column a character) cut to at most columns - 1
// characters: the cursor stays on the line.
std::string fitToColumns(const std::string& text, int columns);

#endif
