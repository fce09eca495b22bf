// The channel names a text read's channel list selects, one per column after
// the time column, in the list's order (duplicates kept): the names of the
// columns of a selection, and the names recread check looks up. The reading
// core counts them (recread_text_columns) but does not hand them out; until
// it does, the list is split here at its colons as the reader splits it (a
// run of colons is one separator, colons at either end are ignored), and
// used only when the core counts as many.
#ifndef TOOLS_LISTED_CHANNELS_H
#define TOOLS_LISTED_CHANNELS_H

#include <string>
#include <vector>

class TextRecording;

// Empty when the list names no channel (the read then gives every channel).
std::vector<std::string> listedChannels(const TextRecording& recording, const std::string& list);

#endif
