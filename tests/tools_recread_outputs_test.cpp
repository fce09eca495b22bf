// What recread writes where a user points it: -o - (standard output) for a
// MAT-file or CSV, and --version.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <recread.h>
#include "support/recread_process.h"
#include "support/test_support.h"
#include "samples/sample_recording.h"
#include "samples/sample_text_recording.h"

using namespace testing_support;

namespace {

// The environment that arms a fault of the save's system calls in recread
// (support/file_fault_preload.cpp, preloaded); under the sanitizers their
// runtime then is not the first library, which is meant here.
std::vector<std::pair<std::string, std::string>> withFileFault(std::vector<std::pair<std::string, std::string>> environment,
                                                               const std::string& fault) {
    const char* sanitizer = std::getenv("ASAN_OPTIONS");
    environment.push_back({"LD_PRELOAD", binDir() + "/libfile_fault_preload.so"});
    environment.push_back({"RECREAD_TEST_FILE_FAULT", fault});
    environment.push_back({"ASAN_OPTIONS", std::string(sanitizer != nullptr ? sanitizer : "") + ":verify_asan_link_order=0"});
    return environment;
}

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
        RecreadRun run = runRecread(c.arguments, dir.path(), "C.UTF-8", withFileFault({{"TMPDIR", dir.file("tmp")}}, c.fault),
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

// The folder's flush after the rename failing (the save's second fsync,
// through the fault seam armed in recread): the new file is in place, and
// recread says so, that it may not be on disk, and fails (status 1).
TEST_F(RecreadOutputsTest, AFolderThatCannotBeFlushedAfterTheRenameIsReportedAsReplacedButNotOnDisk) {
    struct Case {
        std::vector<std::string> arguments;
        std::string target;
        const char* start;  // of the new file
    };
    const Case cases[] = {
          {{"read", dir.file("a.bin"), "-q", "-o", dir.file("a.mat")}, dir.file("a.mat"), "MATLAB"},
          {{"convert", dir.file("a.bin"), "-o", dir.file("out"), "--format", "csv", "--force", "-q"},
           dir.file("out/a.csv"), "time_ms"},
    };
    std::filesystem::create_directory(dir.file("out"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments[0]);
        writeBytes(c.target, "the old file\n");
        RecreadRun run = runRecread(c.arguments, dir.path(), "C.UTF-8", withFileFault({}, "fsync:5:1"));
        EXPECT_EQ(run.exitStatus, 1);
        const std::string told = run.out + run.err;
        EXPECT_NE(told.find("cannot write " + c.target +
                            ": the file was replaced but may not be on disk (flushing its folder: Input/output error)"),
                  std::string::npos)
              << told;
        EXPECT_EQ(readBytes(c.target).substr(0, std::strlen(c.start)), c.start);
    }
}

// A streamed 7.3 save whose writes fail once HDF5 writes the variable (the
// file-size limit lowered at the reservation, through the fault seam armed
// in recread, as a failing device's errors would): the cause is told, the
// old file stays, nothing is left, and recread ends with status 1, not in a
// crash of HDF5's clean-up at exit.
TEST_F(RecreadOutputsTest, AStreamedSaveWhoseWritesFailEndsWithStatusOne) {
    ASSERT_TRUE(writeSampleRecording(dir.file("mid.bin"), 8, 200000, 75, 6));
    std::filesystem::create_directory(dir.file("out"));
    const std::string path = dir.file("out/mid.mat");
    for (const bool compressed : {false, true}) {
        SCOPED_TRACE(compressed ? "compressed" : "uncompressed");
        writeBytes(path, "the old file\n");
        std::vector<std::string> arguments{"read", dir.file("mid.bin"), "-q", "-o", path, "--stream", "--memory", "1M"};
        if (compressed) arguments.push_back("--compress");
        RecreadRun run = runRecread(arguments, dir.path(), "C.UTF-8", withFileFault({}, "fallocate:limit:0"));
        EXPECT_EQ(run.signal, 0);
        EXPECT_EQ(run.exitStatus, 1);
        EXPECT_EQ(run.err, "MAT-file: cannot write " + path + ": File too large\nrecread: Error using matPutVariable on line\n");
        EXPECT_EQ(readBytes(path), "the old file\n");
        EXPECT_EQ(folderListing(dir.file("out")), "mid.mat\n");
    }
}

// Everything under the temporary folder, one name a line ("" for nothing).
std::string everythingIn(const std::string& folder) {
    std::string names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        names += entry.path().lexically_relative(folder).string() + "\n";
    return names;
}

// The file of -o - being written, in its private folder: its size (0 when
// unnamed, as a Level 5 file is), or -1 before the folder exists.
std::int64_t savedFileInProgress(const std::string& tmp) {
    std::error_code error;
    for (const auto& folder : std::filesystem::directory_iterator(tmp, error)) {
        std::int64_t size = 0;
        for (const auto& entry : std::filesystem::directory_iterator(folder.path(), error)) {
            if (entry.path().filename().string().rfind(".data.mat.tmp-", 0) == 0 && !entry.path().string().ends_with(".lock"))
                size = static_cast<std::int64_t>(entry.file_size(error));
        }
        return size;
    }
    return -1;
}

// recread reading a MAT-file to standard output, ended by a signal at a
// chosen moment: while its Level 5 file is written (unnamed, in its private
// folder) or once its streamed 7.3 file (named, for HDF5) has grown past
// 1 MiB. TERM, INT and HUP leave nothing, not even the folder; SIGKILL
// leaves what the next run sweeps, which never touches a running one's.
TEST_F(RecreadOutputsTest, AMatFileForStandardOutputLeavesNothingHoweverRecreadEnds) {
    const std::string recording = dir.file("mid.bin");
    ASSERT_TRUE(writeSampleRecording(recording, 8, 1000000, 75, 6));
    const std::string tmp = dir.file("tmp");
    // recread read recording -o - with its standard output thrown away; its pid.
    auto start = [&](std::vector<std::string> extra) {
        pid_t child = fork();
        if (child == 0) {
            const int quiet = open("/dev/null", O_RDWR);
            dup2(quiet, 0);
            dup2(quiet, 1);
            dup2(quiet, 2);
            setenv("TMPDIR", tmp.c_str(), 1);
            std::vector<std::string> arguments{binDir() + "/recread", "read", recording, "-q", "-o", "-"};
            arguments.insert(arguments.end(), extra.begin(), extra.end());
            std::vector<char*> argv;
            for (std::string& argument : arguments) argv.push_back(argument.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        return child;
    };
    // Waits until the file in progress has reached bytes (0: the folder exists).
    auto waitFor = [&](std::int64_t bytes) {
        for (int i = 0; i < 20000; ++i) {
            if (savedFileInProgress(tmp) >= bytes) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    };
    auto end = [](pid_t child, int signal) {
        kill(child, signal);
        int status = 0;
        waitpid(child, &status, 0);
        return WIFSIGNALED(status) ? WTERMSIG(status) : -WEXITSTATUS(status);
    };
    const std::vector<std::string> streamed{"--stream", "--memory", "256k"};
    for (const bool stream : {false, true}) {
        for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGKILL}) {
            SCOPED_TRACE(std::string(stream ? "streamed, " : "Level 5, ") + strsignal(signal));
            const pid_t child = start(stream ? streamed : std::vector<std::string>{});
            ASSERT_GT(child, 0);
            ASSERT_TRUE(waitFor(stream ? 1 << 20 : 0)) << "no file in progress";
            EXPECT_EQ(end(child, signal), signal) << "not ended by the signal";
            if (signal == SIGKILL) {
                EXPECT_NE(everythingIn(tmp), "") << "SIGKILL left nothing: the sweep is untried";
                RecreadRun next = recread({"read", dir.file("a.bin"), "-q", "-o", "-"});
                EXPECT_EQ(next.exitStatus, 0) << next.err;
            }
            EXPECT_EQ(everythingIn(tmp), "");
        }
    }
    // A run that sweeps leaves a running one's folder and file alone, also
    // the folder of a Level 5 file, empty while its file is unnamed (the
    // running one held still meanwhile).
    for (const bool stream : {false, true}) {
        SCOPED_TRACE(stream ? "a streamed save running" : "a Level 5 save running");
        const pid_t running = start(stream ? streamed : std::vector<std::string>{});
        ASSERT_GT(running, 0);
        ASSERT_TRUE(waitFor(stream ? 1 << 20 : 0));
        kill(running, SIGSTOP);
        RecreadRun next = recread({"read", dir.file("a.bin"), "-q", "-o", "-"});
        EXPECT_EQ(next.exitStatus, 0) << next.err;
        kill(running, SIGCONT);
        int status = 0;
        waitpid(running, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the running save was disturbed";
        EXPECT_EQ(everythingIn(tmp), "");
    }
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
