/*
 * Recognises and describes recordings without converting their samples into a matrix. Binary
 * layouts and text headers are read by the readers' own functions, and their fatal texts are
 * copied into the descriptions. Text data files go block by block through Scanner, a state machine
 * that keeps its place between blocks and writes lines and issues into the DataScan it refers to.
 * It has to be closed with finish(), which ends the last line.
 */
#include "recording_inspection.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "binrec/recording_file.h"
#include "standalone/standalone_host.h"
#include "txtrec/header_file.h"

namespace {

// Avoids the C library's tolower, whose result depends on the locale.
char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

bool hasHdrExtension(const std::string& path) {
    std::size_t slash = path.find_last_of('/');
    std::size_t dot = path.find_last_of('.');
    // A dot before the last slash belongs to a folder, as in "/a.hdr/rec", and is no extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
    return equalsIgnoringAsciiCase(path.substr(dot), ".hdr");
}

// Leading "=" signs are skipped, then the text up to the next "=" must equal a key in full:
// "DataPoints=100" matches, "DataPoints =100" does not because of the space.
bool startsWithHeaderKey(const std::string& line) {
    static const char* const keys[] = {"DataFormat", "NumberOfChannels", "DataPoints", "SamplingInterval", "DataFile"};
    std::size_t start = line.find_first_not_of('=');
    if (start == std::string::npos) return false;
    std::size_t equals = line.find('=', start);
    if (equals == std::string::npos) return false;
    std::string key = line.substr(start, equals - start);
    for (const char* known : keys) {
        if (equalsIgnoringAsciiCase(key, known)) return true;
    }
    return false;
}

// Binary reader code prints through the host console; keep it from recread's.
struct QuietConsole {
    // Receives the captured text, so it has to live as long as the capture. Copying is disabled
    // because the destructor of a copy would end the capture early.
    std::string sink;
    QuietConsole() { standalone::captureConsole(&sink); }
    ~QuietConsole() { standalone::captureConsole(nullptr); }
    QuietConsole(const QuietConsole&) = delete;
    QuietConsole& operator=(const QuietConsole&) = delete;
};

// These bytes do not separate tokens; only a space or a line feed does, so they can end up inside
// one.
bool isTokenBlank(char c) { return c == '\t' || c == '\v' || c == '\f'; }

// The whole token is one number as the reader reads numbers.
bool isWholeNumber(const std::string& token) {
    // Takes an optional sign, digits with at most one dot, and an optional exponent. "5.", ".5"
    // and "-1.5e3" pass; "." has no digit and "1e" no exponent digits, so both fail. Commas have
    // already become dots.
    std::size_t i = 0, n = token.size();
    if (i < n && (token[i] == '+' || token[i] == '-')) ++i;
    std::size_t digits = 0;
    while (i < n && token[i] >= '0' && token[i] <= '9') ++i, ++digits;
    if (i < n && token[i] == '.') {
        ++i;
        while (i < n && token[i] >= '0' && token[i] <= '9') ++i, ++digits;
    }
    if (digits == 0) return false;
    if (i < n && (token[i] == 'e' || token[i] == 'E')) {
        ++i;
        if (i < n && (token[i] == '+' || token[i] == '-')) ++i;
        std::size_t exponent = 0;
        while (i < n && token[i] >= '0' && token[i] <= '9') ++i, ++exponent;
        if (exponent == 0) return false;
    }
    return i == n;
}

// The tokenizer of the text reader, reporting instead of storing.
struct Scanner {
    DataScan& scan;
    bool namesOnly;
    // The most issues kept of one kind; the counts go on beyond it.
    std::size_t limit;
    // Stays true until the first space of a line, so a line that starts with a space has an empty
    // name.
    bool expectingName = true;
    bool skippingLine = false;  // namesOnly: the rest of the line is of no interest
    std::string token;
    std::int64_t tokenColumn = 0;
    std::int64_t column = 0;  // of the current byte, 1-based
    std::int64_t lineNumber = 1;
    std::int64_t tokensInLine = 0;
    DataLine line;

