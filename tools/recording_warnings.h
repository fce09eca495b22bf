// What a reader's result does not tell: channels of a binary recording that
// hold fewer samples than they declare, channel names no line of a text
// data file has, and a data file with fewer lines or values than its header
// declares. Found as data by the reading core (librecread: the channel
// table, recread_text_shortfall_get) after a call of the reader completed,
// the text ones from lines scanned with the channel list read
// (text_recording_lines.h), and worded here: each a warning text with its
// identifier. Octave raises them as warnings, recread prints them and
// convert reports them.
// A warning is of bounded length whatever the files hold: at most 5 items
// are listed, and a name is cut after 40 characters, with "...".
#ifndef TOOLS_RECORDING_WARNINGS_H
#define TOOLS_RECORDING_WARNINGS_H

#include <optional>
#include <string>
#include <vector>

#include "text_recording_lines.h"

struct RecordingWarning {
    const char* id;
    std::string message;  // UTF-8: the file concerned, ": ", then detail
    std::string detail;   // UTF-8: what is wrong, without the file in front
};

inline constexpr char truncatedId[] = "recread:truncated";
inline constexpr char unknownChannelId[] = "recread:unknownChannel";
inline constexpr char shortDataId[] = "recread:shortData";

// recread:truncated for the binary recording at path, naming each truncated
// channel with the samples it declares and holds; nothing when none is or the
// recording cannot be read.
std::optional<RecordingWarning> truncationWarning(const std::string& path);

// recread:unknownChannel for the names of channelList (as typed; null for no
// list) that no line has, in either form of channel_names.h.
std::optional<RecordingWarning> unknownChannelsWarning(const std::string& headerPath, const std::string* channelList,
                                                       const TextRecordingLines& recording);

// recread:shortData when the cells the result takes from the data file are
// more than the file holds: without a channel list, fewer lines than
// channels, lines of fewer values than DataPoints or fewer values in all;
// with one, a listed channel whose line holds fewer than DataPoints values.
std::optional<RecordingWarning> shortDataWarning(const std::string& headerPath, const std::string* channelList,
                                                 const TextRecordingLines& recording);

#endif
