// The Windows stand-in's saves: Level 5 files, plain and compressed, that
// replace the target only when complete, a clear refusal of a variable that
// needs the 7.3 format, and the sweep of what a killed save left behind.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>

#include "binrec_fixture.h"

namespace {

using namespace binrec_testing;

// The tests pass one small recording and a MAT-file path to callReadFile, then examine what stands
// in the folder.
class WindowsSaveTest : public BinrecTest {
protected:
    std::string recording() const {
        return writeRecording("rec.bin", makeLayout(75, {{1, 1, 1, counting(300, 7)}, {2, 2, 1, counting(150, -9)}}));
    }
    // The files of the test's folder other than the recording.
    std::vector<std::string> others() const {
        // Leaving out rec.bin lets a test compare the whole rest of the folder with a list, so a
        // temporary file under an unexpected name shows as well. directory_iterator promises no
        // order: sort before comparing more than one name.
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
            if (entry.path().filename() != "rec.bin") names.push_back(entry.path().filename().string());
        }
        return names;
    }
};

TEST_F(WindowsSaveTest, PlainAndCompressedFilesHoldTheMatrixAndReplaceTheOldOne) {
    const std::string path = recording();
    for (bool compressed : {false, true}) {
        SCOPED_TRACE(compressed);
        const std::string mat = dir.file("out.mat");
        // Written anew in each round, so the compressed round has to replace this text and not the
        // plain file of the round before.
        testing_support::writeBytes(mat, "old contents");
        standalone::setMatCompression(compressed);
        HostCallResult saved = callReadFile(path, mat.c_str());
        MatrixCopy matrix = returned(saved);
        const std::string file = testing_support::readBytes(mat);
        // Ends the test when the 128-byte header is not whole; substr(124, 4) below would throw on
        // a file shorter than 124 bytes.
        ASSERT_GE(file.size(), 128u);
        EXPECT_EQ(file.substr(0, 19), "MATLAB 5.0 MAT-file");
        // The last four header bytes are the version 0x0100 and the byte-order letters, as a
        // little-endian writer stores them. The length 4 is given because the text starts with a
        // zero byte, which would otherwise end it at once.
        EXPECT_EQ(file.substr(124, 4), std::string("\x00\x01IM", 4));
        // Plain: header, then the element of exactly its size; compressed: smaller than that.
        const std::size_t plainBytes = 128 + 8 + 16 + 16 + 8 + 8 + matrix.values.size() * sizeof(double);
        // In plainBytes, 128 is the header, the first 8 the tag of the matrix element, 16 each the
        // array flags and the dimensions, then 8 for a name short enough to share its tag and 8
        // for the tag of the values. In a compressed file the element's type number, 15, follows
        // the header.
        if (compressed) {
            EXPECT_LT(file.size(), plainBytes);
            EXPECT_EQ(file[128], 15);
        } else {
            EXPECT_EQ(file.size(), plainBytes);
            EXPECT_EQ(file.compare(file.size() - matrix.values.size() * sizeof(double), std::string::npos,
                                   reinterpret_cast<const char*>(matrix.values.data()),
                                   matrix.values.size() * sizeof(double)),
                      0);
        }
        EXPECT_EQ(others(), std::vector<std::string>{"out.mat"});
    }
}

TEST_F(WindowsSaveTest, AFailedStepLeavesTheOldFileAndNoTemporaryFile) {
    const std::string path = recording();
    const std::string mat = dir.file("out.mat");
    struct Step {
        standalone::FileCall call;
        const char* reason;
        standalone::SaveStep saveStep;  // as the failure is given to the caller
    };
    using standalone::SaveStep;
    // Each entry pairs the call made to fail with the step the save reports: a failed fstat counts
    // as writing, the other three as committing.
    for (const Step& step : {Step{standalone::FileCall::fsync, "No space left on device", SaveStep::commit},
                             Step{standalone::FileCall::close, "No space left on device", SaveStep::commit},
                             Step{standalone::FileCall::rename, "No space left on device", SaveStep::commit},
                             Step{standalone::FileCall::fstat, "No space left on device", SaveStep::write}}) {
        SCOPED_TRACE(static_cast<int>(step.call));
        testing_support::writeBytes(mat, "old contents");
        standalone::failFileCall(step.call, ENOSPC);
        standalone::clearSaveFailures();
        HostCallResult saved = callReadFile(path, mat.c_str());
        const std::vector<standalone::SaveFailure> failures = standalone::saveFailures();
        ASSERT_EQ(failures.size(), 1u);
        EXPECT_EQ(failures[0].step, step.saveStep);
        EXPECT_EQ(failures[0].error, ENOSPC);
        EXPECT_EQ(failures[0].path, mat);
        EXPECT_TRUE(saved.outcome.failed);
        EXPECT_EQ(saved.outcome.message, "Error closing file\n");
        // Compares from the first "MAT-file" to the end of the console text, so nothing may follow
        // the reason.
        EXPECT_EQ(saved.console.substr(saved.console.find("MAT-file")),
                  "MAT-file: cannot write " + mat + ": " + step.reason + "\n");
        EXPECT_EQ(testing_support::readBytes(mat), "old contents");
        EXPECT_EQ(others(), std::vector<std::string>{"out.mat"});
        standalone::clearFaults();
    }
}

