// readFileEx: the row arithmetic of a window, its time column, and rows that
// are those of the full read.
#include <climits>

#include "binrec_fixture.h"

using namespace binrec_testing;

namespace {

using WindowedReadTest = BinrecTest;

// Time of a window's rows: skip rows' time, then repeated addition.
std::vector<double> windowTime(std::int32_t rate, std::int64_t skip, std::size_t rows) {
    std::vector<double> time(rows);
    // The step is rarely an exact double: 1000 / 10971 is rounded, while 1000 / 1024 is exactly
    // 0.9765625. The tests compare these times exactly, so the start must come from one
    // multiplication and each later row from an addition; computing (skip + row) * step could
    // differ in the last bits.
    const double step = 1000.0 / rate;
    double t = static_cast<double>(skip) * step;
    for (double& cell : time) {
        cell = t;
        t = t + step;
    }
    return time;
}

// Checks every window against the full read of the same recording.
void expectWindowsMatchFullRead(const std::string& path, std::int32_t rate) {
    HostCallResult fullCall = callReadFile(path, nullptr);
    MatrixCopy full = returned(fullCall);
    const auto rowCount = static_cast<std::int64_t>(full.rows);
    // The table below needs enough rows for skips such as 11 and rowCount - 7, so that rowCount -
    // w.skip cannot turn negative further down.
    ASSERT_GT(rowCount, 20);
    struct Window {
        std::int64_t skip;
        std::int32_t count;
    };
    // Both ends of the recording, counts that stop inside it or reach past it, a skip of all rows,
    // and zero or negative counts, which take all rows from skip on.
    const Window windows[] = {{0, 1},  {1, 1},    {2, 3},   {3, 5},   {7, 100}, {11, 13}, {rowCount / 3, 17},
                              {rowCount / 2, 0},  {rowCount - 7, 5},  {rowCount - 2, 0},  {rowCount - 1, 1},
                              {rowCount, 4},      {rowCount / 3, static_cast<std::int32_t>(rowCount / 3 + 1)},
                              {5, -1},            {0, static_cast<std::int32_t>(rowCount)}};
    for (const Window& w : windows) {
        SCOPED_TRACE(testing::Message() << "skip " << w.skip << " count " << w.count);
        HostCallResult call = callReadFileEx(path, static_cast<std::int32_t>(w.skip), w.count);
        EXPECT_EQ(call.console, fullCall.console);
        MatrixCopy window = returned(call);
        // What is left after the skip, capped by a positive count. With 1000 rows, skip 993 and
        // count 5 give 5 of the 7 left; skip 1000 and count 4 give 0.
        std::int64_t rows = rowCount - w.skip;
        if (w.count > 0 && rows > w.count) rows = w.count;
        ASSERT_EQ(window.rows, static_cast<std::size_t>(rows));
        ASSERT_EQ(window.columns, full.columns);
        // Checked against windowTime and not against the full read's rows, whose rounding may
        // differ when the step is inexact.
        EXPECT_EQ(window.column(0), windowTime(rate, w.skip, window.rows));
        for (std::size_t c = 1; c < full.columns; ++c) {
            for (std::size_t r = 0; r < window.rows; ++r) {
                ASSERT_EQ(window.at(r, c), full.at(static_cast<std::size_t>(w.skip) + r, c)) << "row " << r << " column " << c;
            }
        }
    }
}

TEST_F(WindowedReadTest, SkipTenCountFiveAtRate1024) {
    const std::vector<std::int64_t> fast = counting(20, 100);
    const std::vector<std::int64_t> half = counting(10, 1);
    const std::vector<std::int64_t> third = counting(7, -3);  // 21 positions: one more than M
    std::string path = writeRecording("d75.bin", makeLayout(75, {{1, 1, 1, fast}, {0, 2, 1, half}, {2, 1, 3, third}}));
    HostCallResult result = callReadFileEx(path, 10, 5);
    MatrixCopy window = returned(result);
    ASSERT_EQ(window.rows, 5u);
    ASSERT_EQ(window.columns, 4u);
    EXPECT_EQ(window.column(0), (std::vector<double>{9.765625, 10.7421875, 11.71875, 12.6953125, 13.671875}));
    for (std::size_t r = 0; r < 5; ++r) {
        // The position counts rows of the full read. At row 10 the divider 2 channel is at sample
        // 5 (value 6) and the divider 3 channel at sample 3 (value 0); the window then shows 6, 6,
        // 7, 7, 8 and 0, 0, 1, 1, 1.
        std::int64_t position = 10 + static_cast<std::int64_t>(r);
        EXPECT_EQ(window.at(r, 1), expandedAt(fast, 1, position));
        EXPECT_EQ(window.at(r, 2), expandedAt(half, 2, position));
        EXPECT_EQ(window.at(r, 3), expandedAt(third, 3, position));
    }
    // Offsets are hexadecimal bytes: 20 two-byte samples end at 40 (28), and 10 one-byte samples
    // more at 50 (32). The third rate is 1024 / 3 cut to 341.
    EXPECT_EQ(result.console,
              "rate = 1024\nsize: 20\nsize: 10\nsize: 7\n"
              "scanrate=1024\nchanneloff: 0\n\nscanrate=512\nchanneloff: 28\n\nscanrate=341\nchanneloff: 32\n\n");
}

TEST_F(WindowedReadTest, DividerFourAfterSkippingTwoRows) {
    std::string path = writeRecording("g4.bin", makeLayout(75, {{0, 1, 1, counting(16, 0)}, {0, 2, 2, {5, 6, 7, 8}}}));
    HostCallResult result = callReadFileEx(path, 2, 6);
    // The dividers multiply, 2 * 2 = 4: sample 5 holds rows 0 to 3 and sample 6 rows 4 to 7, so
    // the window starts halfway through the first hold.
    EXPECT_EQ(returned(result).column(2), (std::vector<double>{5, 5, 6, 6, 6, 6}));
}

TEST_F(WindowedReadTest, RowCountFollowsSkipAndCount) {
    std::string path = writeRecording("rows.bin", makeLayout(75, {{1, 1, 1, counting(20, 0)}, {0, 1, 2, counting(4, 9)}}));
    HostCallResult full = callReadFile(path, nullptr);
    // Called for its effect: the matrix has to be released here for the live count at the end to
    // match.
    returned(full);
    struct Case {
        std::int32_t skip;
        std::int32_t count;
        std::size_t rows;
    };
    // There are 20 rows, set by the longer channel. A skip at or past the end gives an empty
    // matrix, not an error, and INT32_MAX would overflow if skip and count were added in 32 bits.
    const Case cases[] = {{0, 0, 20},   {0, -3, 20},  {15, 10, 5}, {19, 0, 1},       {20, 0, 0},
                          {20, 5, 0},   {25, 0, 0},   {25, 3, 0},  {INT32_MAX, 1, 0}, {3, INT32_MAX, 17}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "skip " << c.skip << " count " << c.count);
        HostCallResult result = callReadFileEx(path, c.skip, c.count);
        EXPECT_EQ(result.console, full.console);  // same lines, whatever the window
        MatrixCopy window = returned(result);
        EXPECT_EQ(window.rows, c.rows);
        EXPECT_EQ(window.columns, 3u);
    }
    EXPECT_EQ(standalone::liveMatrices(), liveAtStart);
}

