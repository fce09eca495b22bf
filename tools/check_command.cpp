// recread check: what in a recording the readers read other than it appears.
// Reads only; the readers' results are not touched.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "checked_output.h"
#include "commands.h"
#include "reader_calls.h"
#include "recording_inspection.h"
#include "terminal_text.h"

namespace {

// Limits the printed overlaps and the token issues scanDataFile collects. Findings beyond it still
// enter the count, so the exit status does not depend on it.
constexpr std::size_t findingsPerKind = 20;

// Prints each finding as it is made and counts it. The count decides runCheck's exit status, so
// code that prints a "more" line without add() must raise the count itself.
struct Findings {
    std::int64_t count = 0;
    void add(const std::string& line) {
        ++count;
        outf("%s\n", forTerminal(line).c_str());
    }
};

// Messages from the readers may end in line feeds. add() puts one after every finding, so those
// would show as blank lines.
std::string withoutLineFeed(std::string text) {
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

// A token shown with its tabs visible.
std::string quoted(const std::string& token) {
    std::string out = "\"";
    for (char c : token) {
        if (c == '\t') {
            out += "\\t";
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// A file that cannot be opened or described gives one finding and ends the check, since the layout
// is used only after both tests. Then each channel's block is looked at alone, and after that
// every pair of blocks.
void checkBinary(const std::string& path, Findings& findings) {
    BinaryDescription description = describeBinary(path);
    if (!description.readable) {
        findings.add(binaryOpenFailure(path));
        return;
    }
    if (!description.error.empty()) {
        findings.add(path + ": " + withoutLineFeed(description.error));
        return;
    }
    const RecordingLayout& layout = description.layout;
    for (int i = 0; i < layout.channelCount; ++i) {
        const ChannelDescriptor& c = layout.channels[i];
        std::string where = path + ": byte " + std::to_string(c.dataPosition) + ": channel " + std::to_string(i + 1) + ": ";
        if (c.sampleCount < c.declaredSamples) {
            findings.add(where + "block truncated: " + std::to_string(c.declaredSamples) + " samples declared, " +
                         std::to_string(c.sampleCount) + " in the file (" + std::to_string(c.dataLength) +
                         " bytes declared, the file ends at byte " + std::to_string(description.fileSize) + ")");
        }
        // With 2-byte samples a length of 1001 leaves 1001 % 2 = 1 byte over. This test does not
        // depend on the one before, so one block can give both findings.
        if (c.dataLength % static_cast<std::uint32_t>(c.sampleWidth) != 0) {
            findings.add(where + "block length " + std::to_string(c.dataLength) + " is not a whole number of " +
                         std::to_string(c.sampleWidth) + "-byte samples: the last " +
                         std::to_string(c.dataLength % static_cast<std::uint32_t>(c.sampleWidth)) + " bytes are not read");
        }
    }
    std::size_t overlaps = 0;
    for (int i = 0; i < layout.channelCount; ++i) {
        const ChannelDescriptor& a = layout.channels[i];
        for (int j = i + 1; j < layout.channelCount; ++j) {
            const ChannelDescriptor& b = layout.channels[j];
            // Blocks are ranges whose end is not included. Blocks of 50 bytes at 100 and at 120
            // give start 120 and end 150, reported as bytes 120 to 149. Blocks that only touch
            // have start equal to end and do not count.
            std::int64_t start = std::max(a.dataPosition, b.dataPosition);
            std::int64_t end = std::min(a.dataPosition + a.dataLength, b.dataPosition + b.dataLength);
            if (a.dataLength == 0 || b.dataLength == 0 || start >= end) continue;
            // Counting goes on past the limit, so that the number of pairs left out is known after
            // the loops.
            if (++overlaps <= findingsPerKind) {
                findings.add(path + ": byte " + std::to_string(start) + ": channels " + std::to_string(i + 1) + " and " +
                             std::to_string(j + 1) + ": blocks overlap in bytes " + std::to_string(start) + " to " +
                             std::to_string(end - 1));
            }
        }
    }
    if (overlaps > findingsPerKind) {
        // With 50 overlapping pairs, 20 were counted by add() and the other 30 are added here.
        findings.count += static_cast<std::int64_t>(overlaps - findingsPerKind);
        outf("%s: %zu more overlapping pairs of channels\n", path.c_str(), overlaps - findingsPerKind);
    }
}

// The header comes first because it gives the data file's path and the DataPoints and
// NumberOfChannels the lines are compared with. One scan of the data file then serves all the
// checks on lines, listed names and tokens.
void checkText(const std::string& path, const CheckOptions& options, Findings& findings) {
    TextDescription header = describeTextHeader(path);
    if (!header.error.empty()) {
        findings.add(path + ": " + withoutLineFeed(header.error));
        return;
    }
    const std::string& data = header.dataPath;
    DataScan scan = scanDataFile(data, false, findingsPerKind);
    if (!scan.readable) {
        findings.add(data + ": cannot open: " + std::strerror(scan.error));
        return;
    }
    // A channel list that splits into no names counts as no selection, so all lines are checked.
    std::vector<std::string> listed = options.haveChannels ? splitChannelList(options.channels) : std::vector<std::string>{};
    bool selection = !listed.empty();
    auto isListed = [&](const std::string& name) {
        return std::any_of(listed.begin(), listed.end(), [&](const std::string& n) { return equalsIgnoringAsciiCase(n, name); });
    };
    // Lines whose values reach the result.
    auto wanted = [&](const DataLine& line) { return !selection || (line.named && isListed(line.name)); };
    // A binary search, which needs scan.lines in ascending order of line number. Null means the
    // scan has no entry for that line. The pointer refers into scan.lines, which must not change
    // while it is in use.
    auto lineOf = [&](std::int64_t number) -> const DataLine* {
        auto found = std::lower_bound(scan.lines.begin(), scan.lines.end(), number,
                                      [](const DataLine& l, std::int64_t n) { return l.number < n; });
        return found != scan.lines.end() && found->number == number ? &*found : nullptr;
    };
    std::int64_t channelLines = 0;
    for (const DataLine& line : scan.lines) {
        std::string where = data + ":" + std::to_string(line.number) + ": ";
        if (!line.named) {
            if (!selection) findings.add(where + std::to_string(line.values) + " values on a line without a channel name");
            continue;
        }
        // Counted before the selection is applied, because NumberOfChannels is compared with all
        // the named lines of the file.
        ++channelLines;
        if (!wanted(line) || line.values == header.dataPoints) continue;
        // The effect of a wrong count depends on the selection. With DataPoints 100 and a line of
        // 98 values, a selected channel's column ends in 2 zeros, while without a selection the
        // values of later lines move up by 2.
        findings.add(where + "channel " + line.name + ": " + std::to_string(line.values) + " values, DataPoints is " +
                     std::to_string(header.dataPoints) +
                     (line.values > header.dataPoints
                          ? (selection ? " (the rest runs into the next column)" : " (later values shift)")
                          : (selection ? " (the rest of the column stays 0)" : " (later values shift)")));
    }
    if (!selection && channelLines != header.channelCount) {
        findings.add(data + ": " + std::to_string(channelLines) + " channel lines, NumberOfChannels is " +
                     std::to_string(header.channelCount));
    }
    for (const std::string& name : listed) {
        bool found = std::any_of(scan.lines.begin(), scan.lines.end(),
                                 [&](const DataLine& l) { return l.named && equalsIgnoringAsciiCase(l.name, name); });
        // Each entry of the list is looked up by itself, so a missing name that is listed twice is
        // reported twice.
        if (!found) findings.add(path + ": --channels: no line is named \"" + name + "\" (its column stays 0)");
    }
    for (const TokenIssue& issue : scan.issues) {
        const DataLine* line = lineOf(issue.line);
        // An issue on a line the scan has no entry for is reported even with a selection, since
        // nothing shows that the line is unwanted.
        if (line != nullptr && !wanted(*line)) continue;
        std::string where = data + ":" + std::to_string(issue.line) + ":" + std::to_string(issue.column) + ": ";
        if (line != nullptr && line->named) where += "channel " + line->name + ", ";
        where += "value " + std::to_string(issue.valueIndex) + ": ";
        switch (issue.kind) {
            case TokenIssue::droppedBeforeLineFeed:
                findings.add(where + quoted(issue.text) + " is dropped: no blank before the line feed");
                break;
            case TokenIssue::tabSeparated:
                findings.add(where + quoted(issue.text) + " holds tab-separated values: only its first number counts");
                break;
            case TokenIssue::notANumber:
                findings.add(where + quoted(issue.text) + " is not a number: it reads as its numeric start, or 0");
                break;
        }
    }
    // Indexed by TokenIssue's kind, like scan.issueCounts, so the order here must follow the
    // values 0 to 2 of that enumeration.
    static const char* const kinds[3] = {"values dropped before a line feed", "tab-separated values",
                                         "tokens that are not numbers"};
    for (int k = 0; k < 3; ++k) {
        // Counts beyond those shown; with a selection they may include lines not selected.
        std::int64_t more = scan.issueCounts[k] - static_cast<std::int64_t>(std::count_if(
                                                       scan.issues.begin(), scan.issues.end(),
                                                       [&](const TokenIssue& i) { return i.kind == k; }));
        // issueCounts holds all the issues met and scan.issues those collected: 50 met and 20
        // collected give 30 more.
        if (more > 0) {
            findings.count += more;
            outf("%s: %" PRId64 " more %s\n", data.c_str(), more, kinds[k]);
        }
    }
}

}  // namespace

// Returns 0 without findings and 1 with any. A recording that cannot be opened is itself a
// finding, so it gives 1 too.
int runCheck(const CheckOptions& options) {
    Findings findings;
    if (looksLikeTextHeader(options.input)) {
        checkText(options.input, options, findings);
    } else {
        checkBinary(options.input, findings);
    }
    if (findings.count == 0) outf("%s: no findings\n", forTerminal(options.input).c_str());
    // BlockWriter does not write its buffer when destroyed, so text not flushed before the return
    // would be lost.
    flushStandardOutput();
    return findings.count == 0 ? 0 : 1;
}