    void issue(TokenIssue::Kind kind) {
        ++scan.issueCounts[kind];
        // With three kinds the list can hold no more than this, so a full list skips the count
        // below. A file with very many issues would otherwise walk the list for each one.
        if (scan.issues.size() >= limit * 3) return;
        std::size_t already = static_cast<std::size_t>(
            std::count_if(scan.issues.begin(), scan.issues.end(), [&](const TokenIssue& i) { return i.kind == kind; }));
        if (already >= limit) return;
        scan.issues.push_back({kind, lineNumber, tokenColumn, tokensInLine, token.substr(0, 40)});
    }

    // Blanks around the value are harmless, but one inside joins two values: "1\t2" is
    // tabSeparated. A token made only of tabs is empty after trimming and counts as notANumber.
    void checkValue() {
        std::size_t first = 0, last = token.size();
        while (first < last && isTokenBlank(token[first])) ++first;
        while (last > first && isTokenBlank(token[last - 1])) --last;
        std::string core = token.substr(first, last - first);
        if (std::any_of(core.begin(), core.end(), isTokenBlank)) {
            issue(TokenIssue::tabSeparated);
        } else if (!isWholeNumber(core)) {
            issue(TokenIssue::notANumber);
        }
    }

    void endToken() {
        if (expectingName) {
            // The first space ends the name even when it is empty. Later empty tokens come from
            // runs of spaces and are ignored.
            expectingName = false;
            if (!token.empty()) {
                line.named = true;
                line.name = token;
                // The rest of the line is then skipped, so a named line reports zero values in
                // this mode.
                if (namesOnly) skippingLine = true;
            }
        } else if (!token.empty()) {
            // Raised before the check so that an issue carries the 1-based index of its own token.
            ++tokensInLine;
            ++line.values;
            if (!namesOnly) checkValue();
        }
        token.clear();
    }

    void endLine() {
        // Empty lines are not stored but still advance lineNumber, so the stored numbers match the
        // file.
        if (line.named || line.values > 0) {
            line.number = lineNumber;
            scan.lines.push_back(std::move(line));
        }
        // Assigned afresh because the move above may leave the old contents unspecified.
        line = DataLine{};
        ++lineNumber;
        column = 0;
        tokensInLine = 0;
        expectingName = true;
        skippingLine = false;
    }

    void feed(const char* data, std::size_t size) {
        for (std::size_t i = 0; i < size; ++i) {
            char c = data[i];
            ++column;
            if (skippingLine) {
                // Searches from the current byte. Without a line feed the rest of the block is
                // dropped and skippingLine stays set for the next one; otherwise i lands on the
                // line feed and the loop goes on after it.
                const void* feedAt = std::memchr(data + i, '\n', size - i);
                if (feedAt == nullptr) return;
                i = static_cast<std::size_t>(static_cast<const char*>(feedAt) - data);
                endLine();
                continue;
            }
            switch (c) {
                case '\n':
                    // A value needs a space after it to be stored. In "A 1 2\n" only 1 counts, and
                    // 2 is reported with index 2. A name directly followed by the line feed is
                    // dropped without an issue, and its line is not stored.
                    if (!token.empty() && !expectingName) {
                        ++tokensInLine;
                        issue(TokenIssue::droppedBeforeLineFeed);
                    }
                    token.clear();
                    endLine();
                    break;
                // Ignored wherever it stands, so CRLF files read like LF files, though the byte
                // still counts towards column.
                case '\r':
                    break;
                case ' ':
                    endToken();
                    break;
                default:
                    // Remembers where the token starts, for the issue report. Below, a comma is
                    // stored as a dot, in names as well as in values.
                    if (token.empty()) tokenColumn = column;
                    // A very long token is kept short; its start is what is reported.
                    if (token.size() < 4096) token += c == ',' ? '.' : c;
                    break;
            }
        }
    }

    // The end of the file closes a token as a space would, so a last value without a line feed is
    // kept, unlike one right before a line feed. A skipped line has its name already and only
    // needs storing.
    void finish() {
        if (!skippingLine) endToken();
        endLine();
    }
};

}  // namespace

bool equalsIgnoringAsciiCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
    }
    return true;
}

std::vector<std::string> splitChannelList(const std::string& list) {
    std::vector<std::string> names;
    std::size_t start = 0;
    // The limit includes size(), so an empty list or a final colon costs one more pass that adds
    // nothing. "a::b:" gives "a" and "b".
    while (start <= list.size()) {
        std::size_t stop = list.find(':', start);
        if (stop == std::string::npos) stop = list.size();
        if (stop > start) names.push_back(list.substr(start, stop - start));
        start = stop + 1;
    }
    return names;
}