TEST_F(WindowsSaveTest, AVariableThatNeedsTheSevenThreeFormatIsRefusedWithItsReason) {
    const std::string path = recording();
    const std::string mat = dir.file("out.mat");
    testing_support::writeBytes(mat, "old contents");
    // Lowers the limit so that a small matrix exceeds it: 300 rows of doubles take at least 2400
    // bytes.
    standalone::setMat73Threshold(1024);
    HostCallResult saved = callReadFile(path, mat.c_str());
    EXPECT_TRUE(saved.outcome.failed);
    // The refusal comes while the variable is put, unlike the failed steps above, which show when
    // the file is closed.
    EXPECT_EQ(saved.outcome.message, "Error using matPutVariable on line\n");
    EXPECT_NE(saved.console.find("MAT-file: cannot write " + mat +
                                 ": the variable needs the MAT-file format 7.3 (2 GiB of data or more), "
                                 "which this build cannot write on Windows\n"),
              std::string::npos);
    EXPECT_EQ(testing_support::readBytes(mat), "old contents");
    EXPECT_EQ(others(), std::vector<std::string>{"out.mat"});
}

TEST_F(WindowsSaveTest, AFolderIsNoTarget) {
    const std::string path = recording();
    std::filesystem::create_directory(dir.file("folder.mat"));
    HostCallResult saved = callReadFile(path, dir.file("folder.mat").c_str());
    EXPECT_TRUE(saved.outcome.failed);
    EXPECT_EQ(saved.outcome.message, "Error using matPutVariable on line\n");
    EXPECT_TRUE(std::filesystem::is_directory(dir.file("folder.mat")));
}

// A process that has ended: its id.
DWORD endedProcess() {
    char program[MAX_PATH];
    GetModuleFileNameA(nullptr, program, MAX_PATH);
    // This program itself serves as the short-lived process: asked to list the tests of a filter
    // that matches none, it ends without running one. The quotes keep a path with spaces one
    // argument.
    std::string command = std::string("\"") + program + "\" --gtest_list_tests --gtest_filter=none";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION created{};
    if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &startup,
                        &created)) {
        return 0;
    }
    // Without this wait the id could still belong to a running process, and the sweep would have
    // to keep its file.
    WaitForSingleObject(created.hProcess, INFINITE);
    CloseHandle(created.hThread);
    CloseHandle(created.hProcess);
    return created.dwProcessId;
}

// The name pattern the sweep is tested with: a dot, the target's name, then process id and serial
// in hexadecimal. Base old.mat, process 4660 and serial 3 give ".old.mat.tmp-1234-3".
std::string temporaryName(const char* base, DWORD process, unsigned serial) {
    char name[96];
    std::snprintf(name, sizeof name, ".%s.tmp-%lx-%x", base, static_cast<unsigned long>(process), serial);
    return name;
}

// A save removes the temporary files in its folder whose writer no longer
// runs (a save killed outright), and no other file.
TEST_F(WindowsSaveTest, TheNextSaveRemovesTheTemporaryFilesOfAWriterThatNoLongerRuns) {
    const std::string path = recording();
    const DWORD ended = endedProcess();
    ASSERT_NE(ended, 0u);
    const std::string abandoned = temporaryName("old.mat", ended, 3);
    // This process is running, so a file under its id must survive. Both names belong to old.mat
    // while the save writes out.mat: the sweep is not tied to the name being saved.
    const std::string running = temporaryName("old.mat", GetCurrentProcessId(), 99);
    // ".notes.tmp-zz" has the marker but no process id and serial after it, so it must stay.
    for (const std::string& name : {abandoned, running, std::string(".notes.tmp-zz"), std::string("keep.txt")}) {
        testing_support::writeBytes(dir.file(name), "left");
    }
    HostCallResult saved = callReadFile(path, dir.file("out.mat").c_str());
    EXPECT_FALSE(saved.outcome.failed) << saved.outcome.message;
    EXPECT_EQ(returned(saved).rows, 300u);
    std::vector<std::string> names = others();
    std::sort(names.begin(), names.end());
    std::vector<std::string> expected = {running, ".notes.tmp-zz", "keep.txt", "out.mat"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected);
}

}  // namespace
