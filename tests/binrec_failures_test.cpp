// Fatal errors of the binary reader: their messages, the console up to them,
// and a clean ending whichever way the host ends the call (exception or jump):
// no matrix left alive, and nothing leaked (the sanitizer build checks that).
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "binrec_fixture.h"

using namespace binrec_testing;
using testing_support::readBytes;
using testing_support::writeBytes;

namespace {

// Runs each TEST_P once per error mode, so the same expectations hold whether the host ends a
// failed call by exception or by jump.
class FailuresTest : public BinrecTest, public ::testing::WithParamInterface<standalone::ErrorMode> {
protected:
    void SetUp() override {
        BinrecTest::SetUp();
        standalone::setErrorMode(GetParam());
    }

    // The checks common to every fatal ending: the exact message, no matrix returned, and as many
    // live matrices as at the start, so one created before the error must have been destroyed.
    void expectFatal(const HostCallResult& result, const std::string& message) {
        EXPECT_TRUE(result.outcome.failed);
        EXPECT_EQ(result.outcome.message, message);
        EXPECT_EQ(result.matrix, nullptr);
        EXPECT_EQ(standalone::liveMatrices(), liveAtStart);
    }
};

INSTANTIATE_TEST_SUITE_P(BothErrorModes, FailuresTest,
                         ::testing::Values(standalone::ErrorMode::exception, standalone::ErrorMode::jump),
                         [](const auto& mode) { return mode.param == standalone::ErrorMode::jump ? "jump" : "exception"; });


// A valid recording with one channel of each width code. Its 8 samples at divider 1 and twice 4
// samples at divider 2 all span 8 rows, so a test that breaks one field has just that one cause of
// failure.
SampleLayout threeChannels() {
    return makeLayout(75, {{1, 1, 1, counting(8, 0)}, {0, 1, 2, counting(4, 0)}, {2, 2, 1, counting(4, 0)}});
}

// Each case breaks one thing in the valid recording and expects the same message from all three
// calls. The console tells how far each call came: no case may print a size line.
TEST_P(FailuresTest, BrokenHeaderOrTableIsNamedBeforeAnySizeLine) {
    struct Case {
        const char* what;
        std::size_t keepBytes;  // the file is cut to this length (0: kept whole)
        int channel;            // channel (from 0) to break, -1 for none
        std::uint8_t widthCode, dividerA, dividerB;
        const char* message;
        bool rateLinePrinted;  // by the full and windowed reads, before the table is read
    };
    // The short table keeps 155 bytes, one less than the 36-byte header and three 40-byte
    // descriptors take. Channel indexes here count from 0 but the messages count from 1, so index
    // 2 is reported as "Channel 3". Each divider is zeroed on its own, with the other left valid,
    // so checking just one of them would not pass.
    const Case cases[] = {
        {"no header at all", 1, -1, 0, 0, 0, "Recording header is truncated: expected 36 bytes.\n", false},
        {"header one byte short", 35, -1, 0, 0, 0, "Recording header is truncated: expected 36 bytes.\n", false},
        {"table short", 36 + 40 * 2 + 39, -1, 0, 0, 0, "Channel table is truncated: expected 3 descriptors.\n", true},
        {"width code 3", 0, 2, 3, 1, 1, "Channel 3: unsupported width code 3.\n", true},
        {"width code 255", 0, 0, 255, 1, 1, "Channel 1: unsupported width code 255.\n", true},
        {"divider A is 0", 0, 1, 0, 0, 2, "Channel 2: scan divider is 0.\n", true},
        {"divider B is 0", 0, 2, 1, 3, 0, "Channel 3: scan divider is 0.\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SampleLayout layout = threeChannels();
        if (c.channel >= 0) {
            SampleChannel& broken = layout.channels[static_cast<std::size_t>(c.channel)];
            broken.widthCode = c.widthCode;
            broken.dividerA = c.dividerA;
            broken.dividerB = c.dividerB;
        }
        std::vector<unsigned char> bytes = encodeRecording(layout);
        if (c.keepBytes > 0) bytes.resize(c.keepBytes);
        std::string path = dir.file("broken.bin");
        writeBytes(path, bytes);

        HostCallResult info = callGetFileInfo(path);
        expectFatal(info, c.message);
        // The info call prints no rate line even where the two reads do, hence the fixed empty
        // console here and rateLine below.
        EXPECT_EQ(info.console, "");
        const std::string rateLine = c.rateLinePrinted ? "rate = 1024\n" : "";
        HostCallResult full = callReadFile(path, nullptr);
        expectFatal(full, c.message);
        EXPECT_EQ(full.console, rateLine);
        HostCallResult window = callReadFileEx(path, 1, 2);
        expectFatal(window, c.message);
        EXPECT_EQ(window.console, rateLine);
    }
}

// Covers both ends of the negative range. The recording itself is valid and the console stays
// empty, so the skip is refused before even the rate line is printed.
TEST_P(FailuresTest, NegativeSkipIsFatal) {
    std::string path = writeRecording("three.bin", threeChannels());
    for (std::int32_t skip : {-1, INT32_MIN}) {
        HostCallResult result = callReadFileEx(path, skip, 5);
        expectFatal(result, "Invalid skip " + std::to_string(skip) +
                                ": the number of rows to skip must not be negative.\n");
        EXPECT_EQ(result.console, "");
    }
}

TEST_P(FailuresTest, MatrixThatCannotBeCreated) {
    std::string path = writeRecording("three.bin", threeChannels());
    const std::string mat = dir.file("never.mat");
    // Set once for all three calls: the fault stays in force, and each call is expected to fail on
    // its matrix.
    standalone::failAfter(standalone::Fault::createMatrix, 0);
    HostCallResult info = callGetFileInfo(path);
    expectFatal(info, "Unable to create mxArray.\n");
    // All size lines are present, so the info call goes through the channels before it creates its
    // matrix.
    EXPECT_EQ(info.console, "size: 8\nsize: 4\nsize: 4\n");
    HostCallResult full = callReadFile(path, mat.c_str());
    expectFatal(full, "Unable to create mxArray.\n");
    HostCallResult window = callReadFileEx(path, 2, 3);
    expectFatal(window, "Unable to create mxArray.\n");
    EXPECT_FALSE(testing_support::fileExists(mat));
}

// A save can fail while storing the variable or only at closing. In both cases the target must
// still hold its earlier bytes, so the new content may not reach that name before the save has
// succeeded.
TEST_P(FailuresTest, FailedSaveRaisesItsMessageAndKeepsTheOldFile) {
    std::string path = writeRecording("three.bin", threeChannels());
    const std::string mat = dir.file("kept.mat");
    const std::string previous = "the previous MAT-file";
    // A read without a MAT-file supplies the console text that the failing saves are compared
    // with.
    HostCallResult complete = callReadFile(path, nullptr);
    returned(complete);
    struct Case {
        standalone::Fault fault;
        const char* message;
    };
    for (const Case& c : {Case{standalone::Fault::putVariable, "Error using matPutVariable on line\n"},
                          Case{standalone::Fault::closeFile, "Error closing file\n"}}) {
        SCOPED_TRACE(c.message);
        writeBytes(mat, previous);
        standalone::failAfter(c.fault, 0);
        HostCallResult result = callReadFile(path, mat.c_str());
        // Cleared before the checks, so the next round runs with its own fault alone.
        standalone::clearFaults();
        expectFatal(result, c.message);
        EXPECT_EQ(readBytes(mat), previous);
        EXPECT_EQ(result.console, complete.console);  // the whole read happened before the save
    }
}

TEST_P(FailuresTest, MoreRowsThanAMatrixCanHold) {
    // Sparse: the channel's 2^31 + 9 single-byte samples are all present, as zeros.
    SampleLayout layout;
    // 0x80000009 is 2147483657, ten more than the 2147483647 rows a matrix can hold. At width code
    // 0 and divider 1, each byte is one row.
    layout.channels = {{0, 1, 1, 0, 0x80000009u}};
    std::string path = writeSparseFile("tall.bin", encodeRecording(layout), 36 + 40 + 2 + 0x80000009ll);
    HostCallResult result = callReadFile(path, nullptr);
    expectFatal(result, "Result of 2147483657 rows is too large: a host matrix holds at most 2147483647 rows.\n");
    EXPECT_EQ(result.console, "rate = 1024\nsize: 2147483657\n");
    // A count of 0 asks for all rows after the skip: 2147483657 - 8 = 2147483649, still two too
    // many. The limit thus applies to the rows of the result and not to those of the recording.
    expectFatal(callReadFileEx(path, 8, 0),
                "Result of 2147483649 rows is too large: a host matrix holds at most 2147483647 rows.\n");
}

TEST_P(FailuresTest, WorkingBufferThatCannotBeAllocated) {
    // With overcommit set to 1 the huge allocation would be granted and the expected failure would
    // not come, so the test is skipped there. The compared text includes the newline that cat
    // passes on.
    std::string overcommit;
    testing_support::runCommand("cat /proc/sys/vm/overcommit_memory", &overcommit);
    if (overcommit == "1\n") GTEST_SKIP() << "the kernel grants any allocation (vm.overcommit_memory = 1)";
    // 255 channels sharing one block of 2^30 - 1 four-byte samples: the samples
    // the result needs take 1 TiB, the result 2 TiB.
    SampleLayout layout;
    // The channels keep their default data offset, so all 255 point at the same block and the
    // sparse file needs to be only about 4 GiB long.
    layout.channels.resize(255);
    for (SampleChannel& channel : layout.channels) {
        channel.widthCode = 2;
        channel.dataLength = 0xFFFFFFFCu;
    }
    std::string path = writeSparseFile("wide.bin", encodeRecording(layout), 36 + 40 * 255 + 2 + std::int64_t{0xFFFFFFFCu});
    HostCallResult result = callReadFile(path, nullptr);
    // Each channel needs 4294967292 bytes, rounded up to whole 4096-byte pages: 4294967296, times
    // 255 is 1095216660480. The 256th column of the result is the one the reader adds in front of
    // the channels.
    expectFatal(result, "Unable to allocate the working buffer of 1095216660480 bytes for a result of 1073741823 x 256"
                        " doubles.\n");
    EXPECT_EQ(result.console.find("scanrate"), std::string::npos);
}

}  // namespace

// A MAT-file name that refers to the recording itself, by any name, is
// refused before anything is read or written; the recording stays as it was.
TEST_P(FailuresTest, MatFileOverTheRecordingIsRefused) {
    const std::string path = writeRecording("rec.bin", threeChannels());
    const std::string original = readBytes(path);
    // A hard link is a second name of equal standing, with no path to resolve back to the first;
    // only the identity of the file itself shows that the two are one.
    ASSERT_EQ(::link(path.c_str(), dir.file("hard.bin").c_str()), 0);
    ASSERT_EQ(::symlink(path.c_str(), dir.file("soft.mat").c_str()), 0);
    // The folder must exist for "sub/../rec.bin" to resolve.
    ASSERT_EQ(::mkdir(dir.file("sub").c_str(), 0755), 0);
    char previous[4096];
    ASSERT_NE(::getcwd(previous, sizeof previous), nullptr);
    // The relative names in the cases resolve only from the test folder. The working directory
    // belongs to the whole process, so the earlier one is kept and restored after the loop.
    ASSERT_EQ(::chdir(dir.path().c_str()), 0);
    struct Case {
        const char* what;
        std::string recording;
        std::string matFile;
    };
    const Case cases[] = {
          {"the same path", path, path},
          {"a hard link", path, dir.file("hard.bin")},
          {"a symbolic link", path, dir.file("soft.mat")},
          {"relative against absolute", path, "sub/../rec.bin"},
          {"absolute against relative", "rec.bin", path},
    };
    // A long path is named in full.
    std::string deep = dir.path();
    // Three folders of 200 characters, each within the usual 255-byte limit for a name, add 603
    // characters with their slashes, and "/rec.bin" 8 more. The message must carry the path uncut.
    for (char folder : {'a', 'b', 'c'}) {
        deep += "/" + std::string(200, folder);
        ASSERT_EQ(::mkdir(deep.c_str(), 0755), 0);
    }
    deep += "/rec.bin";
    testing_support::writeBytes(deep, original);
    const Case longPath{"a path of over 600 bytes", deep, deep};
    for (const Case& c : {cases[0], cases[1], cases[2], cases[3], cases[4], longPath}) {
        SCOPED_TRACE(c.what);
        HostCallResult result = callReadFile(c.recording, c.matFile.c_str());
        // The message repeats the MAT-file name as the caller gave it, not a resolved form: the
        // relative case expects "sub/../rec.bin".
        expectFatal(result, "Refusing to save the MAT-file over the recording it is read from: " + c.matFile + "\n");
        EXPECT_EQ(result.console, "");
        EXPECT_EQ(readBytes(c.recording), original);
    }
    EXPECT_EQ(::chdir(previous), 0);
    // A name of its own is saved as before.
    const std::string mat = dir.file("rec.mat");
    // The counterpart to the refusals: a different name in the same folder, with links to the
    // recording beside it, must still be saved.
    HostCallResult saved = callReadFile(path, mat.c_str());
    returned(saved);
    EXPECT_TRUE(testing_support::fileExists(mat));
    EXPECT_EQ(readBytes(path), original);
}
