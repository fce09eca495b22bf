// What recread tells about a recording without reading its samples: which
// kind it is, the binary layout as the binary reader derives it, the text
// header as the text reader reads it, and the lines of a text data file as
// the text reader's tokenizer sees them. The layout and the header come from
// the readers' own code, so the figures are the readers' figures.
#ifndef TOOLS_RECORDING_INSPECTION_H
#define TOOLS_RECORDING_INSPECTION_H

#include <cstdint>
#include <string>
#include <vector>

#include "binrec/recording_layout.h"

enum class RecordingKind { binary, textHeader, unknown };

// A text header: the extension .hdr (any case) or a first line, after any
// [section] lines, that starts with one of the header's keys and "=". A
// binary recording: a header and channel table that the binary reader
// accepts. Anything else is unknown.
RecordingKind recogniseRecording(const std::string& path);
bool looksLikeTextHeader(const std::string& path);

struct BinaryDescription {
    bool readable = false;  // the file could be opened
    std::string error;      // the reader's message when the header or table is bad
    std::int64_t fileSize = 0;
    RecordingLayout layout;
    std::int64_t rows = 0;  // the longest channel length M
};
BinaryDescription describeBinary(const std::string& path);

struct TextDescription {
    std::string error;  // the reader's message when the header is bad
    std::int32_t channelCount = 0;
    std::int32_t dataPoints = 0;
    std::int32_t samplingInterval = 0;  // microseconds
    std::string dataFileName;           // as written in the header
    std::string dataPath;               // where the reader looks for it
};
TextDescription describeTextHeader(const std::string& path);

// One line of a text data file.
struct DataLine {
    std::int64_t number = 0;   // 1-based
    bool named = false;        // it starts with a name (not with a blank)
    std::string name;
    std::int64_t values = 0;   // values the reader stores from it
};

// Something in a data line that the reader reads other than it appears.
struct TokenIssue {
    enum Kind { droppedBeforeLineFeed, tabSeparated, notANumber };
    Kind kind;
    std::int64_t line = 0;
    std::int64_t column = 0;      // 1-based byte in the line where the token starts
    std::int64_t valueIndex = 0;  // 1-based among the line's tokens after the name
    std::string text;             // the token (its first 40 bytes)
};

struct DataScan {
    bool readable = false;
    int error = 0;  // errno when not readable
    std::vector<DataLine> lines;  // lines that hold a name or values
    std::vector<TokenIssue> issues;  // up to issueLimit of each kind
    std::int64_t issueCounts[3] = {0, 0, 0};  // all of each kind
};

// Scans the data file. With namesOnly, only lines and names are collected
// (fast: the values are skipped).
DataScan scanDataFile(const std::string& path, bool namesOnly, std::size_t issueLimit);

// Splits a channel list at colons as the text reader does (runs of colons
// count once, colons at either end are ignored).
std::vector<std::string> splitChannelList(const std::string& list);

// Case-insensitive over A to Z only, as the readers compare names and keys.
bool equalsIgnoringAsciiCase(const std::string& a, const std::string& b);

#endif
