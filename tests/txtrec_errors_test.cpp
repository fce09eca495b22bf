// Every fatal error of the text reader, in both ways a host may end a call,
// with nothing left behind.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "txtrec_fixture.h"

using namespace testing_support;
using namespace txtrec_test;

namespace {

// Provokes fatal errors of the reader and checks the exact message, once with errors raised as
// exceptions and once as jumps. The fixture sets the mode before each test, and expectFailure
// compares the number of live matrices before and after the call, so that one not released shows
// up in either mode. The tests go from broken headers through failures injected into the host to
// MAT-file names that refer to an input.
const char* const cannotLoad = "Datei konnte nicht geladen werden!\n";
const char* const noDataFile = "DataFile konnte nicht ermittelt werden!\n";
const char* const noInterval = "SamplingInterval konnte nicht ermittelt werden!\n";
const char* const noPoints = "DataPoints konnte nicht ermittelt werden!\n";
const char* const noChannels = "NumberOfChannels konnte nicht ermittelt werden!\n";
// The literal is split because a hex escape takes in every hex digit that follows it, and the two
// f's are such digits.
const char* const cannotOpenData = "DatFile konnte nicht ge\xF6" "ffnet werden!\n";

// Each TEST_P of this class runs once for each error mode listed at the end of the file;
// GetParam() gives the current one.
class TxtrecErrorTest : public TxtrecTest, public ::testing::WithParamInterface<standalone::ErrorMode> {
protected:
    void SetUp() override {
        TxtrecTest::SetUp();
        standalone::setErrorMode(GetParam());
    }

