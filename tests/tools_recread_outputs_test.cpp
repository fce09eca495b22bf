// What recread writes where a user points it: -o - (standard output) for a
// MAT-file or CSV, and --version.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <recread.h>
#include "support/recread_process.h"
#include "support/test_support.h"
#include "samples/sample_recording.h"
#include "samples/sample_text_recording.h"

using namespace testing_support;

namespace {

class RecreadOutputsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(writeSampleRecording(dir.file("a.bin"), 3, 500, 75, 7));
        ASSERT_TRUE(writeSampleTextRecording(dir.file("t.hdr"), 2, 40, 2000, 7));
        std::filesystem::create_directory(dir.file("tmp"));
    }

    // recread with its temporary files in dir/tmp.
    RecreadRun recread(const std::vector<std::string>& arguments, const std::string& tmp = "") {
        return runRecread(arguments, dir.path(), "C.UTF-8", {{"TMPDIR", tmp.empty() ? dir.file("tmp") : tmp}});
    }

    // The "data" of two MAT-files: equal, and its shape.
    std::string sameData(const std::string& a, const std::string& b) {
        std::string out;
        runCommand("/usr/bin/python3 -c \"import scipy.io, numpy; x = scipy.io.loadmat('" + a + "')['data']; y = "
                   "scipy.io.loadmat('" + b + "')['data']; print(numpy.array_equal(x, y), x.shape)\"",
                   &out);
        return out;
    }

    TempDir dir;
};

TEST_F(RecreadOutputsTest, DashWritesTheMatFileOrTheCsvToStandardOutput) {
    struct Case {
        std::vector<std::string> file;    // the same read into a file
        std::vector<std::string> stream;  // to standard output
        std::string shape;
    };
    const Case cases[] = {
        {{"read", dir.file("a.bin"), "-q", "-o", dir.file("a.mat")}, {"read", dir.file("a.bin"), "-q", "-o", "-"},
         "(500, 4)"},
        {{"text", dir.file("t.hdr"), "-o", dir.file("t.mat")}, {"text", dir.file("t.hdr"), "-o", "-"}, "(40, 3)"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(recread(c.file).exitStatus, 0);
        RecreadRun piped = recread(c.stream);
        ASSERT_EQ(piped.exitStatus, 0) << piped.err;
        EXPECT_EQ(piped.err, "");
        writeBytes(dir.file("piped.mat"), piped.out);  // the MAT-file is all there is on standard output
        EXPECT_EQ(sameData(c.file.back(), dir.file("piped.mat")), "True " + c.shape + "\n");
        EXPECT_TRUE(std::filesystem::is_empty(dir.file("tmp")));  // nothing left behind
        EXPECT_FALSE(std::filesystem::exists("-"));
    }
    // With --csv, -o - means the CSV alone.
    RecreadRun csv = recread({"text", dir.file("t.hdr"), "--csv", "-o", "-"});
    EXPECT_EQ(csv.exitStatus, 0);
    EXPECT_EQ(csv.out, recread({"text", dir.file("t.hdr"), "--csv"}).out);
}

TEST_F(RecreadOutputsTest, AMatFileForStandardOutputIsRefusedOnATerminalOrWithoutATemporaryFolder) {
    RecreadRun nowhere = recread({"read", dir.file("a.bin"), "-q", "-o", "-"}, dir.file("missing"));
    EXPECT_EQ(nowhere.exitStatus, 1);
    EXPECT_EQ(nowhere.err, "recread: cannot create a temporary folder in " + dir.file("missing") +
                               ": No such file or directory\n");
    EXPECT_EQ(nowhere.out, "");
    if (runCommand("command -v script >/dev/null", nullptr) != 0) GTEST_SKIP() << "script(1) is not installed";
    std::string screen;
    runCommand("script -qec \"'" + binDir() + "/recread' read '" + dir.file("a.bin") + "' -q -o -; echo status \\$?\" "
               "/dev/null </dev/null",
               &screen);
    EXPECT_NE(screen.find("recread: will not write a MAT-file to a terminal"), std::string::npos) << screen;
    EXPECT_NE(screen.find("status 1"), std::string::npos) << screen;
}

// A device that acknowledges writes it never stores (bytes lost in the
// middle of the file just before it is read back, through the save's fault
// seam armed in recread): a CSV, whole or streamed, fails and its target
// keeps its old bytes; a MAT-file copied to standard output that is a file
// fails the same way once the copy reads back otherwise (the first check
// call is the MAT-file's own, which passes).
TEST_F(RecreadOutputsTest, AnOutputThatDoesNotReadBackAsWrittenFailsAndTheOldCsvStays) {
    struct Case {
        std::vector<std::string> arguments;
        const char* fault;
        std::string message;
    };
    const std::string csv = dir.file("out/a.csv");
    const std::string csvFailure = "cannot write " + csv + ": the file does not read back as written";
    const Case cases[] = {
          {{"convert", dir.file("a.bin"), "-o", dir.file("out"), "--format", "csv", "--force", "-q"}, "fstat:lose:0",
           csvFailure},
          {{"convert", dir.file("a.bin"), "-o", dir.file("out"), "--format", "csv", "--force", "-q", "--stream"},
           "fstat:lose:0", csvFailure},
          {{"read", dir.file("a.bin"), "-q", "-o", "-"}, "fstat:lose:1",
           "recread: cannot write standard output: the file does not read back as written\n"},
    };
    std::filesystem::create_directory(dir.file("out"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments[0] + (c.arguments.back() == "--stream" ? " --stream" : ""));
        writeBytes(csv, "the old CSV\n");
        RecreadRun run = runRecread(c.arguments, dir.path(), "C.UTF-8",
                                    {{"TMPDIR", dir.file("tmp")},
                                     {"LD_PRELOAD", binDir() + "/libfile_fault_preload.so"},
                                     {"RECREAD_TEST_FILE_FAULT", c.fault}},
                                    dir.file("stdout.mat"));
        EXPECT_EQ(run.exitStatus, 1);
        // convert reports on standard output, here a file like the one read's MAT-file goes to.
        const std::string told = readBytes(dir.file("stdout.mat")) + run.err;
        EXPECT_NE(told.find(c.message), std::string::npos) << told;
        EXPECT_EQ(readBytes(csv), "the old CSV\n");
        EXPECT_EQ(folderListing(dir.file("out")), "a.csv\n");
        EXPECT_TRUE(std::filesystem::is_empty(dir.file("tmp")));
    }
}

TEST_F(RecreadOutputsTest, VersionNamesRecreadAndTheReadingCoreItLoaded) {
    RecreadRun run = recread({"--version"});
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.err, "");
    const std::string core = std::string(" (reading core librecread ") + RECREAD_VERSION + ")\n";
    ASSERT_EQ(run.out.rfind("recread ", 0), 0u) << run.out;
    EXPECT_TRUE(run.out.ends_with(core)) << run.out;
    EXPECT_EQ(run.out.size(), std::string("recread X.Y.Z").size() + core.size()) << run.out;
}

}  // namespace
