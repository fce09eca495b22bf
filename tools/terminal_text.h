// Text from the readers shown as the terminal expects it. The readers' texts
// are 8-bit: English ASCII, and German messages in Windows code page 1252
// (0xF6 is o with diaeresis). recread shows them in the encoding of the
// user's locale; the bytes the libraries raise are not changed.
#ifndef TOOLS_TERMINAL_TEXT_H
#define TOOLS_TERMINAL_TEXT_H

#include <cstddef>
#include <string>
#include <string_view>

// Takes the encoding of the terminal from the user's locale (LC_ALL,
// LC_CTYPE, LANG). Only the character type category is set, so number
// formats stay those of the C locale.
void useLocaleEncoding();

// bytes as UTF-8: valid UTF-8 sequences are kept, every other byte is read
// as code page 1252.
std::string asUtf8(std::string_view bytes);

// bytes in the locale's encoding: as asUtf8, then converted when the locale
// is not UTF-8 (characters it lacks become a close equivalent or "?").
std::string forTerminal(std::string_view bytes);

// A path as the file system has it, to be put into a message: UTF-8 (the
// file system's encoding here; on Windows the path is read from the ANSI
// code page first) kept as it is; control characters (a line
// feed, an escape, ...) and bytes that are not UTF-8 shown as \xHH, so that
// a message stays one line and tells the bytes of an odd name.
std::string pathText(std::string_view path);

// A channel name of a data file, to be put into a message or a CSV header:
// as asUtf8 (a name of a code page 1252 file reads as the same letters, its
// 0x8A as Š), with control characters (C0, DEL, C1) shown as \xHH of their
// UTF-8 bytes.
std::string nameText(std::string_view name);
// The same, cut after its first characters (code points) characters with
// "..." where it is longer, for a warning, which stays of bounded length
// whatever a data file holds.
std::string nameText(std::string_view name, std::size_t characters);
// The characters of a channel name that warnings, findings and tables show.
constexpr std::size_t shownNameCharacters = 40;

// A command-line argument typed in the locale's encoding, as UTF-8 (as it
// is when the locale is UTF-8).
std::string fromTerminal(std::string_view typed);

#endif