bool looksLikeTextHeader(const std::string& path) {
    // The extension alone decides, without the file being opened or even existing.
    if (hasHdrExtension(path)) return true;
    int descriptor = open(path.c_str(), O_RDONLY | O_NONBLOCK);
    if (descriptor < 0) return false;
    struct stat status {};
    char start[4096];
    ssize_t got = 0;
    // Anything but a regular file leaves got at zero and is turned down below. Only the first 4096
    // bytes are looked at.
    if (fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode)) got = read(descriptor, start, sizeof start);
    close(descriptor);
    if (got <= 0) return false;
    std::string text(start, static_cast<std::size_t>(got));
    std::size_t position = 0;
    while (position < text.size()) {
        std::size_t end = text.find('\n', position);
        std::string line = text.substr(position, end == std::string::npos ? std::string::npos : end - position);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty() && line.front() == '[') {
            position = end == std::string::npos ? text.size() : end + 1;
            continue;
        }
        // The first line that is not a section line settles the answer, and an empty one settles
        // it as no.
        return startsWithHeaderKey(line);
    }
    return false;
}

RecordingKind recogniseRecording(const std::string& path) {
    // The text test goes first, so a file with the .hdr extension is never tried as binary.
    if (looksLikeTextHeader(path)) return RecordingKind::textHeader;
    BinaryDescription binary = describeBinary(path);
    return binary.readable && binary.error.empty() ? RecordingKind::binary : RecordingKind::unknown;
}

BinaryDescription describeBinary(const std::string& path) {
    BinaryDescription description;
    std::int64_t fileSize = 0;
    RecordingStream stream = openRecording(path.c_str(), fileSize);
    // An unopenable file returns with readable false and no error text; a bad layout returns with
    // readable true and the reader's message. Callers need both fields to tell these apart.
    if (!stream) return description;
    description.readable = true;
    description.fileSize = fileSize;
    // Has to exist before the layout is read, as it catches what that code prints until the
    // function returns.
    QuietConsole quiet;
    FatalError fatal{};
    if (!readRecordingLayout(stream.get(), fileSize, false, description.layout, fatal)) {
        description.error = fatal.text;
        return description;
    }
    description.rows = findLongestChannel(description.layout.channels, description.layout.channelCount);
    return description;
}

TextDescription describeTextHeader(const std::string& path) {
    TextDescription description;
    HeaderInfo info;
    FatalError fatal{};
    if (!readHeaderFile(path.c_str(), info, fatal)) {
        // On failure only error is set; the counts stay zero and the paths empty.
        description.error = fatal.text;
        return description;
    }
    description.channelCount = info.channelCount;
    description.dataPoints = info.dataPoints;
    description.samplingInterval = info.samplingInterval;
    description.dataFileName.assign(info.dataFileName.data, info.dataFileName.size);
    description.dataPath = info.dataPath.data;  // NUL-terminated
    return description;
}

DataScan scanDataFile(const std::string& path, bool namesOnly, std::size_t issueLimit) {
    DataScan scan;
    // Without O_NONBLOCK, opening a FIFO could wait forever before the file type is checked.
    int descriptor = open(path.c_str(), O_RDONLY | O_NONBLOCK);
    if (descriptor < 0) {
        scan.error = errno;
        return scan;
    }
    struct stat status {};
    if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        scan.error = S_ISDIR(status.st_mode) ? EISDIR : EINVAL;
        close(descriptor);
        return scan;
    }
    scan.readable = true;
    // The values follow the order of Scanner's fields, so a field added or moved there has to be
    // matched here. The line number starts at 1 and the column at 0, since feed raises the column
    // before using it.
    Scanner scanner{scan, namesOnly, issueLimit, true, false, {}, 0, 0, 1, 0, {}};
    std::vector<char> block(std::size_t{1} << 20);
    for (;;) {
        ssize_t got = read(descriptor, block.data(), block.size());
        // A read interrupted by a signal is repeated and not taken as a failure.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            // Lines gathered before the error remain in the scan, so readable has to be checked
            // before they are trusted as complete.
            scan.readable = false;
            scan.error = errno;
            break;
        }
        if (got == 0) break;
        scanner.feed(block.data(), static_cast<std::size_t>(got));
    }
    close(descriptor);
    scanner.finish();
    return scan;
}
