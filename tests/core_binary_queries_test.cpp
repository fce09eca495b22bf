// What the contract tells besides reads: the memory the process can have,
// and a binary header's figures when only its channel table is bad.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include <recread.h>

#include "binrec_fixture.h"

namespace {

TEST(CoreQueriesTest, AvailableMemoryIsAnAnswer) {
    const std::uint64_t bytes = recread_available_memory();
    // The figure depends on the machine and the moment, so the test can only rule out zero.
    EXPECT_GT(bytes, std::uint64_t{0});
}

using CoreHeaderFiguresTest = binrec_testing::BinrecTest;

TEST_F(CoreHeaderFiguresTest, AFailedTableStillTellsTheHeader) {
    using namespace binrec_testing;
    // One encoding serves the three cases: kept whole, its second channel's 5 gives the width code
    // error, while the two shorter copies must be reported as truncated.
    std::vector<unsigned char> bytes = encodeRecording(makeLayout(75, {{1, 1, 1, counting(8, 0)}, {5, 1, 1, {}}}));
    struct Case {
        const char* name;
        std::size_t keep;  // bytes of the file kept; 0 keeps all
        int status;
        // 0 also marks the case whose header cannot be told and so picks the branch of checks
        // below.
        std::int32_t baseRate;
        std::int32_t channels;
    };
    const Case cases[] = {
          {"table truncated", 36 + 40 + 10, RECREAD_E_TABLE_TRUNCATED, 1024, 2},
          {"width code 5", 0, RECREAD_E_WIDTH_CODE, 1024, 2},
          {"header truncated", 20, RECREAD_E_HEADER_TRUNCATED, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<unsigned char> file(bytes.begin(), c.keep == 0 ? bytes.end() : bytes.begin() + static_cast<std::ptrdiff_t>(c.keep));
        const std::string path = dir.file("rec.bin");
        testing_support::writeBytes(path, file);
        recread_binary* handle = nullptr;
        // A failed open still sets the handle: the queries below answer through it, and it is
        // closed like a good one.
        EXPECT_EQ(recread_binary_open(path.c_str(), &handle), c.status);
        recread_binary_info info{};
        // A negative count shows whether the call wrote the record: 0 after a bad table, still -7
        // after a header cut at 20 bytes.
        info.rows = -7;
        EXPECT_EQ(recread_binary_info_get(handle, &info), c.status);
        if (c.baseRate != 0) {
            EXPECT_EQ(info.base_rate, c.baseRate);
            EXPECT_EQ(info.rate_divisor, 75);
            EXPECT_EQ(info.channels, c.channels);
            EXPECT_EQ(info.rows, 0);
            EXPECT_EQ(info.file_size, static_cast<std::int64_t>(file.size()));
        } else {
            EXPECT_EQ(info.rows, -7);  // nothing to tell: left alone
        }
        recread_channel_info channel{};
        EXPECT_EQ(recread_binary_channel(handle, 0, &channel), c.status);
        recread_binary_close(handle);
    }
}

}  // namespace