    // The call fails with expected, and every matrix it made is gone.
    void expectFailure(const std::string& header, const std::string& expected, const char* matFile = nullptr,
                       const char* channelList = nullptr) {
        std::size_t before = standalone::liveMatrices();
        EXPECT_EQ(failure(header, matFile, channelList), expected);
        EXPECT_EQ(standalone::liveMatrices(), before);
    }
};

TEST_P(TxtrecErrorTest, HeaderAndDataFileProblems) {
    struct Case {
        const char* name;
        std::string header;  // header text; null-like "<missing>" writes none
        std::string expected;
    };
    // Lacks DataFile and SamplingInterval, so that a case can add one, both or neither.
    const std::string rest = "NumberOfChannels=1\nDataPoints=2\n";
    // 4294968296 is 2^32 + 1000 and would pass as a valid 1000 if only its low 32 bits were kept;
    // 2147483648 is one more than a signed 32-bit integer holds. A later line replaces an earlier
    // one, which is how the appended DataPoints=0 takes effect. The time column counts too: 100000
    // channels ask for 100001 columns, and 2147483647 channels go one past the limit.
    const Case cases[] = {
          {"header missing", "<missing>", cannotLoad},
          {"no DataFile line", rest + "SamplingInterval=1000\n", noDataFile},
          {"DataFile and SamplingInterval missing: DataFile first", rest, noDataFile},
          {"DataFile = x.dat does not match", "DataFile = x.dat\n" + rest + "SamplingInterval=1000\n", noDataFile},
          {"DataFile= at the end without line feed is one piece", rest + "SamplingInterval=1000\nDataFile=", noDataFile},
          {"SamplingInterval missing", "DataFile=x.dat\n" + rest, noInterval},
          {"SamplingInterval=0 before missing DataPoints", "DataFile=x.dat\nSamplingInterval=0\n", noInterval},
          {"SamplingInterval beyond 32 bits", "DataFile=x.dat\n" + rest + "SamplingInterval=4294968296\n", noInterval},
          {"DataPoints=abc", "DataFile=x.dat\nNumberOfChannels=1\nDataPoints=abc\nSamplingInterval=1000\n", noPoints},
          {"DataPoints negative", "DataFile=x.dat\nNumberOfChannels=1\nDataPoints=-2\nSamplingInterval=1000\n", noPoints},
          {"DataPoints beyond 32 bits", "DataFile=x.dat\nNumberOfChannels=1\nDataPoints=2147483648\nSamplingInterval=1\n",
           noPoints},
          {"DataPoints later set to 0", headerText(1, 2, 1000) + "DataPoints=0\n", noPoints},
          {"NumberOfChannels missing", "DataFile=x.dat\nDataPoints=2\nSamplingInterval=1000\n", noChannels},
          {"NumberOfChannels negative", headerText(-1, 2, 1000), noChannels},
          {"NumberOfChannels far beyond 32 bits", headerText(1, 2, 1000) + "NumberOfChannels=-99999999999999999999\n",
           noChannels},
          {"data file missing", headerText(1, 2, 1000, "absent.dat"), cannotOpenData},
          {"empty DataFile= names the folder", "DataFile=\n" + rest + "SamplingInterval=1000\n", cannotOpenData},
          {"matrix too large", headerText(100000, 2147483647, 1000),
           "Unable to allocate the working buffer of 2147483647 x 100001 doubles.\n"},
          {"more columns than a matrix can have", headerText(2147483647, 1, 1000),
           "Result of 2147483648 columns is too large: a host matrix holds at most 2147483647 columns.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the header of the case before, so that "<missing>" finds no file wherever it
        // stands in the list.
        std::filesystem::remove(dir.file("rec.hdr"));
        std::string header = c.header == "<missing>" ? dir.file("rec.hdr") : writeRecording(c.header, "A 1 2 \n");
        expectFailure(header, c.expected);
    }
    // A folder given as the header, and no header name at all.
    expectFailure(dir.path(), cannotLoad);
    std::size_t before = standalone::liveMatrices();
    // Calls the function directly, since expectFailure takes the header as a std::string, which
    // cannot stand for a null pointer.
    HostCallResult result = runHostCall([] { return readFileFunction()(nullptr, nullptr, nullptr); });
    EXPECT_TRUE(result.outcome.failed);
    EXPECT_EQ(result.outcome.message, cannotLoad);
    EXPECT_EQ(standalone::liveMatrices(), before);
}

TEST_P(TxtrecErrorTest, DataFileMessageSpellsUmlautAsOneByte) {
    std::string message = failure(writeRecording(headerText(1, 1, 1000, "absent.dat"), ""));
    // 23 bytes come before the umlaut and 14 after it, so 38 leaves one byte for it; UTF-8 would
    // need two.
    ASSERT_EQ(message.size(), 38u);
    // Where char is signed this byte is negative, so without the cast it would not equal 0xF6.
    EXPECT_EQ(static_cast<unsigned char>(message[23]), 0xF6);
}

TEST_P(TxtrecErrorTest, HostFailuresOfTheHandOff) {
    std::string header = writeRecording(headerText(2, 2, 1000), "A 1 2 \nB 3 4 \n");
    std::string matFile = dir.file("out.mat");
    struct Case {
        standalone::Fault fault;
        const char* expected;
    };
    const Case cases[] = {
          {standalone::Fault::createMatrix, "Unable to create mxArray.\n"},
          {standalone::Fault::putVariable, "Error using matPutVariable on line\n"},
          {standalone::Fault::closeFile, "Error closing file\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        // A fault left from the case before could end the call with the wrong message.
        standalone::clearFaults();
        standalone::failAfter(c.fault, 0);
        // The MAT-file name is needed for the last two faults, which concern the saving of a file.
        expectFailure(header, c.expected, matFile.c_str(), "B");
    }
}

// A MAT-file name that refers to the header or to its data file, by any
// name, is refused before the data file is read or anything written; both
// stay as they were.
TEST_P(TxtrecErrorTest, MatFileOverAnInputIsRefused) {
    const std::string header = writeRecording(headerText(2, 3, 1000), "A 1 2 3 \nB 4 5 6 \n");
    const std::string data = dir.file("x.dat");
    const std::string headerBytes = readBytes(header);
    const std::string dataBytes = readBytes(data);
    // The link's name has nothing in common with x.dat, so comparing paths is not enough: the file
    // itself must be recognized.
    ASSERT_EQ(::link(data.c_str(), dir.file("hard.dat").c_str()), 0);
    ASSERT_EQ(::symlink(header.c_str(), dir.file("soft.mat").c_str()), 0);
    char previous[4096];
    ASSERT_NE(::getcwd(previous, sizeof previous), nullptr);
    // The relative names in the cases need this as the current folder. That setting belongs to the
    // whole process, so the previous folder is kept and restored at the end.
    ASSERT_EQ(::chdir(dir.path().c_str()), 0);
    struct Case {
        const char* what;
        std::string header;
        std::string matFile;
        const char* list;
    };
    const Case cases[] = {
          {"the header's own path", header, header, nullptr},
          {"the data file's path", header, data, nullptr},
          {"the data file, with a channel list", header, data, "B"},
          {"a hard link to the data file", header, dir.file("hard.dat"), nullptr},
          {"a symbolic link to the header", header, dir.file("soft.mat"), nullptr},
          {"the data file, relative against absolute", header, "x.dat", nullptr},
          {"the header, absolute against relative", "rec.hdr", header, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The message repeats the MAT-file name as it was given; "x.dat" is not turned into a full
        // path.
        expectFailure(c.header,
                      "Refusing to save the MAT-file over the header or data file it is read from: " + c.matFile + "\n",
                      c.matFile.c_str(), c.list);
        EXPECT_EQ(readBytes(header), headerBytes);
        EXPECT_EQ(readBytes(data), dataBytes);
    }
    // The loop checks with EXPECT, which goes on after a failure; an ASSERT there would return and
    // leave the process in this folder.
    EXPECT_EQ(::chdir(previous), 0);
}

INSTANTIATE_TEST_SUITE_P(BothErrorModes, TxtrecErrorTest,
                         ::testing::Values(standalone::ErrorMode::exception, standalone::ErrorMode::jump),
                         [](const ::testing::TestParamInfo<standalone::ErrorMode>& mode) {
                             // GoogleTest allows only letters, digits and underscores in these
                             // names, and they must be unique.
                             return mode.param == standalone::ErrorMode::exception ? "exception" : "jump";
                         });

}  // namespace
