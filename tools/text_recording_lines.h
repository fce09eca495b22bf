// The lines of a text recording's data file as the text reader reads them,
// from the reading core (librecread): each line's channel name and how many
// values the reader takes from it, and what a read of a channel list leaves
// short (recread_text_shortfall_get).
#ifndef TOOLS_TEXT_RECORDING_LINES_H
#define TOOLS_TEXT_RECORDING_LINES_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct recread_text;

struct TextLine {
    std::int64_t number = 0;  // 1-based line number in the data file
    bool named = false;       // false for a line that starts with a blank
    std::string name;         // the channel name's bytes as in the file
    std::int64_t values = 0;
};

// A channel line short of values, as recread_text_short_line tells it.
struct TextShortLine {
    std::int64_t line = 0;    // 1-based number of its named line
    std::string name;         // that line's name
    std::int64_t values = 0;  // fewer than DataPoints
    std::int64_t column = 0;  // its place among the named lines, or the listed name's column
};

// What a read of the channel list leaves short, as recread_text_shortfall tells it.
struct TextShortfall {
    std::int64_t lines = 0;      // named lines
    std::int64_t cells = 0;      // after the time column
    std::int64_t zeroCells = 0;  // without a list: left zero at the result's end; with one: -1
    std::vector<TextShortLine> shortLines;
    std::vector<std::int64_t> unknownColumns;  // 1-based columns of the list, of names no line has
};

struct TextRecordingLines {
    std::int32_t channels = 0;            // NumberOfChannels
    std::int32_t dataPoints = 0;          // DataPoints
    std::string dataPath;                 // where the data file is
    std::vector<TextLine> lines;          // those with a name or values
    std::vector<std::string> typedNames;  // of the channel list scanned with, as the reader splits it
    TextShortfall shortfall;              // of a read of that list
};

// The header's numbers, the data file's lines and the shortfall of a read of
// typedList (UTF-8, as typed; null: every channel), its names in the form the
// data file has them (channel_names.h); nothing when the header or the data
// file cannot be read (the reader then reports that itself).
std::optional<TextRecordingLines> scanTextRecording(const std::string& headerPath,
                                                    const std::string* typedList = nullptr);
// The same of an open handle: the lines it holds of its data file as the file
// is now (those a whole read or a scan left, the file unchanged since), or
// else those of a scan made now; nothing when the handle or the scan failed.
std::optional<TextRecordingLines> scanTextRecording(recread_text* handle, const std::string* typedList = nullptr);

#endif
