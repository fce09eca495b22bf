// The scan of a text recording's data file: each line's number, offset,
// name and count of the values the reader stores from it, and the issues
// of values the reader reads other than they appear, by the parser's rules.
#include <string>
#include <vector>

#include "core_text_fixture.h"

using namespace core_text_test;
using txtrec_test::headerText;

namespace {

class CoreTextScanTest : public CoreTextTest {};

struct ExpectedLine {
    std::int64_t number;
    const char* name;  // null: the line starts with a blank
    std::int64_t values;
};

std::vector<recread_text_line> scannedLines(const TextHandle& handle) {
    std::vector<recread_text_line> lines(static_cast<std::size_t>(recread_text_line_count(handle.handle)));
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(recread_text_line_get(handle.handle, static_cast<std::int64_t>(i), &lines[i]), RECREAD_OK);
    }
    return lines;
}

TEST_F(CoreTextScanTest, LinesWithTheirNamesAndValueCounts) {
    // The data file's lines, each with what the scan finds in it (nothing
    // for a line that holds neither a name nor a value).
    struct Line {
        std::string text;
        bool listed;
        const char* name;
        std::int64_t values;
    };
    const Line lines[] = {
          {"Fp1 1 2 3 \n", true, "Fp1", 3},
          {" 4 5 \n", true, nullptr, 2},                 // continues Fp1
          {"\n", false, nullptr, 0},
          {"Fp2 1,5 2,5\r\n", true, "Fp2", 1},           // CR LF: the value before the line feed is dropped
          {"x,y  7 \r\n", true, "x.y", 1},               // a comma in the name reads as a full stop
          {"noblank\n", false, nullptr, 0},              // a name the line feed drops: no line
          {"   \n", false, nullptr, 0},                  // blanks only
          {"Named \n", true, "Named", 0},                // a name without values
          {"a\rb\t 6\t7 \t \n", true, "ab\t", 2},        // CR left out, tab part of the token
          {"C\r 8 9", true, "C", 2},                     // last line, no line feed: its last value counts
    };
    std::string data;
    std::vector<ExpectedLine> expected;
    std::vector<std::int64_t> offsets;
    std::int64_t number = 0;
    for (const Line& line : lines) {
        ++number;
        if (line.listed) {
            expected.push_back({number, line.name, line.values});
            offsets.push_back(static_cast<std::int64_t>(data.size()));
        }
        data += line.text;
    }
    TextHandle handle(writeRecording(headerText(4, 10, 1000), data));
    ASSERT_EQ(handle.status, RECREAD_OK);
    EXPECT_EQ(recread_text_line_count(handle.handle), 0);
    ASSERT_EQ(recread_text_scan(handle.handle, nullptr, nullptr), RECREAD_OK);
    std::vector<recread_text_line> found = scannedLines(handle);
    ASSERT_EQ(found.size(), expected.size());
    for (std::size_t i = 0; i < found.size(); ++i) {
        SCOPED_TRACE("line " + std::to_string(expected[i].number));
        EXPECT_EQ(found[i].number, expected[i].number);
        EXPECT_EQ(found[i].offset, offsets[i]);
        EXPECT_EQ(found[i].values, expected[i].values);
        if (expected[i].name == nullptr) {
            EXPECT_EQ(found[i].name, nullptr);
            EXPECT_EQ(found[i].name_length, 0u);
        } else {
            ASSERT_NE(found[i].name, nullptr);
            EXPECT_EQ(std::string(found[i].name, found[i].name_length), expected[i].name);
        }
    }
    // A scan with an issue callback finds the same lines; a later scan replaces them.
    auto none = [](void*, const recread_text_issue*) { return 0; };
    ASSERT_EQ(recread_text_scan(handle.handle, none, nullptr), RECREAD_OK);
    EXPECT_EQ(scannedLines(handle).size(), expected.size());
    writeRecording(headerText(4, 10, 1000), "Only 1 \n");
    ASSERT_EQ(recread_text_scan(handle.handle, nullptr, nullptr), RECREAD_OK);
    ASSERT_EQ(recread_text_line_count(handle.handle), 1);
    EXPECT_EQ(std::string(scannedLines(handle)[0].name, 4), "Only");
}

