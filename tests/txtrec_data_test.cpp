// Parsing of the text data file: token rules, sequential and selection mode,
// values beyond the matrix, long tokens, blocks, the time column.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "txtrec_fixture.h"

using namespace testing_support;
using namespace txtrec_test;

namespace {

using Columns = std::vector<std::vector<double>>;

// Writes a header and a data file for each case, reads them through the fixture and compares the
// matrix exactly: column 0 is the time, the channels follow, and cells that no value reaches stay
// 0. Without a channel list, values fill the matrix in file order, whatever line they stand on;
// with a list, each line is matched by name and its values go to that name's column. Some tests
// stretch tokens and files beyond the reader's block size.
class TxtrecDataTest : public TxtrecTest {};

TEST_F(TxtrecDataTest, WorkedRecordingWithoutListAndWithSelections) {
    std::string header = writeRecording(headerText(2, 3, 1000), "A 1 2 3 \nB 4,5 5 6 \n");
    struct Case {
        const char* list;
        Columns expected;
    };
    // The list sets the order of the columns, and its names match in upper or lower case: "B:A"
    // puts B's line first.
    const Case cases[] = {
          {nullptr, {{1, 2, 3}, {4.5, 5, 6}}},
          {"b", {{4.5, 5, 6}}},
          {"B:A", {{4.5, 5, 6}, {1, 2, 3}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list == nullptr ? "no list" : c.list);
        MatrixCopy matrix = read(header, c.list);
        ASSERT_EQ(matrix.rows, 3u);
        ASSERT_EQ(matrix.columns, c.expected.size() + 1);
        // An interval of 1000 gives a step of 1000 / (1000000 / 1000) = 1.
        EXPECT_EQ(matrix.column(0), (std::vector<double>{0, 1, 2}));
        EXPECT_EQ(channelColumns(matrix), c.expected);
    }
}

// One channel, three points: what each data file puts in column 1.
TEST_F(TxtrecDataTest, TokenRules) {
    struct Case {
        const char* name;
        std::string data;
        std::vector<double> expected;
    };
    // A blank stores the value before it, while a line feed directly behind a value discards it.
    // In the CRLF case the carriage returns vanish, so 1 and 3 meet a blank and are kept, 2 meets
    // the line feed and is lost: 1, 3, 0. A number counts as far as it can be read, so "1.5.3"
    // gives 1.5 and the single token "1\t2" gives 1.
    const Case cases[] = {
          {"blank before line feed", "A 1.5 2.5 \n", {1.5, 2.5, 0}},
          {"value before line feed dropped", "A 1.5 2.5\n", {1.5, 0, 0}},
          {"last line without line feed keeps its value", "A 1.5 2.5", {1.5, 2.5, 0}},
          {"comma is a decimal point", "A 1,25 -0,5 3 ", {1.25, -0.5, 3}},
          {"tab is part of a token", "A 1\t2 3\t\t4 5 \n", {1, 3, 5}},
          {"leading tab, vertical tab and form feed skipped", "A \t2 \v\t-3 \f4 \n", {2, -3, 4}},
          {"carriage returns ignored anywhere", "A 1\r.5 \r2\r 3 \r\n", {1.5, 2, 3}},
          {"runs of blanks", "A   1    2 \n", {1, 2, 0}},
          {"malformed numbers", "A x 1.5.3 7e \n", {0, 1.5, 7}},
          {"line starting with a blank continues", "A 1 \n 2 \n\n   3 ", {1, 2, 3}},
          {"CRLF lines", "A 1 \r\n 2\r\n 3 \r\n", {1, 3, 0}},
          {"empty file", "", {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MatrixCopy matrix = read(writeRecording(headerText(1, 3, 1000), c.data));
        ASSERT_EQ(matrix.columns, 2u);
        EXPECT_EQ(matrix.column(1), c.expected);
    }
}

TEST_F(TxtrecDataTest, SequentialModeStoresValuesInFileOrderAndDropsWhatDoesNotFit) {
    struct Case {
        const char* name;
        std::string data;
        Columns expected;
    };
    // The 4 cells are filled one after another and the names place nothing: in "A 1 2 3" the 3
    // already opens the second column, and B's 4 goes below it.
    const Case cases[] = {
          {"lines of P values fill the columns in line order", "Z 1 2 \nY 3 4 \n", {{1, 2}, {3, 4}}},
          {"a long line shifts later values", "A 1 2 3 \nB 4 \n", {{1, 2}, {3, 4}}},
          {"a short line shifts later values", "A 1 \nB 2 3 4 \n", {{1, 2}, {3, 4}}},
          {"values beyond the matrix are dropped", "A 1 2 3 4 5 6 7 8 \nB 9 9 9 \n", {{1, 2}, {3, 4}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MatrixCopy matrix = read(writeRecording(headerText(2, 2, 1000), c.data));
        EXPECT_EQ(channelColumns(matrix), c.expected);
    }
}

TEST_F(TxtrecDataTest, SelectionModePlacesListedChannels) {
    const std::string data = "FP1 1 2 \nFp2 3 4 \nO1 5 6 7 8 9 \n 10 \nC3 11 12 \n";
    struct Case {
        const char* list;
        Columns expected;
    };
    // A listed line writes from the top of its column and does not stop at the column's end. For
    // "O1:C3", O1 puts 5 6 in its own column and 7 8 in the next, 9 and 10 fall outside, and C3
    // then replaces 7 8 with 11 12. X has no line, so there 7 8 remain.
    const Case cases[] = {
          {"Fp2:Fp1", {{3, 4}, {1, 2}}},
          {"fp1", {{1, 2}}},
          {"::Fp2:::fp1::", {{3, 4}, {1, 2}}},
          {"Fp1:fP1", {{1, 2}, {0, 0}}},     // duplicates kept, the first match wins
          {"Cz:C3", {{0, 0}, {11, 12}}},     // listed but absent: left at 0
          {"O1:C3", {{5, 6}, {11, 12}}},     // runs on into C3's column, C3 then overwrites it
          {"C3:O1", {{11, 12}, {5, 6}}},     // runs past the last column: dropped, nothing written outside
          {"Fp1:O1:X", {{1, 2}, {5, 6}, {7, 8}}},
          {"Fp", {{0, 0}}},                  // names match whole
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list);
        MatrixCopy matrix = read(writeRecording(headerText(5, 2, 1000), data), c.list);
        ASSERT_EQ(matrix.rows, 2u);
        EXPECT_EQ(channelColumns(matrix), c.expected);
    }
}

TEST_F(TxtrecDataTest, LineStartingWithBlankKeepsSkipAndWritePosition) {
    // " 8" follows the unlisted B (still skipped); " 2" follows A (continues its column).
    MatrixCopy matrix = read(writeRecording(headerText(2, 3, 1000), "B 9 \n 8 \nA 1 \n 2 \n"), "A");
    // Had " 2" started the column anew, the result would be 2, 0, 0.
    EXPECT_EQ(matrix.column(1), (std::vector<double>{1, 2, 0}));
}

TEST_F(TxtrecDataTest, ColonOnlyAndEmptyListsReadAllChannels) {
    std::string header = writeRecording(headerText(2, 2, 1000), "A 1 2 \nB 3 4 \n");
    // A list without a single name counts as no list, not as a selection of nothing.
    for (const char* list : {"", ":", ":::"}) {
        SCOPED_TRACE(list);
        MatrixCopy matrix = read(header, list);
        EXPECT_EQ(channelColumns(matrix), (Columns{{1, 2}, {3, 4}}));
    }
}

TEST_F(TxtrecDataTest, LongTokensAreUsedWhole) {
    // A value of 5000 characters whose exponent comes last, and names that
    // agree in their first hundreds of characters.
    std::string longValue = std::string("1").append(4990, '0').append("e-4990");
    std::string commaValue = std::string("0,").append(3000, '0').append("25e3000");
    // The names differ only in character 301, so comparing shortened names would pick the first
    // line, with 1 2, instead.
    std::string stem(300, 'N');
    std::string data = stem + "a 1 2 \n" + stem + "b " + longValue + " " + commaValue + " \n";
    std::string list = stem + "B";
    MatrixCopy matrix = read(writeRecording(headerText(2, 2, 1000), data), list.c_str());
    EXPECT_EQ(matrix.column(1), (std::vector<double>{1, 0.25}));
    MatrixCopy all = read(dir.file("rec.hdr"));
    EXPECT_EQ(channelColumns(all), (Columns{{1, 2}, {1, 0.25}}));

    // A name and a value longer than a read block.
    std::string hugeName(600000, 'Q');
    std::string hugeValue = std::string("2").append(600000, '0').append("e-600000");
    std::string hugeData = std::string("Other 5 \n") + hugeName + " " + hugeValue + " 3 \n";
    MatrixCopy huge = read(writeRecording(headerText(1, 2, 1000), hugeData), hugeName.c_str());
    EXPECT_EQ(huge.column(1), (std::vector<double>{2, 3}));
}

// A data file of several megabytes is read in blocks: every kind of token
// must survive being cut at a block's end.
TEST_F(TxtrecDataTest, TokensCutAtBlockEndsAreReadWhole) {
    const char* const shapes[] = {"%d.%03d", "-%d,%03d", "%d.%03d\r", "+%d.%03de0", "\t%d.%03d", "%d.%03d\tx"};
    const int points = 800000;
    std::string data = "A ";
    std::vector<double> expected;
    expected.reserve(points);
    char token[64];
    for (int i = 0; i < points; ++i) {
        // Each i with i % 6 == 5 gets the shape with a tab inside, other multiples of 7 one of the
        // first five, and the rest the plain one. For i = 21 that is shape 21 % 5 = 1, "-21,021",
        // expected as -21.021.
        const char* shape = shapes[i % 6 == 5 ? 5 : (i % 7 == 0 ? i % 5 : 0)];
        std::snprintf(token, sizeof token, shape, i % 1000, i % 997);
        data += token;
        data += ' ';
        std::snprintf(token, sizeof token, "%d.%03d", i % 1000, i % 997);
        double magnitude = std::strtod(token, nullptr);
        expected.push_back(shape[0] == '-' ? -magnitude : magnitude);
    }
    data += "\n";
    ASSERT_GT(data.size(), std::size_t{5} << 20);
    MatrixCopy matrix = read(writeRecording(headerText(1, points, 1000), data));
    ASSERT_EQ(matrix.rows, static_cast<std::size_t>(points));
    std::vector<double> column = matrix.column(1);
    std::size_t mismatches = 0;
    for (int i = 0; i < points; ++i) {
        // The count rises only for a wrong row, since && skips its right side otherwise; the first
        // 5 are shown, the rest only counted.
        if (column[i] != expected[i] && mismatches++ < 5) ADD_FAILURE() << "row " << i << ": " << column[i];
    }
    EXPECT_EQ(mismatches, 0u);
}

TEST_F(TxtrecDataTest, NamesCutAtBlockEndsAreMatchedWhole) {
    // A skipped first line of about 4 MiB puts the next line's name across a
    // block's end at one of these lengths, for any block size dividing 4 MiB.
    for (std::size_t length = (std::size_t{4} << 20) - 4; length <= (std::size_t{4} << 20) + 1; ++length) {
        SCOPED_TRACE(length);
        // "skip " and the line feed take 6 bytes, so "Wanted" starts at offset length. At 4 MiB -
        // 4 the boundary falls between "Want" and "ed", at 4 MiB just before the name.
        std::string data = "skip " + std::string(length - 6, '7') + "\n" + "Wanted 42 \n";
        MatrixCopy matrix = read(writeRecording(headerText(2, 1, 1000), data), "wanted");
        EXPECT_EQ(matrix.column(1), std::vector<double>{42});
    }
}

TEST_F(TxtrecDataTest, TimeColumnByRepeatedAddition) {
    struct Case {
        int interval;
        std::vector<double> expected;
    };
    // Built from two divisions and summed one by one, because 0.003 or 3 * step could differ in
    // the last bit and the comparison is exact.
    double step = 1000.0 / (1000000.0 / 3);
    const Case cases[] = {
          {2000, {0, 2, 4, 6}},
          {-1000, {0, -1, -2, -3}},
          {3, {0, step, step + step, step + step + step}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.interval);
        // The data line holds no values: the time column does not depend on them.
        MatrixCopy matrix = read(writeRecording(headerText(1, 4, c.interval), "A "));
        EXPECT_EQ(matrix.column(0), c.expected);
    }
}

}  // namespace
