// Saves that cannot be completed: a file-size limit, a full disk, a target
// that is not a regular file or lies in a folder that cannot be written.
// Each must be reported (one console line with the reason, then the fixed
// message) and must leave whatever was there byte for byte as it was.
// Symbolic links and permission bits of replaced files.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include "host_boundary/result_handoff.h"
#include "mat_encoders/level5_writer.h"
#include "support/child_process.h"
#include "support/test_support.h"

using namespace testing_support;

namespace {

constexpr const char* putFailed = "Error using matPutVariable on line\n";
const std::string previous = "the previous contents of this file, which must survive";

struct SaveResult {
    std::string fatal;
    std::string console;
    std::vector<standalone::SaveFailure> failures;  // as the save gave them to its caller
};

// Saves a rows x columns matrix through the hand-off, as a reader does.
SaveResult save(const std::string& name, std::int32_t rows, std::int32_t columns) {
    std::vector<double> values(static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns));
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<double>(i) * 0.25;
    SaveResult result;
    FatalError fatal{};
    mxArray* matrix = createResultMatrix(values.data(), rows, columns, fatal);
    if (matrix == nullptr) return {"no matrix", "", {}};
    standalone::captureConsole(&result.console);
    standalone::clearSaveFailures();
    saveToMatFile(name.c_str(), matrix, fatal);
    result.failures = standalone::saveFailures();
    standalone::captureConsole(nullptr);
    mxDestroyArray(matrix);
    result.fatal = fatal.text;
    return result;
}

std::string cannotWrite(const std::string& name, const char* reason) {
    return "MAT-file: cannot write " + name + ": " + reason + "\n";
}

class SaveFaultTest : public ::testing::Test {
protected:
    void SetUp() override { resetHost(); }
    void TearDown() override {
        if (!mounted.empty()) umount2(mounted.c_str(), MNT_DETACH);
        resetHost();
    }

    // A tmpfs of the given size inside the test folder (root only); empty when it cannot be had.
    std::string smallDisk(const char* options) {
        if (geteuid() != 0) return {};
        std::string point = dir.file("disk");
        mkdir(point.c_str(), 0755);
        if (mount("tmpfs", point.c_str(), "tmpfs", 0, options) != 0) return {};
        mounted = point;
        return point;
    }

    TempDir dir;
    std::string mounted;
};

