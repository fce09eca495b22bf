// What a read's result does not tell, as recread reports it: the warnings of
// recording_warnings.h for one read, found from the reading core once the
// read is done (a text read's lines, or a new scan when the data file
// changed since, so that a file cut while it was read is noticed), printed on standard error as
// "recread: warning: ..." whatever -q says, and joined into one reason for
// convert's lines.
#ifndef TOOLS_READ_WARNINGS_H
#define TOOLS_READ_WARNINGS_H

#include <optional>
#include <string>
#include <vector>

#include "tools/recording_warnings.h"
#include "tools/text_recording_lines.h"

// The channels of the binary recording at path that hold fewer samples than they declare.
std::vector<RecordingWarning> binaryReadWarnings(const std::string& path);
// A text read of the header at headerPath with the channel list typed (UTF-8;
// nullptr: none): names no line has, and fewer lines or values than declared.
std::vector<RecordingWarning> textReadWarnings(const std::string& headerPath, const std::string* typedList);
// The same from the lines of the data file as it is after the read with typedList (none: no warnings).
std::vector<RecordingWarning> textReadWarnings(const std::string& headerPath, const std::string* typedList,
                                               const std::optional<TextRecordingLines>& lines);

// The channel list to give the reader for the list typed (UTF-8): each name
// in the form the data file has it (channel_names.h); the list as typed when
// it is plain ASCII or the data file cannot be scanned.
std::string channelListToRead(const std::string& headerPath, const std::string& typedList);

// One line per warning on standard error.
void printWarnings(const std::vector<RecordingWarning>& warnings);
// The warnings' details joined by "; ".
std::string warningReason(const std::vector<RecordingWarning>& warnings);
// The warnings' identifiers (recording_warnings.h) joined by ",".
std::string warningKinds(const std::vector<RecordingWarning>& warnings);

#endif
