// The stand-in's instruments for tests: allocation refusals (from the k-th
// on, or the k-th alone, counted over threads) and the count of large blocks
// alive, which the leak checks of every reader test rely on.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "runtime/large_buffer.h"
#include "runtime/reader_memory.h"
#include "support/test_support.h"

using namespace testing_support;

namespace {

class FaultInjectionTest : public ::testing::Test {
protected:
    void SetUp() override { resetHost(); }
    void TearDown() override { resetHost(); }
};

// Which of six allocations in a row are granted ('+') or refused ('-').
std::string grants() {
    std::string pattern;
    for (int i = 0; i < 6; ++i) pattern += allocationGranted(64) ? '+' : '-';
    return pattern;
}

TEST_F(FaultInjectionTest, RefusalsFromTheKthOnOrOfTheKthAlone) {
    struct Case {
        bool once;
        int successes;
        const char* expected;
    };
    const Case cases[] = {
          {false, 0, "------"}, {false, 2, "++----"}, {false, 6, "++++++"},
          {true, 0, "-+++++"},  {true, 2, "++-+++"},  {true, 5, "+++++-"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.once ? "failOnce " : "failAfter ") + std::to_string(c.successes));
        standalone::clearFaults();
        if (c.once)
            standalone::failOnce(standalone::Fault::allocateMemory, c.successes);
        else
            standalone::failAfter(standalone::Fault::allocateMemory, c.successes);
        EXPECT_EQ(grants(), c.expected);
        EXPECT_EQ(standalone::allocationRequests(), 6u);
    }
    standalone::clearFaults();
    EXPECT_EQ(grants(), "++++++");
}

// However many threads ask at once, a single refusal goes to exactly one of them.
TEST_F(FaultInjectionTest, ASingleRefusalAmongThreadsGoesToOne) {
    standalone::failOnce(standalone::Fault::allocateMemory, 100);
    std::atomic<int> refused{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 500; ++i) {
                if (!allocationGranted(64)) refused.fetch_add(1);
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(refused.load(), 1);
    EXPECT_EQ(standalone::allocationRequests(), 4000u);
}

// Large blocks are counted while mapped; small ones come from the heap, which
// the leak checker sees, and are not.
TEST_F(FaultInjectionTest, LargeBlocksAreCountedWhileMapped) {
    const std::size_t before = standalone::liveMappings();
    {
        ByteBlock small = allocateBytes(std::size_t{64} << 10);
        ASSERT_NE(small.get(), nullptr);
        EXPECT_EQ(standalone::liveMappings(), before);
        ByteBlock large = allocateBytes(std::size_t{16} << 20);
        DoubleBuffer doubles = allocateDoubles(std::size_t{1} << 20);
        ASSERT_NE(large.get(), nullptr);
        ASSERT_NE(doubles.get(), nullptr);
        EXPECT_EQ(standalone::liveMappings(), before + 2);
        // A large host matrix is stored in a mapping of its own.
        mxArray* matrix = mxCreateDoubleMatrix(1 << 20, 2, 0);
        ASSERT_NE(matrix, nullptr);
        EXPECT_EQ(standalone::liveMappings(), before + 3);
        mxDestroyArray(matrix);
        EXPECT_EQ(standalone::liveMappings(), before + 2);
    }
    EXPECT_EQ(standalone::liveMappings(), before);
}

}  // namespace
