// The shared ending of every export, driven as a reader's export drives it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host_boundary/result_handoff.h"
#include "support/test_support.h"

using namespace testing_support;

namespace {

// What an export does at its end: hand over, save, raise last.
mxArray* exportEnding(const std::vector<double>& buffer, std::int32_t rows, std::int32_t columns, const char* matFile) {
    FatalError fatal{};
    mxArray* matrix = createResultMatrix(buffer.data(), rows, columns, fatal);
    if (!isFatal(fatal)) saveToMatFile(matFile, matrix, fatal);
    raiseIfFatal(fatal);
    return matrix;
}

class HandoffTest : public ::testing::Test {
protected:
    void SetUp() override { resetHost(); }
    void TearDown() override { resetHost(); }
    TempDir dir;
};

TEST_F(HandoffTest, CopiesTheBufferColumnMajor) {
    std::vector<double> buffer = {0.0, 1.5, 3.0, -7.25, 1e300, 5e-324};
    HostCallResult call = runHostCall([&] { return exportEnding(buffer, 3, 2, nullptr); });
    ASSERT_FALSE(call.outcome.failed) << call.outcome.message;
    MatrixCopy m = takeMatrix(call.matrix);
    EXPECT_EQ(m.rows, 3u);
    EXPECT_EQ(m.columns, 2u);
    EXPECT_EQ(m.values, buffer);
    EXPECT_EQ(call.console, "");
}

TEST_F(HandoffTest, ZeroRowsGiveAnEmptyMatrixWithAllColumns) {
    std::vector<double> none;
    HostCallResult call = runHostCall([&] { return exportEnding(none, 0, 5, ""); });
    ASSERT_FALSE(call.outcome.failed);
    MatrixCopy m = takeMatrix(call.matrix);
    EXPECT_EQ(m.rows, 0u);
    EXPECT_EQ(m.columns, 5u);
}

// Every failure of the hand-off, in both ways a host can end a call: the
// message arrives exactly, and no matrix of the failed call survives.
TEST_F(HandoffTest, FailuresRaiseTheirMessageAndLeaveNothingBehind) {
    struct Case {
        standalone::Fault fault;
        const char* message;
    };
    const Case cases[] = {
        {standalone::Fault::createMatrix, "Unable to create mxArray.\n"},
        {standalone::Fault::putVariable, "Error using matPutVariable on line\n"},
        {standalone::Fault::closeFile, "Error closing file\n"},
    };
    std::vector<double> buffer = {1, 2, 3, 4};
    std::string target = dir.file("out.mat");
    for (auto mode : errorModes()) {
        for (const Case& c : cases) {
            resetHost();
            standalone::setErrorMode(mode);
            standalone::failAfter(c.fault, 0);
            std::size_t before = standalone::liveMatrices();
            HostCallResult call = runHostCall([&] { return exportEnding(buffer, 2, 2, target.c_str()); });
            EXPECT_TRUE(call.outcome.failed);
            EXPECT_EQ(call.outcome.message, c.message);
            EXPECT_EQ(standalone::liveMatrices(), before);
            EXPECT_FALSE(fileExists(target)) << c.message;
        }
    }
}

TEST_F(HandoffTest, AFileThatCannotBeCreatedIsAFailedStore) {
    std::vector<double> buffer = {1, 2};
    std::string target = dir.file("no-such-folder/out.mat");
    HostCallResult call = runHostCall([&] { return exportEnding(buffer, 2, 1, target.c_str()); });
    EXPECT_TRUE(call.outcome.failed);
    EXPECT_EQ(call.outcome.message, "Error using matPutVariable on line\n");
}

TEST_F(HandoffTest, ConsoleGoesToTheChosenStream) {
    std::string path = dir.file("console.txt");
    // Binary mode: the bytes the host writes, without a text mode's CR before each LF on Windows.
    std::FILE* stream = std::fopen(path.c_str(), "wb");
    ASSERT_NE(stream, nullptr);
    standalone::setConsole(stream);
    mexPrintf("rate = %d\n", 1024);
    mexPrintf("channeloff: %X\n", 0xBEEF);
    mexPrintf("plain\n");
    standalone::setConsole(nullptr);
    std::fclose(stream);
    EXPECT_EQ(readBytes(path), "rate = 1024\nchanneloff: BEEF\nplain\n");
}

TEST_F(HandoffTest, MatricesOfACompletedCallBelongToTheCaller) {
    std::vector<double> buffer(10, 1.0);
    std::size_t before = standalone::liveMatrices();
    HostCallResult first = runHostCall([&] { return exportEnding(buffer, 5, 2, nullptr); });
    // A later failing call must not take the first call's matrix with it.
    standalone::failAfter(standalone::Fault::createMatrix, 0);
    HostCallResult second = runHostCall([&] { return exportEnding(buffer, 5, 2, nullptr); });
    EXPECT_TRUE(second.outcome.failed);
    EXPECT_EQ(standalone::liveMatrices(), before + 1);
    mxDestroyArray(first.matrix);
    EXPECT_EQ(standalone::liveMatrices(), before);
}

TEST_F(HandoffTest, LargeMatricesAreZeroFilledAndAligned) {
    // Large enough to come from a fresh mapping rather than the heap: placed at 2 MiB on Linux, at the
    // system's 64 KiB granularity on Windows.
#ifdef _WIN32
    const std::uintptr_t placement = 64u << 10;
#else
    const std::uintptr_t placement = 2u << 20;
#endif
    mxArray* matrix = mxCreateDoubleMatrix(1 << 20, 3, 0);
    ASSERT_NE(matrix, nullptr);
    const double* data = mxGetPr(matrix);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(data) % placement, 0u);
    bool allZero = true;
    for (std::size_t i = 0; i < (std::size_t{1} << 20) * 3; ++i) allZero = allZero && data[i] == 0.0;
    EXPECT_TRUE(allZero);
    mxDestroyArray(matrix);
    EXPECT_EQ(mxCreateDoubleMatrix(-1, 2, 0), nullptr);
    EXPECT_EQ(mxCreateDoubleMatrix(2, 2, 1), nullptr);
}

}  // namespace
