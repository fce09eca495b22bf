// libbinrec's exports over the reading core when a data block cannot be
// read after the layout was: the recording is cut by this program's own
// allocation hook, which the exports ask exactly once, for their working
// memory, between reading the layout and reading the samples. The fatal
// message names the channel; the console shows the channels up to it; the
// call leaves nothing behind, whichever way the host ends it.
#include <dirent.h>
#include <dlfcn.h>
#include <unistd.h>

#include "core_binary_fixture.h"

using namespace binrec_testing;

namespace {

// What the hook does before it answers, when set.
void (*beforeAllocation)(void* context) = nullptr;
void* allocationContext = nullptr;

}  // namespace

// This program's allocation hook: the stand-in's answer, after beforeAllocation.
extern "C" __attribute__((visibility("default"))) bool hostRefusesAllocation(std::size_t bytes) {
    if (beforeAllocation != nullptr) beforeAllocation(allocationContext);
    using Hook = bool(std::size_t);
    static Hook* const standIn = reinterpret_cast<Hook*>(dlsym(RTLD_NEXT, "hostRefusesAllocation"));
    return standIn != nullptr && standIn(bytes);
}

namespace {

std::size_t openDescriptors() {
    DIR* folder = opendir("/proc/self/fd");
    if (folder == nullptr) return 0;
    std::size_t count = 0;
    while (readdir(folder) != nullptr) ++count;
    closedir(folder);
    return count;
}

struct Cut {
    std::string path;
    off_t length;
    static void apply(void* context) {
        auto* cut = static_cast<Cut*>(context);
        EXPECT_EQ(::truncate(cut->path.c_str(), cut->length), 0);
    }
};

class AdapterBlockTest : public BinrecTest {
protected:
    void TearDown() override {
        beforeAllocation = nullptr;
        allocationContext = nullptr;
        BinrecTest::TearDown();
    }
};

TEST_F(AdapterBlockTest, ABlockCutAfterTheLayoutWasReadIsFatalForItsChannel) {
    // Three blocks of 10,000 two-byte samples; the second is cut 100 bytes in.
    const std::vector<unsigned char> bytes = encodeRecording(makeLayout(
          75, {{1, 1, 1, counting(10000, 0)}, {1, 1, 1, counting(10000, 7)}, {1, 1, 1, counting(10000, 9)}}));
    const std::string path = dir.file("vanishing.bin");
    const std::string sizes = "rate = 1024\nsize: 10000\nsize: 10000\nsize: 10000\n";
    const std::string firstChannel = "scanrate=1024\nchanneloff: 0\n\n";
    const std::string secondBegun = "scanrate=1024\nchanneloff: 4E20\n";
    Cut cut{path, 36 + 3 * 40 + 2 + 20000 + 100};
    for (standalone::ErrorMode mode : {standalone::ErrorMode::exception, standalone::ErrorMode::jump}) {
        standalone::setErrorMode(mode);
        for (bool windowed : {false, true}) {
            SCOPED_TRACE(std::string(windowed ? "readFileEx" : "readFile") +
                         (mode == standalone::ErrorMode::jump ? ", jump" : ", exception"));
            testing_support::writeBytes(path, bytes);
            const std::size_t descriptors = openDescriptors();
            beforeAllocation = &Cut::apply;
            allocationContext = &cut;
            HostCallResult result = windowed ? callReadFileEx(path, 5000, 100) : callReadFile(path, nullptr);
            beforeAllocation = nullptr;
            EXPECT_TRUE(result.outcome.failed);
            EXPECT_EQ(result.outcome.message, "Channel 2: data block could not be read.\n");
            EXPECT_EQ(result.console, sizes + firstChannel + secondBegun);
            EXPECT_EQ(result.matrix, nullptr);
            EXPECT_EQ(standalone::liveMatrices(), liveAtStart);
            EXPECT_EQ(openDescriptors(), descriptors);
        }
    }
    // Without the cut the same call reads every channel.
    testing_support::writeBytes(path, bytes);
    HostCallResult whole = callReadFileEx(path, 5000, 100);
    EXPECT_EQ(whole.console, sizes + firstChannel + "scanrate=1024\nchanneloff: 4E20\n\n" +
                                   "scanrate=1024\nchanneloff: 9C40\n\n");
    EXPECT_EQ(returned(whole).at(99, 3), 5099.0 + 9);
}

}  // namespace
