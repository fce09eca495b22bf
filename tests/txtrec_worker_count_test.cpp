// How many threads the text reader really runs on, as the runtime reports
// them to the stand-in: one for a data file under 8 MiB (with a result under
// 2 Mi cells) and with RECREAD_THREADS=1, as many as RECREAD_THREADS asks
// for on a large one, and by default as many as the affinity mask allows.
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

#include "support/child_process.h"
#include "support/cpu_affinity.h"
#include "samples/sample_text_recording.h"
#include "txtrec_fixture.h"

using namespace txtrec_test;

namespace {

class TxtrecWorkerCountTest : public TxtrecTest {
protected:
    void TearDown() override {
        unsetenv("RECREAD_THREADS");
        TxtrecTest::TearDown();
    }

    // A sample recording of 16 channels; the header's path.
    std::string recordingOf(std::int32_t points) const {
        const std::string header = dir.file("points" + std::to_string(points) + ".hdr");
        EXPECT_TRUE(writeSampleTextRecording(header, 16, points, 1000, 3));
        return header;
    }
};

// The threads of the widest parallel step of one read, RECREAD_THREADS set
// to threads (nullptr: unset); 0 when the read failed.
unsigned threadsOfRead(const std::string& header, const char* threads) {
    if (threads == nullptr) {
        unsetenv("RECREAD_THREADS");
    } else {
        setenv("RECREAD_THREADS", threads, 1);
    }
    ReadFile* readFile = readFileFunction();
    testing_support::HostCallResult result =
          testing_support::runHostCall([&] { return readFile(header.c_str(), nullptr, nullptr); });
    const unsigned seen = standalone::workerThreadsOfLastCall();
    const bool read = !result.outcome.failed && result.matrix != nullptr;
    if (result.matrix != nullptr) mxDestroyArray(result.matrix);
    unsetenv("RECREAD_THREADS");
    return read ? seen : 0;
}

std::uintmax_t dataBytes(const std::string& header) {
    return std::filesystem::file_size(header.substr(0, header.size() - 4) + ".dat");
}

TEST_F(TxtrecWorkerCountTest, ThreadsRunAsAskedAndSmallWorkStaysOnOne) {
    const std::string small = recordingOf(50'000);   // 850,000 cells
    const std::string large = recordingOf(150'000);  // about 20 MB of text
    ASSERT_LT(dataBytes(small), std::uintmax_t{8} << 20);
    ASSERT_GT(dataBytes(large), std::uintmax_t{16} << 20);
    struct Case {
        const char* name;
        const std::string* header;
        const char* threads;
        unsigned expected;
    };
    const Case cases[] = {
          {"data file under 8 MiB", &small, "8", 1},
          {"large, RECREAD_THREADS=1", &large, "1", 1},
          {"large, RECREAD_THREADS=3", &large, "3", 3},
          {"large, RECREAD_THREADS=4", &large, "4", 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(threadsOfRead(*c.header, c.threads), c.expected);
    }
}

// As under `taskset -c` with two and with one core (on two cores, one is
// narrower than the machine's mask).
TEST_F(TxtrecWorkerCountTest, DefaultFollowsTheAffinityMask) {
    if (testing_support::affinityCoreCount() < 2) GTEST_SKIP() << "needs 2 cores or more in the affinity mask";
    const std::string large = recordingOf(150'000);
    for (unsigned kept : {2u, 1u}) {
        SCOPED_TRACE(kept);
        testing_support::ChildResult child = testing_support::runInChild([&] {
            if (!testing_support::keepFirstCores(kept)) return std::string("cannot narrow the mask");
            std::ostringstream report;
            for (const char* setting : {static_cast<const char*>(nullptr), "0", "x", "3"}) report << threadsOfRead(large, setting) << " ";
            return report.str();
        });
        ASSERT_TRUE(child.completed) << child.how;
        const std::string k = std::to_string(kept);
        EXPECT_EQ(child.report, k + " " + k + " " + k + " 3 ");
    }
}

}  // namespace
