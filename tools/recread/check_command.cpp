// recread check: what in a recording the readers read other than it appears.
// Reads only; the readers' results are not touched.
#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include "checked_output.h"
#include "commands.h"
#include "failure_text.h"
#include "recording_handles.h"
#include "runtime/ascii_case.h"
#include "tools/file_kind_text.h"
#include "tools/terminal_text.h"

namespace {

// Limits the overlap findings and each kind of token issue separately, so one frequent problem
// cannot crowd out the others. Findings about single channels or lines are not limited.
constexpr std::size_t findingsPerKind = 20;

// Prints each finding as soon as it is added and keeps the total that decides the exit status.
// Code that sums up several findings in one line raises count itself, so the total still covers
// those not printed one by one.
struct Findings {
    std::int64_t count = 0;
    void add(const std::string& line) {
        ++count;
        outf("%s\n", forTerminal(line).c_str());
    }
};

// A failure as a finding: with the file in front unless the text names it;
// for a file of another kind, what it is.
std::string failureFinding(const std::string& path, TriedReader tried, const recread_error& error) {
    // This comes first because a file of another kind is better explained by what it is than by
    // the reader's error; that text is returned as it stands, without the path in front.
    if (std::optional<std::string> kind = otherKindText(path, tried, error.status, recreadCommands)) return *kind;
    std::string text = failureText(error);
    return failureNamesItsFile(error) ? text : pathText(path) + ": " + text;
}

// A token shown with its tabs visible.
std::string valueCount(std::int64_t count) { return std::to_string(count) + (count == 1 ? " value" : " values"); }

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

// One line of the data file as the reader reads it.
struct DataLine {
    std::int64_t number = 0;
    bool named = false;
    std::string name;
    std::int64_t values = 0;
};

// An issue the core reported, with its token copied out.
struct TokenIssue {
    int kind = RECREAD_ISSUE_DROPPED;
    std::int64_t line = 0;
    std::int64_t column = 0;
    std::int64_t valueIndex = 0;
    std::string text;
};

// Sizes the arrays of IssueLog and the list of summary texts, and is the bound take() checks
// before it uses a kind as an index.
constexpr std::size_t issueKinds = 3;

// The first findingsPerKind issues of each kind, and how many there are.
struct IssueLog {
    std::vector<TokenIssue> shown;
    std::int64_t counts[issueKinds] = {0, 0, 0};
    std::size_t shownOfKind[issueKinds] = {0, 0, 0};