struct Issue {
    int kind;
    std::int64_t line;
    std::int64_t column;
    std::int64_t valueIndex;
    std::string text;
    bool operator==(const Issue&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Issue& issue) {
    return out << "{kind " << issue.kind << ", line " << issue.line << ", column " << issue.column << ", value "
               << issue.valueIndex << ", \"" << issue.text << "\"}";
}

struct IssueLog {
    std::vector<Issue> issues;
    std::size_t stopAfter = 0;  // 0: never stop
};

int collectIssue(void* user, const recread_text_issue* issue) {
    auto& log = *static_cast<IssueLog*>(user);
    log.issues.push_back({issue->kind, issue->line, issue->column, issue->value_index,
                          std::string(issue->text, issue->length)});
    return log.stopAfter != 0 && log.issues.size() >= log.stopAfter;
}

TEST_F(CoreTextScanTest, IssuesInFileOrderWithTheirPlaces) {
    const std::string longToken = std::string(50, 'y');
    const std::string data = std::string("A 1 2x 3\t4 \t5\t 6\n") +  // not a number, tab-separated, fine, dropped
                             " 1,5 abc\r\n" +                           // nameless; dropped before CR LF
                             "B ,5x \n" +                               // a comma shown as a full stop
                             "C " + longToken + " \n" +                 // the first 40 bytes
                             "noname\n" +                               // a dropped name is no issue
                             "D -  +7 1e 1e+3 1.5e-3 \n" +              // the number rules
                             "E 5 x";                                   // ended by the end of the file
    TextHandle handle(writeRecording(headerText(4, 10, 1000), data));
    ASSERT_EQ(handle.status, RECREAD_OK);
    IssueLog log;
    ASSERT_EQ(recread_text_scan(handle.handle, collectIssue, &log), RECREAD_OK);
    const std::vector<Issue> expected = {
          {RECREAD_ISSUE_NOT_A_NUMBER, 1, 5, 2, "2x"},
          {RECREAD_ISSUE_TAB_SEPARATED, 1, 8, 3, "3\t4"},
          {RECREAD_ISSUE_DROPPED, 1, 16, 5, "6"},
          {RECREAD_ISSUE_DROPPED, 2, 6, 2, "abc"},
          {RECREAD_ISSUE_NOT_A_NUMBER, 3, 3, 1, ".5x"},
          {RECREAD_ISSUE_NOT_A_NUMBER, 4, 3, 1, longToken.substr(0, 40)},
          {RECREAD_ISSUE_NOT_A_NUMBER, 6, 3, 1, "-"},
          {RECREAD_ISSUE_NOT_A_NUMBER, 6, 9, 3, "1e"},
          {RECREAD_ISSUE_NOT_A_NUMBER, 7, 5, 2, "x"},
    };
    EXPECT_EQ(log.issues, expected);
    EXPECT_EQ(recread_text_line_count(handle.handle), 6);

    // Stopped by the callback: the scan succeeds with the lines up to there,
    // and a column read scans again in full.
    IssueLog stopped;
    stopped.stopAfter = 4;
    ASSERT_EQ(recread_text_scan(handle.handle, collectIssue, &stopped), RECREAD_OK);
    EXPECT_EQ(stopped.issues, std::vector<Issue>(expected.begin(), expected.begin() + 4));
    EXPECT_EQ(recread_text_line_count(handle.handle), 2);
    TextResult whole = readWhole(handle, "E:D");
    ASSERT_EQ(whole.status, RECREAD_OK);
    EXPECT_TRUE(sameBits(readColumn(handle, "E:D", 1), whole.column(1)));
    EXPECT_TRUE(sameBits(readColumn(handle, "E:D", 2), whole.column(2)));
    EXPECT_EQ(whole.column(2), (std::vector<double>{0, 7, 1, 1000, 0.0015, 0, 0, 0, 0, 0}));
    EXPECT_EQ(recread_text_line_count(handle.handle), 6);
}

}  // namespace
