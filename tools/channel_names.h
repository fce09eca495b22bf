// Channel names typed by a user (in Octave, in recread's --channels, both as
// UTF-8) matched with the names of a text recording's data file, whose bytes
// may be UTF-8 or code page 1252. The rule: a typed name selects the lines
// that have its bytes as typed; when no line has them, the lines that have
// its code page 1252 form ("Tür" typed finds a line "T\xFCr"). Names compare
// as the text reader compares them: the letters A to Z in either case, every
// other byte exactly.
#ifndef TOOLS_CHANNEL_NAMES_H
#define TOOLS_CHANNEL_NAMES_H

#include <string>
#include <string_view>
#include <vector>

#include "text_recording_lines.h"

// The names of a channel list as the reading core splits it for a read of
// the open handle (recread_text_column_name): at colons, a run of colons
// one separator, colons at either end ignored.
std::vector<std::string> channelListNames(const recread_text* handle, const std::string& list);

// The channel list to hand to the reader: every name in the form its line
// has. The list as given, byte for byte, when no name changes. recording:
// scanned with list as its typed list (its typedNames are list's names).
std::string channelListForData(const std::string& list, const TextRecordingLines& recording);

// True when a name of the list has a byte outside ASCII.
bool hasNonAsciiName(std::string_view list);

#endif
