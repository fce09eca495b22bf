// The terminal's encoding as the system tells it (terminal_encoding_posix.cpp:
// the locale's codeset and iconv; terminal_encoding_windows.cpp: the
// console's code page, else the ANSI code page). useLocaleEncoding
// (terminal_text.h) is defined with them.
#ifndef TOOLS_TERMINAL_ENCODING_H
#define TOOLS_TERMINAL_ENCODING_H

#include <string>
#include <string_view>

// Whether the terminal shows UTF-8 as it is.
bool terminalIsUtf8();
// utf8 (valid UTF-8) in the terminal's encoding: characters it lacks become
// a close equivalent or "?"; utf8 itself when there is no conversion.
std::string utf8ToTerminal(const std::string& utf8);
// A command-line argument as UTF-8 (typed in the locale's encoding on
// POSIX, in the ANSI code page on Windows); typed as it is when it is UTF-8
// already, the encoding has no letters beyond ASCII, or typed is not in it.
std::string terminalToUtf8(std::string_view typed);

// A path as the system hands it to recread, as UTF-8: as it is on POSIX
// (names are bytes, UTF-8 by convention); from the ANSI code page on
// Windows (path as it is when it is not in it).
std::string pathAsUtf8(std::string_view path);

#endif
