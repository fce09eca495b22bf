// The binary reader with one thread and with several: the same matrices,
// bit for bit, and the same console text, byte for byte, for full reads and
// windows, padding, truncated blocks and columns of many pieces.
#include <cstdlib>
#include <cstring>
#include <string>

#include "binrec_fixture.h"

using namespace binrec_testing;

namespace {

class BinrecThreadsTest : public BinrecTest {
protected:
    void TearDown() override {
        unsetenv("RECREAD_THREADS");
        BinrecTest::TearDown();
    }
};

struct Outcome {
    MatrixCopy matrix;
    std::string console;
};

Outcome readWith(const char* threads, const std::string& path, bool windowed, std::int32_t skip, std::int32_t count) {
    setenv("RECREAD_THREADS", threads, 1);
    HostCallResult result = windowed ? callReadFileEx(path, skip, count) : callReadFile(path, nullptr);
    Outcome outcome{returned(result), result.console};
    unsetenv("RECREAD_THREADS");
    return outcome;
}

bool sameBits(const MatrixCopy& a, const MatrixCopy& b) {
    return a.rows == b.rows && a.columns == b.columns &&
           std::memcmp(a.values.data(), b.values.data(), a.values.size() * sizeof(double)) == 0;
}

TEST_F(BinrecThreadsTest, SeveralThreadsReadWhatOneReads) {
    // Channels that end before the longest (padding), one that has more rows
    // than the longest (dropped), none at all, every width and odd dividers.
    const std::int64_t longest = 300'001;
    SampleLayout mixed = makeLayout(
          75, {{1, 1, 1, counting(longest, 10)},
               {0, 1, 3, counting(70'001, 3)},
               {2, 2, 2, counting(90'000, -50'000)},
               {0, 1, 1, {}},
               {2, 1, 1, counting(longest - 7, -3)},
               {1, 5, 1, counting(60'001, 1000)},
               {0, 2, 1, counting(200'000, 0)}});
    const std::string mixedPath = writeRecording("mixed.bin", mixed);
    // The last channel's block runs past the end of the file.
    std::vector<unsigned char> cut = encodeRecording(mixed);
    cut.resize(cut.size() - 12'345);
    const std::string cutPath = dir.file("cut.bin");
    testing_support::writeBytes(cutPath, cut);
    const std::string generatedPath = dir.file("generated.bin");
    ASSERT_TRUE(writeSampleRecording(generatedPath, 12, 250'000, 75, 5));

    struct Call {
        const char* name;
        const std::string* path;
        bool windowed;
        std::int32_t skip;
        std::int32_t count;
    };
    const Call calls[] = {
          {"full read", &mixedPath, false, 0, 0},
          {"window inside a sample run", &mixedPath, true, 12'347, 200'001},
          {"window to the end, through the padding", &mixedPath, true, 65'537, 0},
          {"window of the last rows", &mixedPath, true, 299'990, 100},
          {"small window", &mixedPath, true, 150'000, 1000},
          {"truncated block, full read", &cutPath, false, 0, 0},
          {"truncated block, window", &cutPath, true, 131'071, 131'075},
          {"generated recording", &generatedPath, false, 0, 0},
          {"generated recording, window", &generatedPath, true, 3, 249'990},
    };
    for (const Call& call : calls) {
        SCOPED_TRACE(call.name);
        Outcome single = readWith("1", *call.path, call.windowed, call.skip, call.count);
        ASSERT_GT(single.matrix.rows, 0u);
        for (const char* threads : {"2", "3", "8", "16"}) {
            SCOPED_TRACE(threads);
            Outcome several = readWith(threads, *call.path, call.windowed, call.skip, call.count);
            EXPECT_TRUE(sameBits(single.matrix, several.matrix));
            EXPECT_EQ(single.console, several.console);
        }
    }

    // And what they read is the channels' expanded sequences.
    Outcome several = readWith("8", mixedPath, true, 12'347, 200'001);
    ASSERT_EQ(several.matrix.rows, 200'001u);
    const std::int64_t dividers[] = {1, 3, 4, 1, 1, 5, 2};
    const int widthCodes[] = {1, 0, 2, 0, 2, 1, 0};
    std::vector<std::int64_t> samples[] = {counting(longest, 10), counting(70'001, 3), counting(90'000, -50'000),
                                           {},                    counting(longest - 7, -3),
                                           counting(60'001, 1000), counting(200'000, 0)};
    for (std::size_t c = 0; c < 7; ++c) {
        // As stored: one and two bytes hold the value's low bits.
        for (std::int64_t& value : samples[c]) {
            if (widthCodes[c] == 0) value &= 0xFF;
            if (widthCodes[c] == 1) value &= 0xFFFF;
        }
        for (std::size_t r = 0; r < several.matrix.rows; r += 997) {
            ASSERT_EQ(several.matrix.at(r, c + 1),
                      expandedAt(samples[c], dividers[c], 12'347 + static_cast<std::int64_t>(r)))
                  << "channel " << c << ", row " << r;
        }
        std::size_t last = several.matrix.rows - 1;
        ASSERT_EQ(several.matrix.at(last, c + 1),
                  expandedAt(samples[c], dividers[c], 12'347 + static_cast<std::int64_t>(last)));
    }
}

}  // namespace
