// How many threads the binary reader really runs its fill on, as the
// runtime reports them to the stand-in: several for a large result, as many
// as RECREAD_THREADS asks for, one with RECREAD_THREADS=1 and for a result
// under 512 Ki cells, and by default as many as the affinity mask allows
// (invalid settings ignored).
#include <cstdlib>
#include <sstream>
#include <string>

#include "binrec_fixture.h"
#include "support/child_process.h"
#include "support/cpu_affinity.h"

using namespace binrec_testing;

namespace {

class BinrecWorkerCountTest : public BinrecTest {
protected:
    void TearDown() override {
        unsetenv("RECREAD_THREADS");
        BinrecTest::TearDown();
    }

    // A recording of four 16-bit channels of rows samples each: rows x 5 cells.
    std::string recordingOf(std::int64_t rows) const {
        std::vector<ChannelData> channels;
        for (int c = 0; c < 4; ++c) channels.push_back({1, 1, 1, counting(rows, 100 * c)});
        return writeRecording("rows" + std::to_string(rows) + ".bin", makeLayout(75, channels));
    }
};

// The threads of the widest parallel step of one read (count 0: a full read),
// RECREAD_THREADS set to threads (nullptr: unset); 0 when the read failed.
unsigned threadsOfRead(const std::string& path, const char* threads, std::int32_t skip = 0, std::int32_t count = 0) {
    if (threads == nullptr) {
        unsetenv("RECREAD_THREADS");
    } else {
        setenv("RECREAD_THREADS", threads, 1);
    }
    HostCallResult result = count == 0 ? callReadFile(path) : callReadFileEx(path, skip, count);
    const unsigned seen = standalone::workerThreadsOfLastCall();
    const bool read = !result.outcome.failed && result.matrix != nullptr;
    if (result.matrix != nullptr) mxDestroyArray(result.matrix);
    unsetenv("RECREAD_THREADS");
    return read ? seen : 0;
}

TEST_F(BinrecWorkerCountTest, ThreadsRunAsAskedAndSmallWorkStaysOnOne) {
    const std::string small = recordingOf(100'000);  // 500,000 cells
    const std::string above = recordingOf(110'000);  // 550,000 cells, just over 512 Ki
    const std::string large = recordingOf(400'000);  // 2,000,000 cells
    struct Case {
        const char* name;
        const std::string* path;
        const char* threads;
        std::int32_t skip, count;  // count 0: full read
        unsigned expected;         // 0: more than one
    };
    const Case cases[] = {
          {"under 512 Ki cells", &small, "8", 0, 0, 1},
          {"just over 512 Ki cells", &above, "8", 0, 0, 0},
          {"large, RECREAD_THREADS=1", &large, "1", 0, 0, 1},
          {"large, RECREAD_THREADS=2", &large, "2", 0, 0, 2},
          {"large, RECREAD_THREADS=3", &large, "3", 0, 0, 3},
          {"large, RECREAD_THREADS=4", &large, "4", 0, 0, 4},
          {"large window, RECREAD_THREADS=4", &large, "4", 50'000, 300'000, 4},
          {"small window of a large recording", &large, "8", 200'000, 1000, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const unsigned seen = threadsOfRead(*c.path, c.threads, c.skip, c.count);
        if (c.expected == 0) {
            EXPECT_GT(seen, 1u);
        } else {
            EXPECT_EQ(seen, c.expected);
        }
    }
    EXPECT_EQ(standalone::liveMatrices(), liveAtStart);
}

// As under `taskset -c` with two and with one core (on two cores, one is
// narrower than the machine's mask): the default and every invalid setting
// give as many threads as the mask has cores, a valid setting its own count.
TEST_F(BinrecWorkerCountTest, DefaultFollowsTheAffinityMask) {
    if (testing_support::affinityCoreCount() < 2) GTEST_SKIP() << "needs 2 cores or more in the affinity mask";
    const std::string large = recordingOf(400'000);
    const char* const settings[] = {nullptr, "", "0", "65", "-2", "+3", "3x", "abc", "3", "1"};
    for (unsigned kept : {2u, 1u}) {
        SCOPED_TRACE(kept);
        testing_support::ChildResult child = testing_support::runInChild([&] {
            if (!testing_support::keepFirstCores(kept)) return std::string("cannot narrow the mask");
            std::ostringstream report;
            for (const char* setting : settings) report << threadsOfRead(large, setting) << " ";
            return report.str();
        });
        ASSERT_TRUE(child.completed) << child.how;
        std::string expected;
        for (int i = 0; i < 8; ++i) expected += std::to_string(kept) + " ";
        EXPECT_EQ(child.report, expected + "3 1 ");
    }
}

}  // namespace