// Level 5 and 7.3 (the threshold lowered), a limit below any part of the file
// and one that only the end of the file crosses. The child exits normally, so
// a library that breaks at exit after a failed write shows too.
TEST_F(SaveFaultTest, FileSizeLimitFailsTheSaveAndKeepsTheOldFile) {
    struct Case {
        const char* label;
        std::uint64_t mat73Threshold;
        rlim_t limit;
        std::int32_t rows;
    };
    // 40000 x 3 doubles: 960000 bytes of data.
    const Case cases[] = {
          {"Level 5, limit far below", UINT64_MAX, 64 << 10, 40000},
          {"Level 5, one byte short", UINT64_MAX, 960000 + 184 - 1, 40000},
          {"7.3, limit far below", 64, 64 << 10, 40000},
          {"7.3, only HDF5's own structures cross it", 64, 960000 + 512 + 600, 40000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string path = dir.file("rec.mat");
        writeBytes(path, previous);
        ChildResult child = runInChild([&] {
            std::signal(SIGXFSZ, SIG_IGN);
            struct rlimit limit {c.limit, c.limit};
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return std::string("no limit");
            standalone::setMat73Threshold(c.mat73Threshold);
            SaveResult result = save(path, c.rows, 3);
            return result.console + "|" + result.fatal;
        }, 20, true);
        ASSERT_TRUE(child.completed) << child.how;
        EXPECT_EQ(child.report, cannotWrite(path, "File too large") + "|" + putFailed);
        EXPECT_TRUE(readBytes(path) == previous) << "the old file was changed";
        EXPECT_EQ(folderListing(dir.path()), "rec.mat\n");
    }
}

TEST_F(SaveFaultTest, FullDiskFailsTheSaveAndKeepsTheOldFile) {
    std::string disk = smallDisk("size=256k");
    if (disk.empty()) GTEST_SKIP() << "needs root and a tmpfs mount";
    const std::string path = disk + "/rec.mat";
    const std::string noSpace = cannotWrite(path, "No space left on device");
    struct Case {
        const char* label;
        std::uint64_t mat73Threshold;
        std::int32_t rows;
        bool fillFirst;
    };
    const Case cases[] = {
          {"Level 5, larger than the disk", UINT64_MAX, 40000, false},
          {"7.3, larger than the disk", 64, 40000, false},
          {"Level 5, small, disk already full", UINT64_MAX, 10, true},
          {"7.3, small, disk already full", 64, 10, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        writeBytes(path, previous);
        if (c.fillFirst) runCommand("cat /dev/zero > '" + disk + "/filler' 2>/dev/null", nullptr);
        standalone::setMat73Threshold(c.mat73Threshold);
        SaveResult result = save(path, c.rows, 3);
        EXPECT_EQ(result.console, noSpace);
        EXPECT_EQ(result.fatal, putFailed);
        // The caller tells the full disk by its error, not by the line's words.
        ASSERT_EQ(result.failures.size(), 1u);
        EXPECT_EQ(result.failures[0].error, ENOSPC);
        EXPECT_TRUE(readBytes(path) == previous) << "the old file was changed";
        EXPECT_EQ(folderListing(disk), c.fillFirst ? "filler\nrec.mat\n" : "rec.mat\n");
        unlink((disk + "/filler").c_str());
    }
    // With room, the same disk takes a save.
    standalone::setMat73Threshold(UINT64_MAX);
    SaveResult fits = save(path, 1000, 3);
    EXPECT_EQ(fits.console, "");
    EXPECT_EQ(fits.fatal, "");
    EXPECT_EQ(readBytes(path).substr(0, 6), "MATLAB");
}

// A compressed file's size is known only once written, so a file-size limit
// or a disk that fills is met while the variable is written; the write that
// meets it fails the save.
TEST_F(SaveFaultTest, CompressedSavesThatDoNotFitFailAndKeepTheOldFile) {
    const std::string path = dir.file("rec.mat");
    writeBytes(path, previous);
    ChildResult child = runInChild([&] {
        std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit {4096, 4096};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return std::string("no limit");
        standalone::setMatCompression(true);
        SaveResult result = save(path, 40000, 3);
        return result.console + "|" + result.fatal;
    }, 20, true);
    ASSERT_TRUE(child.completed) << child.how;
    EXPECT_EQ(child.report, cannotWrite(path, "File too large") + "|" + putFailed);
    EXPECT_TRUE(readBytes(path) == previous) << "the old file was changed";
    EXPECT_EQ(folderListing(dir.path()), "rec.mat\n");

    std::string disk = smallDisk("size=64k");
    if (disk.empty()) GTEST_SKIP() << "the full disk needs root and a tmpfs mount";
    const std::string onDisk = disk + "/rec.mat";
    writeBytes(onDisk, previous);
    standalone::setMatCompression(true);
    SaveResult full = save(onDisk, 40000, 3);
    // A compressed save that fits is complete and reads back.
    SaveResult fits = save(dir.file("small.mat"), 1000, 3);
    standalone::setMatCompression(false);
    EXPECT_EQ(full.console, cannotWrite(onDisk, "No space left on device"));
    EXPECT_EQ(full.fatal, putFailed);
    EXPECT_TRUE(readBytes(onDisk) == previous) << "the old file was changed";
    EXPECT_EQ(folderListing(disk), "rec.mat\n");
    EXPECT_EQ(fits.console, "");
    EXPECT_EQ(fits.fatal, "");
    EXPECT_EQ(readBytes(dir.file("small.mat")).substr(0, 6), "MATLAB");
}

// A compressed piece that the file gives back changed, first, in the middle
// or last of 15 (Level 5), or a chunk of a 7.3 file, is found when it is
// read back: the save fails and the old file stays.
TEST_F(SaveFaultTest, ACompressedPieceThatReadsBackChangedFailsTheSave) {
    struct Case {
        const char* label;
        std::uint64_t mat73Threshold;
        std::size_t piece;
    };
    const Case cases[] = {
          {"Level 5, first piece", UINT64_MAX, 0},
          {"Level 5, middle piece", UINT64_MAX, 7},
          {"Level 5, last piece", UINT64_MAX, 14},
          {"7.3, its chunk", 64, 0},
    };
    const std::string path = dir.file("rec.mat");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        writeBytes(path, previous);
        standalone::setMatCompression(true);
        standalone::setMat73Threshold(c.mat73Threshold);
        // 40000 x 3 doubles and the element's head: 15 pieces of 64 KiB.
        standalone::setCompressedPieceBytes(64 << 10);
        standalone::corruptCompressedPiece(c.piece);
        SaveResult result = save(path, 40000, 3);
        resetHost();
        EXPECT_EQ(result.console, cannotWrite(path, "the file does not read back as written"));
        EXPECT_EQ(result.fatal, putFailed);
        EXPECT_TRUE(readBytes(path) == previous) << "the old file was changed";
        EXPECT_EQ(folderListing(dir.path()), "rec.mat\n");
        // Without the fault the same save succeeds.
        standalone::setMatCompression(true);
        standalone::setMat73Threshold(c.mat73Threshold);
        standalone::setCompressedPieceBytes(64 << 10);
        SaveResult fits = save(path, 40000, 3);
        resetHost();
        EXPECT_EQ(fits.console + fits.fatal, "");
        EXPECT_EQ(readBytes(path).substr(0, 6), "MATLAB");
    }
}

TEST_F(SaveFaultTest, TargetsThatCannotBeWrittenAreRefusedAndLeftAlone) {
    struct Case {
        const char* label;
        std::string name;
        const char* reason;
        const char* untried;  // why the case cannot be tried here, or null
    };
    mkdir(dir.file("folder").c_str(), 0755);
    mkfifo(dir.file("fifo").c_str(), 0644);
    bool root = geteuid() == 0;
    const char* noDevice = root ? nullptr : "a device node needs root to be made";
    if (root && mknod(dir.file("device").c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0)
        noDevice = "the device node cannot be made here";
    std::string readOnly = dir.file("locked");
    mkdir(readOnly.c_str(), 0755);
    const char* noReadOnlyFolder = nullptr;
    if (root) {
        // Root may write into any folder; a read-only mount stops it.
        if (mount("tmpfs", readOnly.c_str(), "tmpfs", MS_RDONLY, "size=64k") == 0)
            mounted = readOnly;
        else
            noReadOnlyFolder = "root needs a read-only tmpfs mount, which cannot be had here";
    } else {
        chmod(readOnly.c_str(), 0555);
    }
    const Case cases[] = {
          {"a folder", dir.file("folder"), "Is a directory", nullptr},
          {"a FIFO", dir.file("fifo"), "not a regular file", nullptr},
          {"a device", dir.file("device"), "not a regular file", noDevice},
          {"a missing folder", dir.file("missing/rec.mat"), "No such file or directory", nullptr},
          {"a folder that cannot be written", readOnly + "/rec.mat", root ? "Read-only file system" : "Permission denied",
           noReadOnlyFolder},
    };
    const std::string before = folderListing(dir.path());
    std::string untried;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        if (c.untried != nullptr) {
            untried += std::string(untried.empty() ? "" : "; ") + c.label + " (" + c.untried + ")";
            continue;
        }
        struct stat was {};
        bool existed = lstat(c.name.c_str(), &was) == 0;
        SaveResult result = save(c.name, 4, 2);
        EXPECT_EQ(result.console, cannotWrite(c.name, c.reason));
        EXPECT_EQ(result.fatal, putFailed);
        struct stat now {};
        EXPECT_EQ(lstat(c.name.c_str(), &now) == 0, existed);
        if (existed) {
            EXPECT_EQ(now.st_mode, was.st_mode);
            EXPECT_EQ(now.st_ino, was.st_ino);
        }
        EXPECT_EQ(folderListing(dir.path()), before);
    }
    if (!root) chmod(readOnly.c_str(), 0755);
    // The other cases have run; the test counts as skipped for those it could not try.
    if (!untried.empty()) GTEST_SKIP() << "not tried here: " << untried;
}

// A failed save gives its caller the step, the system's error and the file
// as data, and its console line is made of exactly these: a refused target
// at open, a reservation that does not fit while writing, a failed flush or
// rename at commit.
TEST_F(SaveFaultTest, AFailedSaveGivesItsCallerTheStepErrorAndFile) {
    using standalone::FileCall;
    using standalone::SaveStep;
    mkdir(dir.file("folder").c_str(), 0755);
    mkfifo(dir.file("fifo").c_str(), 0644);
    struct Case {
        const char* label;
        std::string name;
        bool hasCall;
        FileCall call;
        int injected;
        SaveStep step;
        int error;
        const char* reason;
    };
    const std::string file = dir.file("rec.mat");
    const Case cases[] = {
          {"a folder", dir.file("folder"), false, FileCall::open, 0, SaveStep::open, EISDIR, "Is a directory"},
          {"a FIFO", dir.file("fifo"), false, FileCall::open, 0, SaveStep::open, 0, "not a regular file"},
          {"no room reserved", file, true, FileCall::fallocate, ENOSPC, SaveStep::write, ENOSPC, "No space left on device"},
          {"the flush fails", file, true, FileCall::fsync, EIO, SaveStep::commit, EIO, "Input/output error"},
          {"the rename fails", file, true, FileCall::rename, EXDEV, SaveStep::commit, EXDEV, "Invalid cross-device link"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        resetHost();
        if (c.hasCall) standalone::failFileCall(c.call, c.injected);
        const SaveResult result = save(c.name, 4, 2);
        EXPECT_EQ(result.fatal, c.step == SaveStep::commit ? "Error closing file\n" : putFailed);
        ASSERT_EQ(result.failures.size(), 1u);
        const standalone::SaveFailure& failure = result.failures[0];
        EXPECT_EQ(failure.step, c.step);
        EXPECT_EQ(failure.error, c.error);
        EXPECT_EQ(failure.path, c.name);
        EXPECT_EQ(failure.reason, c.reason);
        EXPECT_EQ(result.console, standalone::saveFailureLine(failure) + "\n");
        EXPECT_EQ(result.console, cannotWrite(c.name, c.reason));
    }
    // A save that succeeds adds none.
    const SaveResult fine = save(file, 4, 2);
    EXPECT_EQ(fine.fatal, "");
    EXPECT_TRUE(fine.failures.empty());
}

TEST_F(SaveFaultTest, LinksAreFollowedAndReplacedFilesKeepTheirMode) {
    mkdir(dir.file("real").c_str(), 0755);
    mkdir(dir.file("sub").c_str(), 0755);
    struct Case {
        const char* label;
        std::string name;    // what the save is given
        std::string link;    // a link to keep ("" for none), with its text
        std::string linkText;
        std::string file;    // the file replaced
        mode_t existingMode;  // 0: the file does not exist yet
    };
    mode_t mask = umask(022);
    umask(mask);
    const Case cases[] = {
          {"plain file, mode 600", dir.file("private.mat"), "", "", dir.file("private.mat"), 0600},
          {"plain file, mode 751", dir.file("odd.mat"), "", "", dir.file("odd.mat"), 0751},
          {"absolute link", dir.file("link.mat"), dir.file("link.mat"), dir.file("real/a.mat"), dir.file("real/a.mat"),
           0640},
          {"relative link in a subfolder", dir.file("sub/link.mat"), dir.file("sub/link.mat"), "../real/b.mat",
           dir.file("real/b.mat"), 0604},
          {"link to a file not there yet", dir.file("dangling.mat"), dir.file("dangling.mat"), "real/new.mat",
           dir.file("real/new.mat"), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        if (c.existingMode != 0) {
            writeBytes(c.file, previous);
            chmod(c.file.c_str(), c.existingMode);
        }
        if (!c.link.empty()) {
            ASSERT_EQ(symlink(c.linkText.c_str(), c.link.c_str()), 0);
        }
        SaveResult result = save(c.name, 4, 2);
        EXPECT_EQ(result.console, "");
        EXPECT_EQ(result.fatal, "");
        EXPECT_EQ(readBytes(c.file).substr(0, 6), "MATLAB");
        struct stat status {};
        ASSERT_EQ(stat(c.file.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, c.existingMode != 0 ? c.existingMode : (0666 & ~mask));
        if (!c.link.empty()) {
            char text[4096] = {};
            ASSERT_GT(readlink(c.link.c_str(), text, sizeof text - 1), 0) << "the link is gone";
            EXPECT_EQ(std::string(text), c.linkText);
        }
    }
    EXPECT_EQ(folderListing(dir.file("real")), "a.mat\nb.mat\nnew.mat\n");
}

}  // namespace
