// A host error raised inside one of the host's own calls (here: the user
// interrupting while the reader prints) must pass through the reader to the
// host, with the reader's buffers and stream released on the way. Only the
// exception-throwing host is tried: a host that jumps out of its own call
// leaves the caller's frames as they stand, whatever the caller does.
#include "binrec_fixture.h"
#include "tools/sample_recording.h"

using namespace binrec_testing;

namespace {

using HostInterruptTest = BinrecTest;

TEST_F(HostInterruptTest, AnInterruptAtAnyConsoleLineReachesTheHost) {
    std::string path = dir.file("rec.bin");
    ASSERT_TRUE(writeSampleRecording(path, 3, 64, 75, 3));
    // rate, three sizes, then three lines per channel.
    const int lines = 1 + 3 + 3 * 3;
    for (int interruptAt = 0; interruptAt < lines; ++interruptAt) {
        SCOPED_TRACE(interruptAt);
        std::string matFile = dir.file("out.mat");
        standalone::failAfter(standalone::Fault::interruptPrint, interruptAt);
        HostCallResult full = callReadFile(path, matFile.c_str());
        standalone::failAfter(standalone::Fault::interruptPrint, interruptAt);
        HostCallResult window = callReadFileEx(path, 10, 5);
        standalone::clearFaults();
        EXPECT_TRUE(full.outcome.failed);
        EXPECT_EQ(full.outcome.message, "Interrupted.\n");
        EXPECT_TRUE(window.outcome.failed);
        EXPECT_EQ(window.outcome.message, "Interrupted.\n");
        EXPECT_FALSE(testing_support::fileExists(matFile));
        EXPECT_EQ(standalone::liveMatrices(), liveAtStart);
    }
    // Nothing of the interrupted calls stands in the way of the next one.
    HostCallResult after = callReadFile(path, nullptr);
    EXPECT_EQ(returned(after).rows, 64u);
}

}  // namespace