    // The callback handed to the core's scan, with the log passed as user. Every issue of a known
    // kind is counted, but only the first ones are stored, so memory stays bounded however many
    // bad tokens a file holds. It returns 0 in every case, also for a kind it does not know, which
    // it skips.
    static int take(void* user, const recread_text_issue* issue) {
        auto& log = *static_cast<IssueLog*>(user);
        if (issue->kind < 0 || static_cast<std::size_t>(issue->kind) >= issueKinds) return 0;
        const auto kind = static_cast<std::size_t>(issue->kind);
        ++log.counts[kind];
        if (log.shownOfKind[kind] < findingsPerKind) {
            ++log.shownOfKind[kind];
            log.shown.push_back({issue->kind, issue->line, issue->column, issue->value_index,
                                 std::string(issue->text, issue->length)});
        }
        return 0;
    }
};

void checkBinary(const std::string& path, Findings& findings) {
    BinaryRecording recording(path);
    // A recording that cannot be opened is itself a finding, so the check then ends with status 1
    // like any other finding.
    if (!recording.ok()) {
        findings.add(failureFinding(path, TriedReader::binary, recording.error()));
        return;
    }
    const std::vector<recread_channel_info>& channels = recording.channels();
    const std::int64_t fileSize = recording.info().file_size;
    const std::string shown = pathText(path);
    for (std::size_t i = 0; i < channels.size(); ++i) {
        const recread_channel_info& c = channels[i];
        const auto width = static_cast<std::uint32_t>(c.width);
        std::string where = shown + ": byte " + std::to_string(c.data_position) + ": channel " + std::to_string(i + 1) + ": ";
        if (c.samples < c.declared_samples) {
            findings.add(where + "block truncated: " + std::to_string(c.declared_samples) + " samples declared, " +
                         std::to_string(c.samples) + " in the file (" + std::to_string(c.data_length) +
                         " bytes declared, the file ends at byte " + std::to_string(fileSize) + ")");
        }
        // A length of 10 bytes with 4-byte samples leaves 10 % 4 = 2 bytes at the end that form no
        // sample. This is tested apart from truncation, so one channel can get both findings.
        if (c.data_length % width != 0) {
            findings.add(where + "block length " + std::to_string(c.data_length) + " is not a whole number of " +
                         std::to_string(c.width) + "-byte samples: the last " + std::to_string(c.data_length % width) +
                         " bytes are not read");
        }
    }
    std::size_t overlaps = 0;
    for (std::size_t i = 0; i < channels.size(); ++i) {
        const recread_channel_info& a = channels[i];
        // Starting at i + 1 compares each pair of channels once and no channel with itself.
        for (std::size_t j = i + 1; j < channels.size(); ++j) {
            const recread_channel_info& b = channels[j];
            std::int64_t start = std::max(a.data_position, b.data_position);
            // end is one past the last shared byte: blocks at 100 with 50 bytes and at 140 with 20
            // give start 140 and end 150, reported as bytes 140 to 149. Blocks that only touch
            // have start equal to end and are passed over. The lengths are the declared ones, so a
            // truncated block counts in full.
            std::int64_t end = std::min(a.data_position + a.data_length, b.data_position + b.data_length);
            if (a.data_length == 0 || b.data_length == 0 || start >= end) continue;
            // Counting goes on past the limit so that the rest can be summed up below: of 25
            // overlaps 20 are printed, and the summary adds the other 5 to the count.
            if (++overlaps <= findingsPerKind) {
                findings.add(shown + ": byte " + std::to_string(start) + ": channels " + std::to_string(i + 1) + " and " +
                             std::to_string(j + 1) + ": blocks overlap in bytes " + std::to_string(start) + " to " +
                             std::to_string(end - 1));
            }
        }
    }
    if (overlaps > findingsPerKind) {
        findings.count += static_cast<std::int64_t>(overlaps - findingsPerKind);
        outf("%s: %zu more overlapping pairs of channels\n", forTerminal(shown).c_str(), overlaps - findingsPerKind);
    }
}

void checkText(const std::string& path, const CheckOptions& options, Findings& findings) {
    TextRecording recording(path);
    if (!recording.ok()) {
        findings.add(failureFinding(path, TriedReader::text, recording.error()));
        return;
    }
    const recread_text_info& header = recording.info();
    const std::string data = pathText(recording.dataPath());  // as messages show it
    IssueLog issues;
    // The issues are only collected here. They are printed at the end, because choosing and
    // labelling them needs the channel name of their line, which comes from the lines copied next.
    if (recording.scan(&IssueLog::take, &issues) != RECREAD_OK) {
        findings.add(failureFinding(path, TriedReader::text, recording.error()));
        return;
    }
    std::vector<DataLine> lines;
    for (const recread_text_line& line : recording.lines()) {
        DataLine copy{line.number, line.name != nullptr, "", line.values};
        if (copy.named) copy.name.assign(line.name, line.name_length);
        lines.push_back(std::move(copy));
    }
    std::vector<std::string> listed = options.haveChannels ? recording.columnNames(options.channels.c_str())
                                                           : std::vector<std::string>{};
    // An option that yields no names counts as no selection, and the whole file is then checked.
    bool selection = !listed.empty();
    // Names match without regard to ASCII case, both when choosing lines and when looking for
    // listed names that no line has.
    auto sameName = [](const std::string& a, const std::string& b) {
        return equalsAsciiFolded(a.data(), a.size(), b.data(), b.size());
    };
    auto isListed = [&](const std::string& name) {
        return std::any_of(listed.begin(), listed.end(), [&](const std::string& n) { return sameName(n, name); });
    };
    // Lines whose values reach the result.
    auto wanted = [&](const DataLine& line) { return !selection || (line.named && isListed(line.name)); };
    auto lineOf = [&](std::int64_t number) -> const DataLine* {
        // The binary search relies on lines being in ascending order of number. A number without
        // an entry gives null instead of a neighbouring line.
        auto found = std::lower_bound(lines.begin(), lines.end(), number,
                                      [](const DataLine& l, std::int64_t n) { return l.number < n; });
        return found != lines.end() && found->number == number ? &*found : nullptr;
    };
    std::int64_t channelLines = 0;
    for (const DataLine& line : lines) {
        std::string where = data + ":" + std::to_string(line.number) + ": ";
        if (!line.named) {
            if (!selection) findings.add(where + valueCount(line.values) + " on a line without a channel name");
            continue;
        }
        // Counted before the selection is applied, so the total covers every named line.
        ++channelLines;
        // With DataPoints 1000 and a selection, a line of 990 values leaves 10 zeros in its column
        // and one of 1010 runs 10 values into the next. Without a selection either one shifts the
        // values that follow.
        if (!wanted(line) || line.values == header.data_points) continue;
        findings.add(where + "channel " + nameText(line.name, shownNameCharacters) + ": " + valueCount(line.values) +
                     ", DataPoints is " +
                     std::to_string(header.data_points) +
                     (line.values > header.data_points
                          ? (selection ? " (the rest runs into the next column)" : " (later values shift)")
                          : (selection ? " (the rest of the column stays 0)" : " (later values shift)")));
    }
    if (!selection && channelLines != header.channels) {
        findings.add(data + ": " + std::to_string(channelLines) + " channel lines, NumberOfChannels is " +
                     std::to_string(header.channels));
    }
    for (const std::string& name : listed) {
        bool found = std::any_of(lines.begin(), lines.end(), [&](const DataLine& l) { return l.named && sameName(l.name, name); });
        if (!found) findings.add(pathText(path) + ": --channels: no line is named \"" + name + "\" (its column stays 0)");
    }
    for (const TokenIssue& issue : issues.shown) {
        const DataLine* line = lineOf(issue.line);
        // An issue whose line has no entry is still reported, only without a channel name, since
        // nothing shows that it lies outside the selection.
        if (line != nullptr && !wanted(*line)) continue;
        std::string where = data + ":" + std::to_string(issue.line) + ":" + std::to_string(issue.column) + ": ";
        if (line != nullptr && line->named) where += "channel " + nameText(line->name, shownNameCharacters) + ", ";
        where += "value " + std::to_string(issue.valueIndex) + ": ";
        switch (issue.kind) {
            case RECREAD_ISSUE_DROPPED:
                findings.add(where + quoted(issue.text) + " is dropped: no blank before the line feed");
                break;
            case RECREAD_ISSUE_TAB_SEPARATED:
                findings.add(where + quoted(issue.text) + " holds tab-separated values: only its first number counts");
                break;
            default:
                findings.add(where + quoted(issue.text) + " is not a number: it reads as its numeric start, or 0");
                break;
        }
    }
    // Indexed by issue kind, so the order must follow the numeric values of the RECREAD_ISSUE
    // constants.
    static const char* const kinds[issueKinds] = {"values dropped before a line feed", "tab-separated values",
                                                  "tokens that are not numbers"};
    for (std::size_t k = 0; k < issueKinds; ++k) {
        // Counts beyond those shown; with a selection they may include lines not selected.
        std::int64_t more = issues.counts[k] - static_cast<std::int64_t>(issues.shownOfKind[k]);
        if (more > 0) {
            findings.count += more;
            outf("%s: %" PRId64 " more %s\n", forTerminal(data).c_str(), more, kinds[k]);
        }
    }
}

}  // namespace

int runCheck(const CheckOptions& options) {
    Findings findings;
    // Everything that is not a text header goes to the binary check, including files of no known
    // kind; opening them fails there and failureFinding says why.
    if (recread_identify(options.input.c_str()) == RECREAD_KIND_TEXT_HEADER) {
        checkText(options.input, options, findings);
    } else {
        checkBinary(options.input, findings);
    }
    if (findings.count == 0) outf("%s: no findings\n", forTerminal(pathText(options.input)).c_str());
    // Flushed before returning, so that a failed write ends the program here instead of letting it
    // report a status for findings nobody received.
    flushStandardOutput();
    return findings.count == 0 ? 0 : 1;
}
