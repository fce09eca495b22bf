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
#include "streamed_reads.h"

// recread read: nothing when the result is to be made in memory (also when
// the recording or the window is refused, which that read reports);
// otherwise the result once streamed to -o (a file, or standard output with
// -o -) and/or --csv. A preview whose result cannot be made in memory, and a
// streamed read that fails, end recread with the message.
std::optional<StreamResult> readBinaryStreamed(BinaryRecording& recording, const RowWindow& window,
                                               const ReadOptions& options);
// recread text, likewise; channels is the list to read (nullptr: every
// channel), typedNames the list as typed (for the CSV header; nullptr: the
// data file's names).
std::optional<StreamResult> readTextStreamed(TextRecording& recording, const char* channels, const char* typedNames,
                                             const ReadOptions& options);
// What recread prints on standard output after a streamed read.
void showStreamed(const ReadOptions& options, const StreamResult& result);

// A child of recread convert: whether the recording's result is streamed
// (larger than the budget, or --stream).
bool conversionStreams(const std::string& input, bool textHeader, const ConvertOptions& options);
// Why a streamed conversion failed: the reason in recread's words, the
// system's error behind it (0: none known), and whether the stream itself
// failed (mat: the MAT-file writer has kept its cause, standalone::saveFailures).
struct StreamedFailure {
    std::string reason;
    int error = 0;
    bool mat = false;
};
// Streams it to output: "R rows x C columns", or empty with failure set;
// hooks hear of the pieces.
std::string convertStreamed(const std::string& input, bool textHeader, const std::string& output,
                            const ConvertOptions& options, StreamedFailure& failure, const StreamHooks& hooks);

// What the parent of recread convert sets aside for converting a recording
// (its result in memory when that fits what the process can have or
// --memory, else a streamed result's budget), and the libraries' own memory
// beside it; share is what of it the worker's result may hold.
struct ConversionMemory {
    std::int64_t reserved = 0;
    std::uint64_t share = 0;
};
// available: what the process can have now, read once for every recording of the run.
ConversionMemory conversionMemory(const std::string& input, bool textHeader, const ConvertOptions& options,
                                  std::uint64_t available);

#endif
