// What recread writes where a user points it: -o - (standard output) for a
// MAT-file or CSV, and --version.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/recread.h"
#include "support/recread_process.h"
#include "support/test_support.h"
#include "samples/sample_recording.h"
#include "samples/sample_text_recording.h"

using namespace testing_support;

namespace {

// Runs the recread tool as a separate process against small recordings made for each test. Every
// test gets its own temporary folder, so files written by one case cannot satisfy another. The
// MAT-files are compared through Python, which reads them independently of the tool.
class RecreadOutputsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(writeSampleRecording(dir.file("a.bin"), 3, 500, 75, 7));
        ASSERT_TRUE(writeSampleTextRecording(dir.file("t.hdr"), 2, 40, 2000, 7));
        // Has to exist and be empty before a run: the tests check with is_empty that it holds
        // nothing afterwards, and is_empty throws on a missing path.
        std::filesystem::create_directory(dir.file("tmp"));
    }

    // recread with its temporary files in dir/tmp.
    RecreadRun recread(const std::vector<std::string>& arguments, const std::string& tmp = "") {
        // An empty tmp selects dir/tmp; a test passes another path to make the temporary folder
        // fail.
        return runRecread(arguments, dir.path(), "C.UTF-8", {{"TMPDIR", tmp.empty() ? dir.file("tmp") : tmp}});
    }

    // The "data" of two MAT-files: equal, and its shape.
    std::string sameData(const std::string& a, const std::string& b) {
        // The result is one printed line such as "True (500, 4)". Python's exit status is not
        // looked at, because a script that dies before print yields no such line and the caller's
        // comparison fails. The paths sit inside single quotes within a double-quoted shell
        // argument, so they must hold no quotes.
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
        // The output path has to come last, since the comparison takes it with back().
        std::vector<std::string> file;    // the same read into a file
        std::vector<std::string> stream;  // to standard output
        std::string shape;
    };
    // The shapes have one column more than the channels, for the time: 3 channels and 500 rows
    // give (500, 4).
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
    // Skips only the terminal half; the checks above have already run.
    if (runCommand("command -v script >/dev/null", nullptr) != 0) GTEST_SKIP() << "script(1) is not installed";
    std::string screen;
    // script gives recread a pseudo-terminal as its standard output. The backslash keeps the outer
    // shell from expanding $?, so the shell inside script prints recread's own status.
    runCommand("script -qec \"'" + binDir() + "/recread' read '" + dir.file("a.bin") + "' -q -o -; echo status \\$?\" "
               "/dev/null </dev/null",
               &screen);
    EXPECT_NE(screen.find("recread: will not write a MAT-file to a terminal"), std::string::npos) << screen;
    EXPECT_NE(screen.find("status 1"), std::string::npos) << screen;
}

TEST_F(RecreadOutputsTest, VersionNamesRecreadAndTheReadingCoreItLoaded) {
    RecreadRun run = recread({"--version"});
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.err, "");
    const std::string core = std::string(" (reading core librecread ") + RECREAD_VERSION + ")\n";
    ASSERT_EQ(run.out.rfind("recread ", 0), 0u) << run.out;
    EXPECT_TRUE(run.out.ends_with(core)) << run.out;
    // Allows exactly five characters for the version, as in 1.2.3; a part with two digits, as in
    // 1.10.0, would fail here.
    EXPECT_EQ(run.out.size(), std::string("recread X.Y.Z").size() + core.size()) << run.out;
}

}  // namespace
