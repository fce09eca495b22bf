// The text data parser with several threads and small windows, pieces and
// carries, so that every boundary a large file meets (window ends inside a
// token, inside a name, on a line feed, lines longer than a window, pieces
// of one line) falls on short inputs. Whatever the plan, the values must be
// bit for bit those of one thread.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/text/channel_list.h"
#include "core/text/data_parser.h"
#include "core/text/data_scan.h"
#include "support/test_support.h"

namespace {

using testing_support::TempDir;

struct Parsed {
    std::string fatal;  // empty when the file was parsed
    std::vector<double> values;
};

// The data parsed into a rows x columns buffer whose column 0 holds a marker.
Parsed parse(const std::string& path, const char* list, std::size_t rows, std::size_t columns, const ParsePlan& plan) {
    ChannelList channels;
    ReadFailure fatal{};
    EXPECT_TRUE(splitChannelList(list, channels, fatal));
    Parsed parsed{"", std::vector<double>(rows * columns, 0.0)};
    for (std::size_t r = 0; r < rows; ++r) parsed.values[r] = -1.0 - static_cast<double>(r);
    std::FILE* file = std::fopen(path.c_str(), "rb");
    EXPECT_NE(file, nullptr);
    if (file == nullptr) return parsed;
    if (!parseDataFile(file, channels, rows, columns, parsed.values.data(), plan, fatal)) {
        parsed.fatal = "status " + std::to_string(fatal.status) + (fatal.what != nullptr ? fatal.what : "");
    }
    std::fclose(file);
    return parsed;
}

bool sameBits(const std::vector<double>& a, const std::vector<double>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

// A data file of lines of channel names and values, with everything the
// token rules know: commas, carriage returns, tabs, runs of blanks, lines
// starting with a blank, values before a line feed, empty lines, unknown
// and repeated names, long and short lines, and sometimes no final line feed.
std::string randomData(unsigned seed) {
    std::mt19937 random(seed);
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    const char* names[] = {"A", "b", "C", "a", "Zed", "c", "B"};
    const char* values[] = {"1", "-2.5", "3,25", "1e3", "0.000001", "12345678901234567890", "x", ".5", "-", "7\t8",
                            "1\r2", "4e-400", "1e400", "-0", "123.456", "99999999.99999999"};
    std::string text;
    const int lines = 1 + pick(12);
    for (int l = 0; l < lines; ++l) {
        int shape = pick(10);
        if (shape == 0) {
            text += "\n";
            continue;
        }
        if (shape == 1) text += " ";  // the line continues the previous channel
        if (shape != 1) text += names[pick(7)];
        text += shape == 2 ? "  " : " ";
        const int count = pick(4) == 0 ? 40 + pick(40) : pick(9);
        for (int v = 0; v < count; ++v) {
            text += values[pick(16)];
            text += pick(8) == 0 ? "  " : " ";
        }
        if (pick(4) == 0) text += values[pick(16)];  // dropped by the line feed
        text += pick(5) == 0 ? "\r\n" : "\n";
    }
    if (pick(3) == 0) text += "A 5 6";  // no final line feed
    return text;
}

// Plans that cut everything small: windows of a few bytes to a few kilobytes,
// carries that fit or do not, pieces of single lines.
std::vector<ParsePlan> smallPlans() {
    std::vector<ParsePlan> plans;
    for (unsigned threads : {2u, 8u}) {
        for (std::size_t window : {std::size_t{5}, std::size_t{37}, std::size_t{4096}}) {
            for (std::size_t carry : {std::size_t{0}, std::size_t{1} << 16}) {
                plans.push_back(ParsePlan{threads, 0, window, carry, 1});
            }
        }
    }
    return plans;
}

TEST(ParsingThreadsTest, EveryPlanGivesTheValuesOfOneThread) {
    TempDir dir;
    const std::string path = dir.file("x.dat");
    const std::vector<ParsePlan> plans = smallPlans();
    struct Shape {
        const char* list;
        std::size_t rows;
        std::size_t columns;
    };
    const Shape shapes[] = {{nullptr, 5, 4}, {nullptr, 200, 3}, {"A", 6, 2}, {"b:a", 4, 3},
                            {"C:A:C", 5, 4}, {"zz:B", 3, 3},   {"a:b:c", 50, 4}};
    for (unsigned seed = 1; seed <= 40; ++seed) {
        const std::string data = randomData(seed);
        testing_support::writeBytes(path, data);
        for (const Shape& shape : shapes) {
            Parsed single = parse(path, shape.list, shape.rows, shape.columns, ParsePlan{1});
            ASSERT_EQ(single.fatal, "");
            for (const ParsePlan& plan : plans) {
                Parsed several = parse(path, shape.list, shape.rows, shape.columns, plan);
                ASSERT_EQ(several.fatal, "");
                ASSERT_TRUE(sameBits(single.values, several.values))
                      << "seed " << seed << ", list " << (shape.list ? shape.list : "none") << ", threads "
                      << plan.threads << ", window " << plan.windowBytes << ", carry " << plan.carryBytes;
            }
        }
    }
}

// A line table as text: number, offset, name (or "-" for none) and values
// of each line, and whether it reaches the end of the file.
std::string linesText(const DataLineTable& table) {
    std::string text = table.complete ? "complete\n" : "incomplete\n";
    for (std::size_t i = 0; i < table.count; ++i) {
        const DataLineEntry& line = table.entries[i];
        text += std::to_string(line.number) + " " + std::to_string(line.offset) + " " +
                (line.named ? std::string(table.nameOf(line), line.nameLength) : std::string("-")) + " " +
                std::to_string(line.values) + "\n";
    }
    return text;
}

// The lines of a scan as text (linesText), or the status of a failed scan.
std::string scanned(const std::string& path, const ParsePlan& plan) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    EXPECT_NE(file, nullptr);
    if (file == nullptr) return "";
    DataLineTable table;
    ReadFailure failure{};
    const bool ok = scanDataFile(fileno(file), table, nullptr, nullptr, nullptr, failure, plan);
    std::fclose(file);
    if (!ok) return "status " + std::to_string(failure.status);
    return linesText(table);
}

// The scan finds the same lines with every plan as on one thread, and the
// lines are those of the file (a hand-made case, so that agreement is not
// agreement in a common fault).
TEST(ParsingThreadsTest, EveryPlanScansTheLinesOfOneThread) {
    TempDir dir;
    const std::string path = dir.file("x.dat");
    const std::vector<ParsePlan> plans = smallPlans();
    for (unsigned seed = 1; seed <= 40; ++seed) {
        testing_support::writeBytes(path, randomData(seed));
        const std::string single = scanned(path, ParsePlan{1});
        ASSERT_EQ(single.rfind("complete\n", 0), 0u) << single;
        for (const ParsePlan& plan : plans) {
            ASSERT_EQ(scanned(path, plan), single)
                  << "seed " << seed << ", threads " << plan.threads << ", window " << plan.windowBytes << ", carry "
                  << plan.carryBytes;
        }
    }
    testing_support::writeBytes(path, "A 1 2,5 3 \n\n 4 5\nB\nC\r 6 \nD,x 7 \r\nE");
    const std::string expected = "complete\n1 0 A 3\n3 12 - 1\n5 19 C 1\n6 25 D.x 1\n7 33 E 0\n";
    for (const ParsePlan& plan : {ParsePlan{1}, ParsePlan{4, 0, 3, 0, 1}, ParsePlan{4, 0, 7, 64, 1}}) {
        EXPECT_EQ(scanned(path, plan), expected) << "threads " << plan.threads << ", window " << plan.windowBytes;
    }
}

// The lines a parse collects as it goes, as text in the form of scanned's.
std::string collected(const std::string& path, const char* list, const ParsePlan& plan) {
    ChannelList channels;
    ReadFailure failure{};
    EXPECT_TRUE(splitChannelList(list, channels, failure));
    std::vector<double> values(4 * 6, 0.0);
    std::FILE* file = std::fopen(path.c_str(), "rb");
    EXPECT_NE(file, nullptr);
    if (file == nullptr) return "";
    DataLineTable table;
    LineCollector lines(table, FileState{});
    const bool ok = parseDataFile(fileno(file), channels, 4, 6, values.data(), plan, failure, nullptr, &lines);
    std::fclose(file);
    if (!ok) return "status " + std::to_string(failure.status);
    return linesText(table);
}

// A parse given a collector leaves the lines of a scan, whatever the plan
// cuts into windows, pieces and carries, and whether a channel list makes
// it skip lines.
TEST(ParsingThreadsTest, EveryPlanCollectsTheLinesOfAScan) {
    TempDir dir;
    const std::string path = dir.file("x.dat");
    std::vector<ParsePlan> plans = smallPlans();
    plans.push_back(ParsePlan{1});
    for (unsigned seed = 1; seed <= 40; ++seed) {
        testing_support::writeBytes(path, randomData(seed));
        const std::string single = scanned(path, ParsePlan{1});
        for (const char* list : {static_cast<const char*>(nullptr), "b:a", "zz"}) {
            for (const ParsePlan& plan : plans) {
                ASSERT_EQ(collected(path, list, plan), single)
                      << "seed " << seed << ", list " << (list ? list : "none") << ", threads " << plan.threads
                      << ", window " << plan.windowBytes << ", carry " << plan.carryBytes;
            }
        }
    }
}

// Known results with several threads, so that agreement above is not
// agreement in a common fault.
TEST(ParsingThreadsTest, SpillOverDuplicatesAndDroppedValuesWithSeveralThreads) {
    TempDir dir;
    const std::string path = dir.file("x.dat");
    struct Case {
        const char* name;
        std::string data;
        const char* list;
        std::size_t rows;
        std::size_t columns;
        std::vector<double> expected;  // columns 1 on
    };
    const Case cases[] = {
          {"sequential over lines, spill-over, values past the matrix dropped",
           "A 1 2 3 \nB 4 \nC 5 6 7 8 9 \n", nullptr, 2, 4, {1, 2, 3, 4, 5, 6}},
          {"a listed line runs into the next column", "X 9 \nA 1 2 3 \nB 4 \n", "a:b", 2, 3, {1, 2, 4, 0}},
          {"a repeated line overwrites the earlier one", "A 1 2 \nB 3 4 \nA 5 \n", "A:B", 2, 3, {5, 2, 3, 4}},
          {"a line starting with a blank continues a skipped line", "Q 1 \n 2 \nA 3 \n 4 \n", "A", 3, 2, {3, 4, 0}},
          {"CRLF lines drop the value before the line feed", "A 1 2\r\nB 3 \r\n", nullptr, 3, 2, {1, 3, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing_support::writeBytes(path, c.data);
        for (const ParsePlan& plan : {ParsePlan{1}, ParsePlan{4, 0, 3, 0, 1}, ParsePlan{4, 0, 8, 64, 1}}) {
            Parsed parsed = parse(path, c.list, c.rows, c.columns, plan);
            ASSERT_EQ(parsed.fatal, "");
            std::vector<double> channels(parsed.values.begin() + static_cast<std::ptrdiff_t>(c.rows), parsed.values.end());
            EXPECT_EQ(channels, c.expected) << "threads " << plan.threads << ", window " << plan.windowBytes;
        }
    }
}

// Past tokenLimit bytes a token is cut: a longer name is looked up by its
// first tokenLimit bytes, a longer value reads as the number they give.
TEST(ParsingThreadsTest, TokensAreCutAtTheLimit) {
    TempDir dir;
    const std::string path = dir.file("x.dat");
    const std::string longName(tokenLimit, 'N');
    // Whole: 1e1048576 x 1e-1048576 = 1; cut: 1 followed by 1048575 zeros, beyond the largest double.
    const std::string longValue = "1" + std::string(tokenLimit, '0') + "e-1048576";
    // Exactly at the limit a token is still whole.
    const std::string limitValue = "0." + std::string(tokenLimit - 3, '0') + "5";
    const std::string data = "X 1 \n" + longName + "tail 2 " + longValue + " 3 \n" + "A " + limitValue + " " +
                             longValue + ",5 4 \n";
    testing_support::writeBytes(path, data);
    const std::string list = longName + ":A";
    for (const ParsePlan& plan : {ParsePlan{1}, ParsePlan{4, 0, 1 << 16, 1 << 16, 1}, ParsePlan{4, 0, 4 << 20, 0, 1}}) {
        SCOPED_TRACE(plan.threads);
        Parsed parsed = parse(path, list.c_str(), 3, 3, plan);
        ASSERT_EQ(parsed.fatal, "");
        EXPECT_EQ(parsed.values[3], 2.0);
        EXPECT_TRUE(std::isinf(parsed.values[4]) && parsed.values[4] > 0) << parsed.values[4];
        EXPECT_EQ(parsed.values[5], 3.0);
        EXPECT_EQ(parsed.values[6], 0.0);  // 0.000...5 underflows: the token was read whole
        EXPECT_TRUE(std::isinf(parsed.values[7]));
        EXPECT_EQ(parsed.values[8], 4.0);
    }
}

}  // namespace