TEST_F(WindowedReadTest, SkipZeroCountZeroIsTheFullRead) {
    std::string path = dir.file("sample.bin");
    ASSERT_TRUE(writeSampleRecording(path, 8, 500, 75, 2));
    HostCallResult full = callReadFile(path, nullptr);
    HostCallResult window = callReadFileEx(path, 0, 0);
    EXPECT_EQ(window.console, full.console);
    MatrixCopy fullMatrix = returned(full);
    MatrixCopy windowMatrix = returned(window);
    EXPECT_EQ(windowMatrix.rows, fullMatrix.rows);
    EXPECT_EQ(windowMatrix.columns, fullMatrix.columns);
    EXPECT_EQ(windowMatrix.values, fullMatrix.values);
}

TEST_F(WindowedReadTest, WindowsAreTheFullReadsRowsWithPaddingAndOverreach) {
    // Full rate; padded from row 999; longer than M; empty; padded from row 700; dividers 2 x 2.
    SampleLayout layout = makeLayout(7, {{1, 1, 1, counting(1000, 0)},
                                         {0, 3, 1, counting(333, 1)},
                                         {2, 2, 2, counting(300, -150)},
                                         {1, 1, 2, {}},
                                         {0, 7, 1, counting(100, 100)},
                                         {1, 2, 2, counting(251, 1000)}});
    expectWindowsMatchFullRead(writeRecording("mixed.bin", layout), 10971);
}

TEST_F(WindowedReadTest, WindowsAreTheFullReadsRowsOnAGeneratedRecording) {
    std::string path = dir.file("generated.bin");
    ASSERT_TRUE(writeSampleRecording(path, 20, 1001, 7, 3));
    HostCallResult info = callGetFileInfo(path);
    EXPECT_EQ(returned(info).values, (std::vector<double>{10971.0, 20.0, 1001.0}));
    expectWindowsMatchFullRead(path, 10971);
}

}  // namespace
