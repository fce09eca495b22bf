// The lines of a text recording's data file as the text reader reads them,
// from the reading core (librecread): each line's channel name and how many
// values the reader takes from it.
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

struct TextRecordingLines {
    std::int32_t channels = 0;    // NumberOfChannels
    std::int32_t dataPoints = 0;  // DataPoints
    std::string dataPath;         // where the data file is
    std::vector<TextLine> lines;  // those with a name or values
};

// The header's numbers and the data file's lines; nothing when the header or
// the data file cannot be read (the reader then reports that itself).
std::optional<TextRecordingLines> scanTextRecording(const std::string& headerPath);
// The same of an open handle: its data file scanned once more, the lines of
// that scan; nothing when the handle or the scan failed.
std::optional<TextRecordingLines> scanTextRecording(recread_text* handle);

#endif
