// recread read, text and convert when a result is streamed: the choice
// between a result made in memory and one written to its output piece by
// piece (memory_budget.h), and the streamed read with its console lines,
// progress and messages, as for a read in memory.
#ifndef TOOLS_STREAMED_COMMANDS_H
#define TOOLS_STREAMED_COMMANDS_H

#include <optional>
#include <string>

#include "commands.h"
#include "recording_handles.h"
#include "recording_reads.h"

// recread read: nothing when the result is to be made in memory (also when
// the recording or the window is refused, which that read reports);
// otherwise the exit status once the result is streamed to -o and/or
// --csv. A preview whose result cannot be made in memory, and a streamed
// read that fails, end recread with the message.
std::optional<int> readBinaryStreamed(BinaryRecording& recording, const RowWindow& window, const ReadOptions& options);
// recread text, likewise; channels is the list to read (nullptr: every channel).
std::optional<int> readTextStreamed(TextRecording& recording, const char* channels, const ReadOptions& options);

// A child of recread convert: nothing when the result is to be made in
// memory, else the child's report ("ok\nR rows x C columns" or
// "failed\nREASON"); console holds what the stand-in printed.
std::optional<std::string> convertStreamed(const std::string& input, bool textHeader, const std::string& output,
                                           const ConvertOptions& options, const std::string& console);

// The most memory a child of recread convert holds: its budget and the
// libraries' own.
std::int64_t conversionMemoryCeiling(const ConvertOptions& options);

#endif
