// The binary reader's own allocations refused one after another (that one
// and every later one, or that one alone), for each call, in both error
// modes, with one thread and with several: each ends in
// the working-memory message, leaves no matrix and no MAT-file behind, and
// leaks nothing (the sanitizer build checks that at exit).
#include <cstdio>
#include <cstdlib>

#include "binrec_fixture.h"
#include "support/allocation_faults.h"

using namespace binrec_testing;
using testing_support::AllocationFaultRun;
using testing_support::failEachAllocation;
using testing_support::Refusal;

namespace {

class BinrecAllocationFaultsTest : public BinrecTest {
protected:
    void TearDown() override {
        unsetenv("RECREAD_THREADS");
        BinrecTest::TearDown();
    }
};

TEST_F(BinrecAllocationFaultsTest, EveryAllocationOfEveryCallMayFail) {
    // Large enough that the columns are written by several threads.
    const std::int64_t rows = 600'000;
    const std::string path =
          writeRecording("large.bin", makeLayout(75, {{1, 1, 1, counting(rows, 5)}, {0, 1, 3, counting(rows / 3, 1)}}));
    const std::string mat = dir.file("out.mat");
    // Whole pages of 4096 bytes per channel: 293 for 600,000 two-byte samples, 49 for 200,000 bytes.
    const std::string working =
          "Unable to allocate the working buffer of 1400832 bytes for a result of 600000 x 3 doubles.\n";
    struct Case {
        const char* call;
        const char* matFile;
        std::size_t allocations;
        std::string message;
    };
    const Case cases[] = {
          {"getFileInfo", nullptr, 0, ""},  // needs no memory of its own
          {"readFile", nullptr, 1, working},
          {"readFile", mat.c_str(), 1, working},
          {"readFileEx", nullptr, 1,
           // Rows 1000 to 100999: 49 pages of channel 1, samples 333 to 33666 of channel 2.
           "Unable to allocate the working buffer of 234038 bytes for a result of 100000 x 3 doubles.\n"},
    };
    for (Refusal refusal : {Refusal::fromThenOn, Refusal::onlyThat}) {
        for (standalone::ErrorMode mode : testing_support::errorModes()) {
            for (const char* threads : {"1", "6"}) {
                for (const Case& c : cases) {
                    SCOPED_TRACE(std::string(c.call) + (c.matFile != nullptr ? " with a MAT-file" : "") + ", " + threads +
                                 " threads, " + (mode == standalone::ErrorMode::jump ? "jump" : "exception"));
                    setenv("RECREAD_THREADS", threads, 1);
                    standalone::setErrorMode(mode);
                    const std::string call = c.call;
                    bool matLeftBehind = false;
                    AllocationFaultRun run = failEachAllocation([&] {
                        std::remove(mat.c_str());
                        HostCallResult result = call == "getFileInfo" ? callGetFileInfo(path)
                                                : call == "readFileEx" ? callReadFileEx(path, 1000, 100'000)
                                                                       : callReadFile(path, c.matFile);
                        if (result.outcome.failed && testing_support::fileExists(mat)) matLeftBehind = true;
                        return result;
                    }, refusal);
                    EXPECT_FALSE(matLeftBehind);
                    EXPECT_EQ(run.allocations, c.allocations);
                    for (const std::string& message : run.messages) EXPECT_EQ(message, c.message);
                    if (c.matFile != nullptr) {
                        EXPECT_TRUE(testing_support::fileExists(mat));  // by the last, clean call
                    }
                }
            }
        }
    }
}

}  // namespace
