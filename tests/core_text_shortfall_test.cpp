// The reading core's account of what a text read leaves short
// (recread_text_shortfall_get): the facts every consumer words its warnings
// from, checked against the cells the read really leaves zero.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "core_text_fixture.h"

namespace {

using core_text_test::CoreTextTest;
using core_text_test::readWhole;
using core_text_test::TextHandle;

struct Facts {
    std::int64_t lines, cells, zeroCells;
    std::vector<std::string> shortLines;  // "line name values column"
    std::vector<std::int64_t> unknown;
};

Facts shortfallOf(const TextHandle& text, const char* list) {
    recread_text_shortfall facts{};
    EXPECT_EQ(recread_text_shortfall_get(text.handle, list, &facts), RECREAD_OK);
    Facts found{facts.lines, facts.cells, facts.zero_cells, {}, {}};
    for (std::int64_t i = 0; i < facts.short_lines; ++i) {
        recread_text_short_line line{};
        EXPECT_EQ(recread_text_short_line_get(text.handle, i, &line), RECREAD_OK);
        found.shortLines.push_back(std::to_string(line.line) + " " + std::string(line.name, line.name_length) + " " +
                                   std::to_string(line.values) + " " + std::to_string(line.column));
    }
    for (std::int64_t i = 0; i < facts.unknown_names; ++i) {
        std::int64_t column = 0;
        EXPECT_EQ(recread_text_unknown_name_get(text.handle, i, &column), RECREAD_OK);
        found.unknown.push_back(column);
    }
    recread_text_short_line beyond{};
    EXPECT_EQ(recread_text_short_line_get(text.handle, facts.short_lines, &beyond), RECREAD_E_ARGUMENT);
    return found;
}

// Cells after the time column, from the result's end, that the read left zero (the data holds no zeros).
std::int64_t trailingZeros(const core_text_test::TextResult& result) {
    std::int64_t zeros = 0;
    for (std::size_t i = result.values.size(); i > result.rows && result.values[i - 1] == 0.0; --i) ++zeros;
    return zeros;
}

// The fixtures of the shortfall: short lines, lines missing, nameless lines, names no line has.
struct ShortfallCase {
    const char* what;
    int channels;
    const char* data;  // three points each
    const char* list;
    Facts expected;
};
const ShortfallCase shortfallCases[] = {
      {"all there", 2, "A 1 2 3 \nB 4 5 6 \n", nullptr, {2, 6, 0, {}, {}}},
      {"a line missing", 3, "A 1 2 3 \nB 4 5 6 \n", nullptr, {2, 9, 3, {}, {}}},
      {"a line short, its values run on", 2, "A 1 2 3 \nB 4 5 \n", nullptr, {2, 6, 1, {"2 B 2 2"}, {}}},
      {"a nameless line continues its channel", 2, "A 1 2 \n 3 \nB 4 5 6 \n", nullptr, {2, 6, 0, {}, {}}},
      {"lines beyond the channels", 1, "A 1 2 \nB 4 5 6 \n", nullptr, {2, 3, 0, {"1 A 2 1"}, {}}},
      {"a file cut in its first line", 2, "A 1 ", nullptr, {1, 6, 5, {"1 A 1 1"}, {}}},
      {"a listed line short", 2, "A 1 2 3 \nB 4 5 \n", "b:A", {2, 6, -1, {"2 B 2 1"}, {}}},
      {"the longest line of a name counts", 2, "A 1 \nB 4 5 6 \na 1 2 3 \n", "A", {3, 3, -1, {}, {}}},
      {"names no line has, each once as typed", 2, "A 1 2 3 \nB 4 5 6 \n", "A:Nope:b:nope:Nope:A",
       {2, 18, -1, {}, {2, 4}}},
};

TEST_F(CoreTextTest, TheShortfallNamesWhatTheReadLeavesZero) {
    for (const ShortfallCase& c : shortfallCases) {
        SCOPED_TRACE(c.what);
        TextHandle text(writeRecording(txtrec_test::headerText(c.channels, 3, 1000), c.data));
        ASSERT_EQ(text.status, RECREAD_OK);
        const core_text_test::TextResult result = readWhole(text, c.list);
        ASSERT_EQ(result.status, RECREAD_OK);
        const Facts found = shortfallOf(text, c.list);
        EXPECT_EQ(found.lines, c.expected.lines);
        EXPECT_EQ(found.cells, c.expected.cells);
        EXPECT_EQ(found.zeroCells, c.expected.zeroCells);
        EXPECT_EQ(found.shortLines, c.expected.shortLines);
        EXPECT_EQ(found.unknown, c.expected.unknown);
        if (c.list == nullptr) {
            EXPECT_EQ(found.zeroCells, trailingZeros(result));
        }
        for (std::int64_t column : found.unknown) {
            for (std::size_t r = 0; r < result.rows; ++r) EXPECT_EQ(result.column(column)[r], 0.0);
        }
    }
}

// The handle's lines as text: number, offset, name ("-" for none) and values of each.
std::string linesOf(const TextHandle& text) {
    std::string found;
    for (std::int64_t i = 0; i < recread_text_line_count(text.handle); ++i) {
        recread_text_line line{};
        EXPECT_EQ(recread_text_line_get(text.handle, i, &line), RECREAD_OK);
        found += std::to_string(line.number) + " " + std::to_string(line.offset) + " " +
                 (line.name != nullptr ? std::string(line.name, line.name_length) : std::string("-")) + " " +
                 std::to_string(line.values) + "\n";
    }
    return found;
}

int countCalls(void* calls, std::uint64_t, std::uint64_t) {
    ++*static_cast<int*>(calls);
    return 0;
}

// A data file past the size that several threads read in pieces, with the
// fixtures' faults in it: a short line, a nameless line continuing one, a
// carriage return (a window the parser gives one thread), a line beyond the
// channels, the last line cut.
std::string largeData(std::int64_t points) {
    std::string data;
    auto line = [&](const std::string& name, std::int64_t values, const char* end) {
        data += name;
        for (std::int64_t v = 0; v < values; ++v) {
            data += ' ';
            data += std::to_string(v % 97);
        }
        data += end;
    };
    line("A", points, " \n");
    line("B", points / 2, " \n");
    line("", points / 3, " \n");  // continues B
    line("C,x", points - 7, " 1\r 2 \n");
    line("a", points / 4, " \n");
    line("D", points / 5, "");
    return data;
}

// A successful read leaves the handle the lines and the shortfall that a
// scan of the same file gives, on one thread and on several, and the
// shortfall after it makes no second pass over the data file.
TEST_F(CoreTextTest, AReadLeavesTheLinesOfAScan) {
    struct Recording {
        std::string what;
        int channels;
        int points;
        std::string data;
        const char* list;
    };
    std::vector<Recording> recordings;
    for (const ShortfallCase& c : shortfallCases) recordings.push_back({c.what, c.channels, 3, c.data, c.list});
    const int points = 1'200'000;
    const std::string large = largeData(points);
    ASSERT_GT(large.size(), std::size_t{8} << 20);
    for (const char* list : {static_cast<const char*>(nullptr), "b:A:Nope:c.x:a"}) {
        std::string what = "large, ";
        what += list != nullptr ? list : "no list";
        recordings.push_back({what, 3, points, large, list});
    }
    struct ThreadsUnset {
        ~ThreadsUnset() { unsetenv("RECREAD_THREADS"); }
    } unset;
    for (const char* threads : {"1", "5"}) {
        setenv("RECREAD_THREADS", threads, 1);
        for (const Recording& r : recordings) {
            SCOPED_TRACE(r.what + ", threads " + threads);
            const std::string header = writeRecording(txtrec_test::headerText(r.channels, r.points, 1000), r.data);
            TextHandle scanned(header);
            ASSERT_EQ(recread_text_scan(scanned.handle, nullptr, nullptr), RECREAD_OK);
            const std::string scannedLines = linesOf(scanned);
            const Facts scannedFacts = shortfallOf(scanned, r.list);
            TextHandle read(header);
            ASSERT_EQ(readWhole(read, r.list).status, RECREAD_OK);
            EXPECT_EQ(linesOf(read), scannedLines);
            recread_file_state seen{};
            recread_file_state now{};
            int changed = -1;
            ASSERT_EQ(recread_text_file_state(read.handle, &seen, &now, &changed), RECREAD_OK);
            EXPECT_EQ(changed, 0);
            EXPECT_EQ(seen.size, static_cast<std::int64_t>(r.data.size()));
            EXPECT_EQ(seen.inode, now.inode);
            int calls = 0;
            recread_text_set_progress(read.handle, countCalls, &calls);
            const Facts readFacts = shortfallOf(read, r.list);
            EXPECT_EQ(calls, 0);  // no scan
            EXPECT_EQ(readFacts.lines, scannedFacts.lines);
            EXPECT_EQ(readFacts.cells, scannedFacts.cells);
            EXPECT_EQ(readFacts.zeroCells, scannedFacts.zeroCells);
            EXPECT_EQ(readFacts.shortLines, scannedFacts.shortLines);
            EXPECT_EQ(readFacts.unknown, scannedFacts.unknown);
        }
    }
}

// Lines found by a scan (of a column read) or by a whole read, then the
// data file cut: the shortfall is of the file as it is now.
TEST_F(CoreTextTest, AShortfallTellsTheDataFileAsItIsNow) {
    for (bool whole : {false, true}) {
        SCOPED_TRACE(whole ? "lines of a read" : "lines of a scan");
        const std::string header = writeRecording(txtrec_test::headerText(2, 3, 1000), "A 1 2 3 \nB 4 5 6 \n");
        TextHandle text(header);
        if (whole) {
            ASSERT_EQ(readWhole(text, nullptr).status, RECREAD_OK);
        } else {
            std::vector<double> column(3);
            ASSERT_EQ(recread_text_read_column(text.handle, nullptr, 2, column.data()), RECREAD_OK);  // scans
        }
        EXPECT_EQ(shortfallOf(text, nullptr).zeroCells, 0);
        recread_file_state scanned{};
        recread_file_state now{};
        int changed = -1;
        ASSERT_EQ(recread_text_file_state(text.handle, &scanned, &now, &changed), RECREAD_OK);
        EXPECT_EQ(changed, 0);
        EXPECT_EQ(scanned.size, 18);
        // Cut after the scan (the size changes): scanned again, not told from the old lines.
        ASSERT_EQ(::truncate(dir.file("x.dat").c_str(), 12), 0);  // "A 1 2 3 \nB 4"
        ASSERT_EQ(recread_text_file_state(text.handle, &scanned, &now, &changed), RECREAD_OK);
        EXPECT_EQ(changed, 1);
        EXPECT_EQ(scanned.size, 18);
        EXPECT_EQ(now.size, 12);
        EXPECT_EQ(now.inode, scanned.inode);
        const Facts cut = shortfallOf(text, nullptr);
        EXPECT_EQ(cut.zeroCells, 2);  // the 4 ended by the file's end still counts
        EXPECT_EQ(cut.shortLines, std::vector<std::string>{"2 B 1 2"});
    }
}

}  // namespace
