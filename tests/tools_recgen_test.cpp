// recgen, the sample writer, run as a user runs it: help is help wherever it
// is asked for, and a misplaced option is never taken for a file name.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <string>

#include "samples/sample_recording.h"
#include "support/test_support.h"

using namespace testing_support;

namespace {

TEST(RecgenTest, HelpAndMisplacedOptionsWriteNothing) {
    TempDir dir;
    struct Case {
        std::string arguments;
        int status;
        const char* shows;  // on standard output (help) or standard error (usage errors)
    };
    const Case cases[] = {
          {"--help", 0, "usage:"},
          {"bin --help", 0, "usage:"},
          {"text --help", 0, "usage:"},
          {"text -h", 0, "usage:"},
          {"bin " + dir.file("x.bin") + " --rows 5 --help", 0, "usage:"},
          {"bin --rows 5", 2, "a file name is needed before the options"},
          {"text -x", 2, "a file name is needed before the options"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        std::string out;
        const std::string err = dir.file("err.txt");
        int status = runCommand("cd " + dir.path() + " && " + binDir() + "/recgen " + c.arguments + " 2>" + err, &out);
        EXPECT_EQ(status, c.status);
        EXPECT_NE((c.status == 0 ? out : readBytes(err)).find(c.shows), std::string::npos);
        for (const char* name : {"--help", "-h", "--rows", "-x", "x.bin", "--help.dat", "-h.dat"}) {
            EXPECT_FALSE(fileExists(dir.file(name))) << name;
        }
    }
}

// The binary format places each channel's block by a 32-bit offset and length:
// a recording beyond them is refused before anything is written, naming the
// limit and the most rows that fit the channels asked for.
TEST(RecgenTest, ARecordingBeyondTheFormatsLimitIsRefusedWithTheLargestThatFits) {
    TempDir dir;
    const std::int64_t largest = largestSampleRecordingRows(64);
    ASSERT_GT(largest, 40000000);
    for (const std::int64_t rows : {std::int64_t{88473600}, largest + 1}) {
        SCOPED_TRACE(rows);
        const std::string err = dir.file("err.txt");
        const int status = runCommand("cd " + dir.path() + " && " + binDir() + "/recgen bin day.bin --channels 64 --rows " +
                                          std::to_string(rows) + " 2>" + err,
                                      nullptr);
        EXPECT_EQ(status, 1);
        EXPECT_EQ(readBytes(err), "recgen: day.bin: 64 channels of " + std::to_string(rows) +
                                      " rows do not fit the binary format, whose 32-bit block offsets and lengths reach "
                                      "4 GiB; with 64 channels it holds at most " + std::to_string(largest) + " rows\n");
        EXPECT_EQ(folderListing(dir.path()), "err.txt\n");
    }
    // The writer itself refuses one row more, and writes nothing.
    errno = 0;
    EXPECT_FALSE(writeSampleRecording(dir.file("day.bin"), 64, largest + 1, 75, 1));
    EXPECT_EQ(errno, EOVERFLOW);
    EXPECT_FALSE(fileExists(dir.file("day.bin")));
}

}  // namespace
