// readFile: decoding, expansion onto the base rate, padding, the time
// column, the console lines, and the MAT-file it saves.
#include "binrec_fixture.h"

using namespace binrec_testing;
using testing_support::writeBytes;

namespace {

using FullReadTest = BinrecTest;

// Two channels: four 16-bit samples at the base rate, two 8-bit ones at half of it.
std::vector<unsigned char> workedRecording() {
    // A header of 36 bytes, two table entries of 40, 2 filler bytes and 10 data bytes: 36 + 80 + 2
    // + 10 = 128. Multi-byte fields are big-endian, so a small number sits in the field's last
    // byte.
    std::vector<unsigned char> file(128, 0);
    file[7] = 2;                     // channels
    file[20] = 0x00, file[21] = 75;  // rate divisor: 1024 rows per second
    unsigned char* first = &file[36];
    first[11] = 1, first[12] = 1, first[14] = 1;  // 2-byte samples, divider 1 x 1
    first[31] = 8;                                // offset 0, length 8
    unsigned char* second = &file[76];
    second[11] = 0, second[12] = 1, second[14] = 2;  // 1-byte samples, divider 1 x 2
    second[27] = 8, second[31] = 2;                  // offset 8, length 2
    // The filler is not zero: a reader that started the data area at 116 would decode the first
    // sample as 0xEEEE, 61166, instead of 10.
    file[116] = 0xEE, file[117] = 0xEE;              // the two bytes before the data area
    const unsigned char data[] = {0x00, 10, 0x00, 20, 0x00, 30, 0x00, 40, 7, 9};
    std::copy(std::begin(data), std::end(data), file.begin() + 118);
    return file;
}

TEST_F(FullReadTest, WorkedRecordingGivesTheMatrixAndConsoleExactly) {
    std::string path = dir.file("worked.bin");
    writeBytes(path, workedRecording());
    HostCallResult result = callReadFile(path, nullptr);
    // The sizes of both channels come before the first scanrate block. The second scanrate is 1024
    // / (1 x 2) = 512, and channeloff is the offset within the data area, not within the file.
    EXPECT_EQ(result.console,
              "rate = 1024\nsize: 4\nsize: 2\n"
              "scanrate=1024\nchanneloff: 0\n\n"
              "scanrate=512\nchanneloff: 8\n\n");
    MatrixCopy matrix = returned(result);
    ASSERT_EQ(matrix.rows, 4u);
    ASSERT_EQ(matrix.columns, 3u);
    // Values run column by column. The time step is 1000 / 1024 = 0.9765625 ms, which a double
    // holds exactly, and the two slow samples each fill two rows.
    EXPECT_EQ(matrix.values, (std::vector<double>{0.0, 0.9765625, 1.953125, 2.9296875,  // time
                                                  10, 20, 30, 40, 7, 7, 9, 9}));
    EXPECT_EQ(standalone::liveMatrices(), liveAtStart);
}

TEST_F(FullReadTest, EachSampleWidthDecodesBigEndian) {
    SampleLayout layout;
    layout.rateDivisor = 75;
    layout.dataArea = {0x80, 0xFF, 0x00,                                      // 1 byte: unsigned
                       0xFF, 0xFE, 0x00, 0x01, 0x80, 0x00,                    // 2 bytes: unsigned
                       0xFF, 0xFF, 0xFF, 0xFE, 0x7F, 0xFF, 0xFF, 0xFF,        // 4 bytes: two's complement
                       0x80, 0x00, 0x00, 0x00};
    // Each entry is width code, divider A, divider B, offset, length. The blocks lie end to end (3
    // + 6 + 12 = 21 bytes) and each holds three samples, so no column needs padding.
    layout.channels = {{0, 1, 1, 0, 3}, {1, 1, 1, 3, 6}, {2, 1, 1, 9, 12}};
    HostCallResult result = callReadFile(writeRecording("widths.bin", layout), nullptr);
    MatrixCopy matrix = returned(result);
    ASSERT_EQ(matrix.rows, 3u);
    ASSERT_EQ(matrix.columns, 4u);
    EXPECT_EQ(matrix.column(1), (std::vector<double>{128, 255, 0}));
    // 0xFFFE must come out as 65534; a signed reading would give -2.
    EXPECT_EQ(matrix.column(2), (std::vector<double>{65534, 1, 32768}));
    EXPECT_EQ(matrix.column(3), (std::vector<double>{-2, 2147483647, -2147483648.0}));
}

TEST_F(FullReadTest, SlowChannelsRepeatEachSampleAndPadWithTheLast) {
    struct Case {
        const char* what;
        std::int64_t samples;
        std::uint8_t dividerA;
        std::uint8_t dividerB;
    };
    // Samples times divider against 1000 rows: 333 x 3 = 999 leaves one row to pad, 100 x 7 = 700
    // leaves 300, and 1000 x 2 = 2000 loses its second half, because M is the largest sample count
    // before expansion.
    const Case cases[] = {
        {"fills exactly", 500, 2, 1},       {"pads the last row", 333, 3, 1},  {"no samples: zeros", 0, 1, 2},
        {"drops what lies past M", 1000, 1, 2}, {"pads from row 700", 100, 7, 1}, {"both dividers count", 20, 5, 10},
        {"one sample spans all", 1, 255, 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::int64_t divider = c.dividerA * c.dividerB;
        // Starting at 1 keeps a real sample distinct from the zeros of an empty channel; the
        // largest value, 1000, fits in 2 bytes.
        std::vector<std::int64_t> slow = counting(c.samples, 1);
        // A full-rate 4-byte channel fixes M at 1000.
        SampleLayout layout = makeLayout(75, {{2, 1, 1, counting(1000, -500)}, {1, c.dividerA, c.dividerB, slow}});
        HostCallResult result = callReadFile(writeRecording("slow.bin", layout), nullptr);
        // Integer division: divider 3 prints 341, and 255 x 255 = 65025 prints 0.
        EXPECT_NE(result.console.find("scanrate=" + std::to_string(1024 / divider) + "\n"), std::string::npos);
        MatrixCopy matrix = returned(result);
        ASSERT_EQ(matrix.rows, 1000u);
        ASSERT_EQ(matrix.columns, 3u);
        std::vector<double> column = matrix.column(2);
        for (std::int64_t p = 0; p < 1000; ++p) {
            ASSERT_EQ(column[static_cast<std::size_t>(p)], expandedAt(slow, divider, p)) << "row " << p;
        }
        EXPECT_EQ(matrix.at(0, 1), -500.0);
        EXPECT_EQ(matrix.at(999, 1), 499.0);
    }
}

TEST_F(FullReadTest, TimeColumnIsBuiltByRepeatedAddition) {
    // 400 rows per second: 2.5 ms apart, exactly.
    HostCallResult exact = callReadFile(writeRecording("d192.bin", makeLayout(192, {{0, 1, 1, counting(5, 0)}})), nullptr);
    EXPECT_EQ(returned(exact).column(0), (std::vector<double>{0.0, 2.5, 5.0, 7.5, 10.0}));

    // 10971 rows per second: the step is inexact, and the sum drifts away from row x step.
    const std::int64_t rows = 20000;
    HostCallResult drifting =
        callReadFile(writeRecording("d7.bin", makeLayout(7, {{0, 1, 1, std::vector<std::int64_t>(rows, 3)}})), nullptr);
    std::vector<double> time = returned(drifting).column(0);
    ASSERT_EQ(time.size(), static_cast<std::size_t>(rows));
    const double step = 1000.0 / 10971;
    double t = 0.0;
    bool differsFromProduct = false;
    for (std::int64_t r = 0; r < rows; ++r) {
        // The comparison is exact, so this loop must add in the same order as the reader: row 0 is
        // 0.0, and the step is added after each row.
        ASSERT_EQ(time[static_cast<std::size_t>(r)], t) << "row " << r;
        differsFromProduct = differsFromProduct || t != static_cast<double>(r) * step;
        t = t + step;
    }
    // Without this check the test could pass on data that cannot tell repeated addition from row x
    // step.
    EXPECT_TRUE(differsFromProduct);
}

TEST_F(FullReadTest, NoChannelsGiveAnEmptyMatrixWithTheTimeColumn) {
    HostCallResult result = callReadFile(writeRecording("none.bin", makeLayout(75, {})), nullptr);
    EXPECT_EQ(result.console, "rate = 1024\n");
    MatrixCopy matrix = returned(result);
    EXPECT_EQ(matrix.rows, 0u);
    EXPECT_EQ(matrix.columns, 1u);
}

TEST_F(FullReadTest, SavesTheMatrixAsDataReadableByScipy) {
    std::string path = dir.file("mixed.bin");
    ASSERT_TRUE(writeSampleRecording(path, 9, 777, 7, 5));
    std::string mat = dir.file("out.mat");
    // A file already at the target shows that saving replaces it rather than appending or
    // refusing.
    writeBytes(mat, std::string("an older file, replaced"));

    HostCallResult saved = callReadFile(path, mat.c_str());
    MatrixCopy matrix = returned(saved);
    ASSERT_EQ(matrix.rows, 777u);
    ASSERT_EQ(matrix.columns, 10u);
    EXPECT_EQ(describeWithScipy(mat), describeMatrix(matrix));

    // An empty name writes nothing and returns the same matrix, console included.
    HostCallResult unsaved = callReadFile(path, "");
    EXPECT_EQ(unsaved.console, saved.console);
    EXPECT_EQ(returned(unsaved).values, matrix.values);
    std::string listing;
    // The -A option lists hidden names too, so a leftover temporary file would also show up here.
    testing_support::runCommand("ls -A '" + dir.path() + "'", &listing);
    EXPECT_EQ(listing, "mixed.bin\nout.mat\n");
    EXPECT_EQ(standalone::liveMatrices(), liveAtStart);
}

}  // namespace
