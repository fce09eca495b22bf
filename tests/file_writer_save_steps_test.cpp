// Each step of a save failed in turn at the system-call boundary
// (standalone::failFileCall, beforeFileCall): the reservation of its space,
// the writing itself (a limit or a full disk that the checks before writing
// do not see; a compressed piece's write or read-back), the checks of the
// finished file (a Level 5 file's size, a 7.3 file opened again, a Level 5
// file's bytes read back against what was written), the fsync of the file, its
// link (an unnamed file's name for the rename; a 7.3 file's before HDF5
// writes it), its close, the rename over the target, and the folder's open,
// fsync and close; also with O_TMPFILE refused (a named temporary file).
// Each must print its console line and end the call with its fatal message;
// before the rename the old file is left byte for byte, after it the new one
// is in place; no temporary file is ever left.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "host_boundary/result_handoff.h"
#include "support/child_process.h"
#include "support/private_mounts.h"
#include "support/test_support.h"

using namespace testing_support;
using standalone::FileCall;

namespace {

constexpr const char* putFailed = "Error using matPutVariable on line\n";
constexpr const char* closeFailed = "Error closing file\n";
const std::string previous = "the previous contents of this file, which must survive";
constexpr std::uint64_t level5 = UINT64_MAX;  // mat73 threshold: always Level 5
constexpr std::uint64_t mat73 = 64;           // mat73 threshold: always 7.3

// Saves a rows x 3 matrix through the hand-off, as a reader does; returns the
// console text, "|", and the fatal message.
std::string save(const std::string& name, std::int32_t rows) {
    std::vector<double> values(static_cast<std::size_t>(rows) * 3);
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<double>(i) * 0.25;
    FatalError fatal{};
    mxArray* matrix = createResultMatrix(values.data(), rows, 3, fatal);
    if (matrix == nullptr) return "no matrix";
    std::string console;
    standalone::captureConsole(&console);
    saveToMatFile(name.c_str(), matrix, fatal);
    standalone::captureConsole(nullptr);
    mxDestroyArray(matrix);
    return console + "|" + fatal.text;
}

// Damage done to the finished file just before it is checked, as a device
// that loses writes would leave it; with the write of the missing bytes
// failing too, as on a device that fails its writes (matio and HDF5 drop
// the reason of their own failed writes), the save names its reason.
void loseTheEnd(int descriptor) {
    struct stat status {};
    if (fstat(descriptor, &status) == 0) (void)!ftruncate(descriptor, status.st_size - 100);
}

void loseHalf(int descriptor) {
    struct stat status {};
    if (fstat(descriptor, &status) == 0) (void)!ftruncate(descriptor, status.st_size / 2);
}

void loseTheMiddle(int descriptor) {
    struct stat status {};
    const std::vector<char> zeros(256, '\0');
    if (fstat(descriptor, &status) == 0) (void)!pwrite(descriptor, zeros.data(), zeros.size(), status.st_size / 2);
}

void changeByteAt(int descriptor, off_t at) {
    unsigned char byte = 0;
    if (pread(descriptor, &byte, 1, at) != 1) return;
    byte ^= 1;
    (void)!pwrite(descriptor, &byte, 1, at);
}

// The length in the compressed variable's tag (after the 128-byte header and its type).
void changeTheTagLength(int descriptor) { changeByteAt(descriptor, 128 + 4); }

// The zlib stream's check value, which ends the file.
void changeTheTrailer(int descriptor) {
    struct stat status {};
    if (fstat(descriptor, &status) == 0) changeByteAt(descriptor, status.st_size - 1);
}

// The file reads back no more: the next pread, the first of the check of the finished file, fails.
void failTheReadBack(int) { standalone::failFileCall(FileCall::pread, EIO); }

struct Fault {
    FileCall call;
    int error;                 // 0 with damage
    int successes;             // calls of that kind that pass first
    void (*damage)(int) = nullptr;
};

struct Step {
    const char* label;
    std::uint64_t mat73Threshold;
    bool compressed;
    std::vector<Fault> faults;
    rlim_t fileSizeLimit;  // a real limit in the child; RLIM_INFINITY for none
    std::string reason;    // of the console line
    const char* fatal;
    bool replaced;  // the failure comes after the rename
};

void arm(const Fault& fault) {
    if (fault.damage != nullptr)
        standalone::beforeFileCall(fault.call, fault.damage, fault.successes);
    else
        standalone::failFileCall(fault.call, fault.error, fault.successes);
}

// The reason of a failure after the rename: the folder's flush.
std::string replacedButNotOnDisk(const std::string& cause) {
    return "the file was replaced but may not be on disk (flushing its folder: " + cause + ")";
}

// The checks before writing cannot see a limit or a full disk: the writes fail.
const std::vector<Fault> unseenLimit = {{FileCall::getrlimit, EPERM, 0}, {FileCall::fallocate, EOPNOTSUPP, 0}};

const Step steps[] = {
      {"reserving the space", level5, false, {{FileCall::fallocate, EIO, 0}}, RLIM_INFINITY, "Input/output error",
       putFailed, false},
      {"reserving the space of a 7.3 file", mat73, false, {{FileCall::fallocate, ENOSPC, 0}}, RLIM_INFINITY,
       "No space left on device", putFailed, false},
      {"writing, a file-size limit the checks before writing miss", level5, false, unseenLimit, 64 << 10,
       "File too large", closeFailed, false},
      {"size check: the Level 5 file lost its end", level5, false, {{FileCall::fstat, 0, 0, loseTheEnd}},
       RLIM_INFINITY, "the file was written incompletely", closeFailed, false},
      {"size check: the Level 5 file lost its end on a device that fails its writes", level5, false,
       {{FileCall::fstat, 0, 0, loseTheEnd}, {FileCall::pwrite, EIO, 0}}, RLIM_INFINITY, "Input/output error",
       closeFailed, false},
      {"size check: the 7.3 file lost half over the quota", mat73, false,
       {{FileCall::fstat, 0, 0, loseHalf}, {FileCall::pwrite, EDQUOT, 0}}, RLIM_INFINITY, "Disk quota exceeded",
       closeFailed, false},
      {"size check: fstat fails", level5, false, {{FileCall::fstat, EIO, 0}}, RLIM_INFINITY, "Input/output error",
       closeFailed, false},
      {"7.3 reopened: the file lost its end", mat73, false, {{FileCall::fstat, 0, 0, loseTheEnd}}, RLIM_INFINITY,
       "the file was written incompletely", closeFailed, false},
      {"writing a compressed piece", level5, true, {{FileCall::pwrite, ENOSPC, 0}}, RLIM_INFINITY,
       "No space left on device", putFailed, false},
      {"reading a compressed piece back", level5, true, {{FileCall::pread, EIO, 0}}, RLIM_INFINITY,
       "Input/output error", putFailed, false},
      {"read-back check: the compressed file lost bytes in its middle", level5, true,
       {{FileCall::fstat, 0, 0, loseTheMiddle}}, RLIM_INFINITY, "the file does not read back as written", closeFailed,
       false},
      {"read-back check: the compressed variable's tag changed", level5, true,
       {{FileCall::fstat, 0, 0, changeTheTagLength}}, RLIM_INFINITY, "the file does not read back as written",
       closeFailed, false},
      {"read-back check: the compressed stream's check value changed", level5, true,
       {{FileCall::fstat, 0, 0, changeTheTrailer}}, RLIM_INFINITY, "the file does not read back as written",
       closeFailed, false},
      {"size check: the compressed file lost its end", level5, true, {{FileCall::fstat, 0, 0, loseTheEnd}},
       RLIM_INFINITY, "the file was written incompletely", closeFailed, false},
      {"read-back check: reading the compressed file back fails", level5, true,
       {{FileCall::fstat, 0, 0, failTheReadBack}}, RLIM_INFINITY, "Input/output error", closeFailed, false},
      {"read-back check: the Level 5 file lost bytes in its middle", level5, false,
       {{FileCall::fstat, 0, 0, loseTheMiddle}}, RLIM_INFINITY, "the file does not read back as written", closeFailed,
       false},
      {"read-back check: reading the Level 5 file back fails", level5, false,
       {{FileCall::fstat, 0, 0, failTheReadBack}}, RLIM_INFINITY, "Input/output error", closeFailed, false},
      {"fsync of the file", level5, false, {{FileCall::fsync, EIO, 0}}, RLIM_INFINITY, "Input/output error",
       closeFailed, false},
      {"fsync of a 7.3 file", mat73, false, {{FileCall::fsync, ENOSPC, 0}}, RLIM_INFINITY, "No space left on device",
       closeFailed, false},
      {"the link that names the finished unnamed file", level5, false, {{FileCall::linkat, EMLINK, 0}}, RLIM_INFINITY,
       "Too many links", closeFailed, false},
      {"the link that names a compressed file", level5, true, {{FileCall::linkat, ENOSPC, 0}}, RLIM_INFINITY,
       "No space left on device", closeFailed, false},
      {"the link that names a 7.3 file before HDF5 writes it by name", mat73, false, {{FileCall::linkat, EDQUOT, 0}},
       RLIM_INFINITY, "Disk quota exceeded", putFailed, false},
      {"O_TMPFILE refused: the named file's fsync", level5, false,
       {{FileCall::open_tmpfile, EOPNOTSUPP, 0}, {FileCall::fsync, EIO, 0}}, RLIM_INFINITY, "Input/output error",
       closeFailed, false},
      {"O_TMPFILE refused: the named file's rename", level5, true,
       {{FileCall::open_tmpfile, EISDIR, 0}, {FileCall::rename, EXDEV, 0}}, RLIM_INFINITY, "Invalid cross-device link",
       closeFailed, false},
      {"close of the file", level5, false, {{FileCall::close, EDQUOT, 0}}, RLIM_INFINITY, "Disk quota exceeded",
       closeFailed, false},
      {"rename over the target", level5, false, {{FileCall::rename, EXDEV, 0}}, RLIM_INFINITY,
       "Invalid cross-device link", closeFailed, false},
      {"open of the folder", level5, false, {{FileCall::open, EACCES, 0}}, RLIM_INFINITY,
       replacedButNotOnDisk("Permission denied"), closeFailed, true},
      {"fsync of the folder", level5, false, {{FileCall::fsync, EIO, 1}}, RLIM_INFINITY,
       replacedButNotOnDisk("Input/output error"), closeFailed, true},
      {"close of the folder", level5, false, {{FileCall::close, EIO, 1}}, RLIM_INFINITY,
       replacedButNotOnDisk("Input/output error"), closeFailed, true},
};

class SaveStepTest : public ::testing::Test {
protected:
    void SetUp() override { resetHost(); }
    void TearDown() override { resetHost(); }
    TempDir dir;
};

TEST_F(SaveStepTest, EachStepThatFailsIsReportedAndLeavesNoTemporary) {
    const std::string path = dir.file("rec.mat");
    for (const Step& step : steps) {
        SCOPED_TRACE(step.label);
        writeBytes(path, previous);
        // In a child: the file-size limit and the faults are the process's own. Its time
        // limit only ends a save that hangs: a loaded machine may take its time.
        ChildResult child = runInChild([&] {
            std::signal(SIGXFSZ, SIG_IGN);
            struct rlimit limit {step.fileSizeLimit, step.fileSizeLimit};
            if (step.fileSizeLimit != RLIM_INFINITY && setrlimit(RLIMIT_FSIZE, &limit) != 0)
                return std::string("no limit");
            standalone::setMat73Threshold(step.mat73Threshold);
            standalone::setMatCompression(step.compressed);
            for (const Fault& fault : step.faults) arm(fault);
            return save(path, 40000);
        }, 120, true);
        ASSERT_TRUE(child.completed) << child.how;
        EXPECT_EQ(child.report, "MAT-file: cannot write " + path + ": " + step.reason + "\n|" + step.fatal);
        const std::string now = readBytes(path);
        if (step.replaced)
            EXPECT_EQ(now.substr(0, 6), "MATLAB") << "the new file is not in place";
        else
            EXPECT_TRUE(now == previous) << "the old file was changed";
        EXPECT_EQ(folderListing(dir.path()), "rec.mat\n");
    }
    // Unarmed, the same saves succeed: every fault above fired on its step.
    for (bool compressed : {false, true}) {
        standalone::setMatCompression(compressed);
        EXPECT_EQ(save(path, 40000), "|");
        EXPECT_EQ(readBytes(path).substr(0, 6), "MATLAB");
    }
}

// Writes that fail on a full disk the checks before writing do not see: the
// size check of the finished Level 5 file finds it short and names the cause.
// (A compressed save makes no such checks; its full disk is caught by the
// inflate check, file_writer_save_faults_test.cpp.)
TEST_F(SaveStepTest, WritesThatFailOnAFullDiskAreCaughtAfterWriting) {
    if (geteuid() != 0) GTEST_SKIP() << "a small disk (a tmpfs mount of the test's own) needs root";
    const std::string disk = dir.file("disk");
    const std::string path = disk + "/rec.mat";
    ChildResult child = runInChild([&] {
        std::string why = enterPrivateMountNamespace();
        if (why.empty()) why = mountTmpfs(disk, "size=64k");
        if (!why.empty()) return "skip: " + why;
        writeBytes(path, previous);
        standalone::failFileCall(FileCall::fstatvfs, EIO);
        standalone::failFileCall(FileCall::fallocate, EOPNOTSUPP);
        std::string report = save(path, 40000) + "|";
        report += readBytes(path) == previous ? "old file kept|" : "old file changed|";
        return report + folderListing(disk);
    });
    ASSERT_TRUE(child.completed) << child.how;
    if (child.report.rfind("skip: ", 0) == 0) GTEST_SKIP() << child.report.substr(6);
    EXPECT_EQ(child.report, "MAT-file: cannot write " + path + ": No space left on device\n|" + closeFailed +
                                  "|old file kept|rec.mat\n");
}

}  // namespace
