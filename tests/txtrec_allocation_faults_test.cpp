// The text reader's own allocations refused one after another (header
// block, data file name and path, channel list, working buffer, read block
// or parsing windows, token buffers on the calling thread and in workers),
// with and without a channel list and a MAT-file, in both error modes, with
// one thread and with several: each ends in a message naming what could not
// be had, leaves no matrix and no MAT-file behind, and leaks nothing (the
// sanitizer build checks that at exit; large blocks are counted after each
// call). Each is refused with every later one, and alone with the rest granted.
#include <cstdio>
#include <cstdlib>
#include <set>

#include "support/allocation_faults.h"
#include "txtrec_fixture.h"

using namespace testing_support;
using namespace txtrec_test;

namespace {

class TxtrecAllocationFaultsTest : public TxtrecTest {
protected:
    void TearDown() override {
        unsetenv("RECREAD_THREADS");
        TxtrecTest::TearDown();
    }
};

std::string noRoomFor(const char* what) {
    return std::string("Not enough memory to read the recording: no room for ") + what + ".\n";
}

TEST_F(TxtrecAllocationFaultsTest, EveryAllocationOfEveryCallMayFail) {
    // Over 8 MiB, so that several threads parse it; a value with a decimal
    // comma every so often needs a token buffer, in every piece.
    const int points = 320'000;
    std::string data;
    char value[32];
    for (const char* name : {"A", "B", "C", "D"}) {
        data += name;
        data += ' ';
        for (int i = 0; i < points; ++i) {
            int size = std::snprintf(value, sizeof value, i % 5000 == 0 ? "%d,%02d " : "%d.%02d ", i % 1000, i % 100);
            data.append(value, static_cast<std::size_t>(size));
        }
        data += '\n';
    }
    ASSERT_GT(data.size(), std::size_t{8} << 20);
    const std::string header = writeRecording(headerText(4, points, 1000), data);
    const std::string mat = dir.file("out.mat");

    const std::set<std::string> always = {noRoomFor("the header's read block"), noRoomFor("the data file's name"),
                                          noRoomFor("the data file's path"), noRoomFor("a name or value of the data file")};
    struct Case {
        const char* list;
        const char* matFile;
        const char* threads;
        std::set<std::string> alsoSeen;
    };
    const std::string channelList = noRoomFor("the channel list");
    const std::string readBlock = noRoomFor("the data file's read block");
    const std::string windows = noRoomFor("the data file's parsing windows");
    const std::string allChannels = "Unable to allocate the working buffer of 320000 x 5 doubles.\n";
    const std::string twoChannels = "Unable to allocate the working buffer of 320000 x 3 doubles.\n";
    const Case cases[] = {
          {nullptr, nullptr, "1", {readBlock, allChannels}},
          {nullptr, mat.c_str(), "1", {readBlock, allChannels}},
          {"c:A", nullptr, "1", {channelList, readBlock, twoChannels}},
          {"c:A", mat.c_str(), "1", {channelList, readBlock, twoChannels}},
          {nullptr, nullptr, "5", {windows, allChannels}},
          {nullptr, mat.c_str(), "5", {windows, allChannels}},
          {"c:A", nullptr, "5", {channelList, windows, twoChannels}},
          {"c:A", mat.c_str(), "5", {channelList, windows, twoChannels}},
    };
    for (Refusal refusal : {Refusal::fromThenOn, Refusal::onlyThat}) {
        for (standalone::ErrorMode mode : errorModes()) {
            for (const Case& c : cases) {
                SCOPED_TRACE(std::string(c.list != nullptr ? c.list : "no list") + (c.matFile != nullptr ? ", MAT-file, " : ", ") +
                             c.threads + " threads, " + (mode == standalone::ErrorMode::jump ? "jump" : "exception"));
                setenv("RECREAD_THREADS", c.threads, 1);
                standalone::setErrorMode(mode);
                bool matLeftBehind = false;
                AllocationFaultRun run = failEachAllocation([&] {
                    std::remove(mat.c_str());
                    HostCallResult result = call(header, c.matFile, c.list);
                    if (result.outcome.failed && fileExists(mat)) matLeftBehind = true;
                    return result;
                }, refusal);
                EXPECT_FALSE(matLeftBehind);
                std::set<std::string> expected = always;
                expected.insert(c.alsoSeen.begin(), c.alsoSeen.end());
                EXPECT_EQ(std::set<std::string>(run.messages.begin(), run.messages.end()), expected);
                // The first allocation of every call is the header's read block.
                ASSERT_FALSE(run.messages.empty());
                EXPECT_EQ(run.messages.front(), noRoomFor("the header's read block"));
                if (c.matFile != nullptr) {
                    EXPECT_TRUE(fileExists(mat));  // by the last, clean call
                }
            }
        }
    }
}

}  // namespace
