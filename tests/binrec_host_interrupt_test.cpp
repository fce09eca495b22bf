// A host error raised inside one of the host's own calls (here: the user
// interrupting while the reader prints) must pass through the reader to the
// host. A host that throws unwinds the reader's frames, which release its
// buffers and stream on the way; a host that jumps skips them, and the next
// call on the thread releases what the interrupted one held.
#include <dirent.h>

#include "binrec_fixture.h"
#include "samples/sample_recording.h"

using namespace binrec_testing;

namespace {

using HostInterruptTest = BinrecTest;

// File descriptors this process has open now.
std::size_t openDescriptors() {
    DIR* folder = opendir("/proc/self/fd");
    if (folder == nullptr) return 0;
    std::size_t count = 0;
    while (readdir(folder) != nullptr) ++count;
    closedir(folder);
    return count;
}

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

TEST_F(HostInterruptTest, AJumpOutOfTheConsoleLeavesNothingBehindTheNextCall) {
    std::string path = dir.file("rec.bin");
    ASSERT_TRUE(writeSampleRecording(path, 3, 64, 75, 3));
    standalone::setErrorMode(standalone::ErrorMode::jump);
    const std::size_t descriptors = openDescriptors();
    ASSERT_GT(descriptors, 0u);
    const int lines = 1 + 3 + 3 * 3;
    for (int interruptAt = 0; interruptAt < lines; ++interruptAt) {
        SCOPED_TRACE(interruptAt);
        standalone::failAfter(standalone::Fault::interruptPrint, interruptAt);
        HostCallResult full = callReadFile(path, nullptr);
        standalone::failAfter(standalone::Fault::interruptPrint, interruptAt);
        HostCallResult window = callReadFileEx(path, 10, 5);
        standalone::clearFaults();
        EXPECT_EQ(full.outcome.message, "Interrupted.\n");
        EXPECT_EQ(window.outcome.message, "Interrupted.\n");
        // At most the recording of the last interrupted call is still open.
        EXPECT_LE(openDescriptors(), descriptors + 1);
    }
    // The next call, of any export, releases it; the working memory too (the
    // sanitizer build's leak check at exit finds nothing).
    HostCallResult info = callGetFileInfo(path);
    EXPECT_EQ(returned(info).rows, 3u);
    EXPECT_EQ(openDescriptors(), descriptors);
    HostCallResult after = callReadFile(path, nullptr);
    EXPECT_EQ(returned(after).rows, 64u);
    EXPECT_EQ(openDescriptors(), descriptors);
    EXPECT_EQ(standalone::liveMatrices(), liveAtStart);
}

}  // namespace
