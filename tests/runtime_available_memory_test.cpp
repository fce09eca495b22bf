// The memory this process can still have, and the stand-in's refusal of a
// matrix larger than that (a real host returns null, rather than the kernel
// killing the process when the matrix is first touched).
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

#include "runtime/machine_resources.h"
#include "support/memory_group.h"
#include "support/test_support.h"

namespace {

std::uint64_t meminfoBytes(const std::string& key) {
    std::ifstream meminfo("/proc/meminfo");
    std::string name;
    std::uint64_t kibibytes = 0;
    std::string unit;
    while (meminfo >> name >> kibibytes) {
        std::getline(meminfo, unit);
        if (name == key + ":") return kibibytes * 1024;
    }
    return 0;
}

// rows x columns doubles of at least bytes, within the host's 32-bit counts.
bool matrixOf(std::uint64_t bytes) {
    std::uint64_t cells = bytes / sizeof(double) + 1;
    std::int64_t rows = INT32_MAX;
    std::int64_t columns = static_cast<std::int64_t>(cells / static_cast<std::uint64_t>(rows) + 1);
    if (cells < static_cast<std::uint64_t>(rows)) {
        rows = static_cast<std::int64_t>(cells);
        columns = 1;
    }
    mxArray* matrix = mxCreateDoubleMatrix(rows, columns, 0);
    bool made = matrix != nullptr;
    mxDestroyArray(matrix);
    return made;
}

TEST(AvailableMemoryTest, WithinWhatTheSystemHas) {
    std::uint64_t available = availableMemoryBytes();
    EXPECT_GT(available, 0u);
    EXPECT_LE(available, meminfoBytes("MemTotal") + meminfoBytes("SwapTotal"));
}

TEST(AvailableMemoryTest, StandInRefusesAMatrixBeyondIt) {
    std::uint64_t available = availableMemoryBytes();
    ASSERT_LT(available, std::uint64_t{1} << 44);
    EXPECT_FALSE(matrixOf(available + (std::uint64_t{1} << 30)));
    EXPECT_FALSE(matrixOf(available * 2));
    // Well within it, a large matrix is still made.
    EXPECT_TRUE(matrixOf(std::uint64_t{128} << 20));
    EXPECT_EQ(standalone::liveMatrices(), 0u);
}

// A control group of its own with a 256 MiB limit (root, and a writable
// cgroup file system, only): the limit is seen and a 512 MiB matrix refused.
TEST(AvailableMemoryTest, ControlGroupLimitIsHonoured) {
    testing_support::GroupResult group = testing_support::runInMemoryGroup(std::uint64_t{256} << 20, [] {
        std::ostringstream report;
        report << (availableMemoryBytes() <= (std::uint64_t{256} << 20) ? "limit seen" : "limit missed") << ", "
               << (matrixOf(std::uint64_t{512} << 20) ? "made" : "refused") << ", "
               << (matrixOf(std::uint64_t{80} << 20) ? "made" : "refused");
        return report.str();
    });
    if (!group.skipped.empty()) GTEST_SKIP() << group.skipped;
    ASSERT_TRUE(group.child.completed) << group.child.how;
    EXPECT_EQ(group.child.report, "limit seen, refused, made");
}

}  // namespace
