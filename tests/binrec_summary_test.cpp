// getFileInfo and what every call derives from the header and the channel
// table: base rate, sample counts, longest channel; the null return.
#include <algorithm>
#include <filesystem>

#include "binrec_fixture.h"

using namespace binrec_testing;

namespace {

using SummaryTest = BinrecTest;

TEST_F(SummaryTest, BaseRateIsTheIteratedValueNotTheQuotient) {
    struct Case {
        std::uint16_t divisor;
        int rate;
    };
    // The divisors from 2400 on are those where the iteration lands one below 76800 / D.
    const Case cases[] = {{0, 76800},   {1, 76800},  {2, 38400},  {3, 25600},  {7, 10971},  {75, 1024},
                          {192, 400},   {2400, 31},  {2560, 29},  {3072, 24},  {3200, 23},  {3840, 19},
                          {4800, 15},   {5120, 14},  {6400, 11},  {7680, 9},   {9600, 7},   {65535, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.divisor);
        std::string path = writeRecording("rate.bin", makeLayout(c.divisor, {}));

        HostCallResult info = callGetFileInfo(path);
        EXPECT_EQ(info.console, "");  // no channels, and the summary prints no rate line
        MatrixCopy summary = returned(info);
        ASSERT_EQ(summary.rows, 3u);
        ASSERT_EQ(summary.columns, 1u);
        EXPECT_EQ(summary.values, (std::vector<double>{double(c.rate), 0.0, 0.0}));

        HostCallResult full = callReadFile(path);
        EXPECT_EQ(full.console, "rate = " + std::to_string(c.rate) + "\n");
        MatrixCopy matrix = returned(full);
        EXPECT_EQ(matrix.rows, 0u);
        EXPECT_EQ(matrix.columns, 1u);
    }
}

TEST_F(SummaryTest, PrintsEachSampleCountAndReportsTheLongest) {
    SampleLayout layout = makeLayout(75, {{1, 1, 1, counting(1000, 0)}, {1, 1, 1, counting(500, 0)}});
    ASSERT_EQ(layout.channels[0].dataLength, 2000u);
    ASSERT_EQ(layout.channels[1].dataLength, 1000u);
    HostCallResult info = callGetFileInfo(writeRecording("two.bin", layout));
    EXPECT_EQ(info.console, "size: 1000\nsize: 500\n");
    EXPECT_EQ(returned(info).values, (std::vector<double>{1024.0, 2.0, 1000.0}));
}

TEST_F(SummaryTest, SampleCountIsLengthOverWidthAndTheLongestWinsWherever) {
    // Widths 1, 2 and 4 bytes; lengths that are not whole samples drop the rest; longest last.
    SampleLayout layout = makeLayout(3, {{2, 1, 1, counting(5, 0)}, {0, 4, 2, counting(7, 0)}, {1, 1, 1, counting(9, 0)}});
    layout.channels[0].dataLength = 23;  // 5 whole samples of 4 bytes, 3 bytes over
    layout.channels[2].dataLength = 17;  // 8 whole samples of 2 bytes
    HostCallResult info = callGetFileInfo(writeRecording("counts.bin", layout));
    EXPECT_EQ(info.console, "size: 5\nsize: 7\nsize: 8\n");
    EXPECT_EQ(returned(info).values, (std::vector<double>{25600.0, 3.0, 8.0}));
}

TEST_F(SummaryTest, AnUnopenableRecordingGivesNullAndNoMessage) {
    const std::string missing = dir.file("missing.bin");
    const std::string folder = dir.file("folder.bin");
    std::filesystem::create_directory(folder);
    for (const std::string& path : {missing, folder}) {
        SCOPED_TRACE(path);
        HostCallResult results[] = {callGetFileInfo(path), callReadFile(path, nullptr), callReadFileEx(path, 0, 10)};
        for (HostCallResult& result : results) {
            EXPECT_FALSE(result.outcome.failed) << result.outcome.message;
            EXPECT_EQ(result.matrix, nullptr);
            EXPECT_EQ(result.console, "");
        }
    }
    EXPECT_EQ(standalone::liveMatrices(), liveAtStart);
}

TEST_F(SummaryTest, ExportsExactlyTheThreeCalls) {
    std::vector<std::string> names = testing_support::exportedFunctions(testing_support::binDir() + "/libbinrec.so");
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"getFileInfo", "readFile", "readFileEx"}));
}

}  // namespace
