// The text reader with one thread and with several on data files large
// enough to be parsed in parallel: the same matrices, bit for bit, in
// sequential and in selection mode, with lines that spill over into the next
// column, values past the matrix, repeated channels and lines of every kind.
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "txtrec_fixture.h"

using namespace testing_support;
using namespace txtrec_test;

namespace {

class TxtrecThreadsTest : public TxtrecTest {
protected:
    void TearDown() override {
        unsetenv("RECREAD_THREADS");
        TxtrecTest::TearDown();
    }

    MatrixCopy readWith(const char* threads, const std::string& header, const char* list) {
        setenv("RECREAD_THREADS", threads, 1);
        MatrixCopy matrix = read(header, list);
        unsetenv("RECREAD_THREADS");
        return matrix;
    }
};

bool sameBits(const MatrixCopy& a, const MatrixCopy& b) {
    return a.rows == b.rows && a.columns == b.columns &&
           std::memcmp(a.values.data(), b.values.data(), a.values.size() * sizeof(double)) == 0;
}

// One channel's line: name, count values (some with a decimal comma), then the line's end.
std::string channelLine(const std::string& name, int count, unsigned seed, const std::string& ending) {
    std::mt19937 random(seed);
    std::string line = name + " ";
    char value[32];
    for (int i = 0; i < count; ++i) {
        int size = std::snprintf(value, sizeof value, "%d.%03u ", static_cast<int>(random() % 2000) - 1000,
                                 static_cast<unsigned>(random() % 1000));
        if (i % 97 == 0) value[size - 5] = ',';
        line.append(value, static_cast<std::size_t>(size));
    }
    return line + ending;
}

TEST_F(TxtrecThreadsTest, SeveralThreadsReadWhatOneReads) {
    const int points = 200'000;
    std::string data;
    data += channelLine("Fp1", points, 1, "\n");
    data += channelLine("Fp2", points + 4321, 2, "\n");      // spills into the next column
    data += channelLine("F3", points - 5000, 3, "\r\n");     // short, CRLF
    data += channelLine("", 777, 4, "\n");                   // starts with a blank: continues F3
    data += channelLine("F4", points, 5, "7\n");             // the value before the line feed is dropped
    data += channelLine("Unlisted", 20'000, 6, "\n");
    data += channelLine("fp1", 1000, 7, "\n");               // the same channel again
    data += channelLine("C3", points, 8, "\n");
    data += channelLine("C4", points, 9, "");                // no final line feed
    ASSERT_GT(data.size(), std::size_t{8} << 20);
    const std::string header = writeRecording(headerText(6, points, 500), data);

    const char* lists[] = {nullptr, "C3", "F4:Fp1:C4", "fp2:F3:C4:Fp2", "Nothing:C3", "Unlisted:F4"};
    for (const char* list : lists) {
        SCOPED_TRACE(list == nullptr ? "no list" : list);
        MatrixCopy single = readWith("1", header, list);
        ASSERT_EQ(single.rows, static_cast<std::size_t>(points));
        for (const char* threads : {"2", "4", "13"}) {
            SCOPED_TRACE(threads);
            EXPECT_TRUE(sameBits(single, readWith(threads, header, list)));
        }
    }
}

TEST_F(TxtrecThreadsTest, ManyShortLinesAndKnownValues) {
    // 400,000 lines of three values: every piece holds many lines.
    std::string data;
    for (int line = 0; line < 400'000; ++line) {
        data += (line % 2 == 0 ? "A " : "B ") + std::to_string(line) + " " + std::to_string(-line) + " 0,5 \n";
    }
    ASSERT_GT(data.size(), std::size_t{8} << 20);
    const std::string header = writeRecording(headerText(2, 600'000, 1000), data);
    for (const char* list : {static_cast<const char*>(nullptr), "b:a"}) {
        SCOPED_TRACE(list == nullptr ? "no list" : list);
        MatrixCopy single = readWith("1", header, list);
        MatrixCopy several = readWith("6", header, list);
        EXPECT_TRUE(sameBits(single, several));
        if (list == nullptr) {
            // Sequential: line l holds values 3l .. 3l + 2 over both columns.
            EXPECT_EQ(several.at(3 * 1234, 1), 1234.0);
            EXPECT_EQ(several.at(3 * 1234 + 1, 1), -1234.0);
            EXPECT_EQ(several.at(599'999, 2), 0.5);
        } else {
            // Selection: every line starts again at row 0 of its column; the last of each name stays.
            EXPECT_EQ(several.at(0, 1), 399'999.0);
            EXPECT_EQ(several.at(1, 2), -399'998.0);
            EXPECT_EQ(several.at(3, 1), 0.0);
        }
    }
}

}  // namespace
