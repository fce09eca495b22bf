// Data blocks that lie partly or wholly beyond the end of the file: every call
// counts only the whole samples the file holds and says so on the console;
// block positions are 64-bit, also far beyond 4 GiB of offsets.
#include "binrec_fixture.h"

using namespace binrec_testing;
using testing_support::writeBytes;

namespace {

using DamagedFileTest = BinrecTest;

// The three calls agree on the row count; returns the full read.
MatrixCopy expectCallsAgree(const std::string& path, double rate, double channels, double rows, const std::string& sizes) {
    HostCallResult info = callGetFileInfo(path);
    EXPECT_EQ(info.console, sizes);
    EXPECT_EQ(returned(info).values, (std::vector<double>{rate, channels, rows}));
    HostCallResult window = callReadFileEx(path, 0, 0);
    EXPECT_EQ(window.console.substr(0, window.console.find("scanrate")), "rate = 1024\n" + sizes);
    EXPECT_EQ(returned(window).rows, static_cast<std::size_t>(rows));
    HostCallResult full = callReadFile(path, nullptr);
    EXPECT_EQ(full.console, window.console);
    return returned(full);
}

TEST_F(DamagedFileTest, BlockCutShortCountsTheWholeSamplesPresent) {
    const std::vector<std::int64_t> complete = counting(10, 50);
    const std::vector<std::int64_t> cut = counting(100, 1000);
    std::vector<unsigned char> bytes = encodeRecording(makeLayout(75, {{1, 1, 1, complete}, {1, 1, 1, cut}}));
    bytes.resize(118 + 20 + 81);  // 40 samples of the second block and one byte of the 41st
    std::string path = dir.file("cut.bin");
    writeBytes(path, bytes);

    MatrixCopy matrix = expectCallsAgree(path, 1024, 2, 40,
                                         "size: 10\nsize: 40\n"
                                         "Warning: channel 2 is truncated: 100 samples declared, 40 in the file.\n");
    ASSERT_EQ(matrix.rows, 40u);
    for (std::size_t r = 0; r < 40; ++r) {
        EXPECT_EQ(matrix.at(r, 1), expandedAt(complete, 1, static_cast<std::int64_t>(r)));
        EXPECT_EQ(matrix.at(r, 2), static_cast<double>(cut[r]));
    }
}

TEST_F(DamagedFileTest, BlockBeyondTheEndHasNoSamples) {
    SampleLayout layout = makeLayout(75, {{0, 1, 1, counting(6, 1)}, {2, 1, 1, counting(3, 7)}});
    layout.channels[1].dataOffset = 5000;  // far past the end
    MatrixCopy matrix = expectCallsAgree(writeRecording("beyond.bin", layout), 1024, 2, 6,
                                         "size: 6\nsize: 0\n"
                                         "Warning: channel 2 is truncated: 3 samples declared, 0 in the file.\n");
    EXPECT_EQ(matrix.column(2), std::vector<double>(6, 0.0));
}

TEST_F(DamagedFileTest, HugeOffsetDoesNotWrapOntoTheHeader) {
    // In 32-bit arithmetic 38 + 40 + offset would wrap to 0, the start of the header.
    SampleLayout layout = makeLayout(75, {{0, 1, 1, counting(5, 1)}, {0, 1, 1, {}}});
    layout.channels[1].dataOffset = 0xFFFFFFFFu - 118 + 1;
    layout.channels[1].dataLength = 36;
    std::string path = writeRecording("wrap.bin", layout);
    MatrixCopy matrix = expectCallsAgree(path, 1024, 2, 5,
                                         "size: 5\nsize: 0\n"
                                         "Warning: channel 2 is truncated: 36 samples declared, 0 in the file.\n");
    EXPECT_EQ(matrix.column(2), std::vector<double>(5, 0.0));
    HostCallResult full = callReadFile(path, nullptr);
    EXPECT_NE(full.console.find("channeloff: FFFFFF8A\n"), std::string::npos);
    returned(full);
}

TEST_F(DamagedFileTest, WindowBeyondTwoGigabytesReadsItsOwnSamples) {
    // A sparse file whose one channel holds more samples than a matrix can have rows,
    // and a last block placed beyond 4 GiB; only the window's bytes exist on disk.
    SampleLayout layout;
    layout.rateDivisor = 75;
    layout.channels = {{0, 1, 1, 0, 0xFFFFFFFFu}, {1, 1, 1, 0xFFFFFFF0u, 8}};
    const std::int64_t dataArea = 36 + 2 * 40 + 2;
    const std::int64_t fileSize = dataArea + 0xFFFFFFF0ll + 8;
    std::string path =
        writeSparseFile("huge.bin", encodeRecording(layout), fileSize,
                        {{dataArea, {1, 2, 3}},
                         {dataArea + INT32_MAX - 3, {11, 12, 13, 14, 15, 16, 17, 18, 19}},
                         {dataArea + 0xFFFFFFF0ll, {0x12, 0x34, 0xAB, 0xCD, 0x00, 0x07, 0xFF, 0xFF}}});
    const std::int64_t firstChannelSamples = std::min<std::int64_t>(0xFFFFFFFFll, fileSize - dataArea);
    ASSERT_GT(firstChannelSamples, INT32_MAX);
    const std::string sizes = "size: " + std::to_string(firstChannelSamples) +
                              "\nWarning: channel 1 is truncated: 4294967295 samples declared, " +
                              std::to_string(firstChannelSamples) + " in the file.\nsize: 4\n";

    HostCallResult info = callGetFileInfo(path);
    EXPECT_EQ(info.console, sizes);
    EXPECT_EQ(returned(info).values, (std::vector<double>{1024, 2, static_cast<double>(firstChannelSamples)}));

    HostCallResult start = callReadFileEx(path, 0, 3);
    MatrixCopy head = returned(start);
    EXPECT_EQ(head.column(1), (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(head.column(2), (std::vector<double>{0x1234, 0xABCD, 7}));

    HostCallResult end = callReadFileEx(path, INT32_MAX - 3, 5);
    EXPECT_EQ(end.console.substr(0, end.console.find("scanrate")), "rate = 1024\n" + sizes);
    MatrixCopy tail = returned(end);
    ASSERT_EQ(tail.rows, 5u);
    EXPECT_EQ(tail.column(1), (std::vector<double>{11, 12, 13, 14, 15}));
    EXPECT_EQ(tail.column(2), std::vector<double>(5, 0xFFFF));  // padded with the last of 4 samples
    EXPECT_EQ(tail.at(0, 0), (INT32_MAX - 3) * (1000.0 / 1024));
}

}  // namespace
