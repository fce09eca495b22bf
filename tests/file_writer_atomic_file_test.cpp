// The one writer of files (file_writer/atomic_file.h), which every MAT-file,
// CSV file and image is written by: a target that a plain write could not
// overwrite is refused with the system's reason before anything is made (and
// root replaces what the kernel lets root write); names of 255 bytes work in
// every format, their temporary files named by the one rule that the writer
// recognises for the progress display and convert's clean-up; a failed write
// or a folder that cannot be made names its real cause.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "host_boundary/result_handoff.h"
#include "file_writer/atomic_file.h"
#include "support/child_process.h"
#include "support/test_support.h"

using namespace testing_support;
using standalone::FileCall;

namespace {

const std::string previous = "the previous contents of this file, which must survive";
constexpr uid_t nobody = 65534;
const bool root = geteuid() == 0;

std::vector<double> ramp(std::size_t count) {
    std::vector<double> values(count);
    for (std::size_t i = 0; i < count; ++i) values[i] = static_cast<double>(i) * 0.25;
    return values;
}

// Saves a rows x 3 matrix through the hand-off, as a reader does: the
// console text and the fatal message ("" for none).
std::string saveMat(const std::string& name, std::int32_t rows = 4) {
    std::vector<double> values = ramp(static_cast<std::size_t>(rows) * 3);
    FatalError fatal{};
    mxArray* matrix = createResultMatrix(values.data(), rows, 3, fatal);
    if (matrix == nullptr) return "no matrix";
    std::string console;
    standalone::captureConsole(&console);
    saveToMatFile(name.c_str(), matrix, fatal);
    standalone::captureConsole(nullptr);
    mxDestroyArray(matrix);
    return console + fatal.text;
}

// Writes bytes as name with the writer, as CSV and images are written: "" or the failure.
std::string writeFile(const std::string& name, const std::string& bytes) {
    standalone::AtomicFile file;
    if (file.open(name) && file.write(bytes.data(), bytes.size()) && file.commit()) return "";
    return file.failure();
}

// Runs body in a child as user (the test's own, or nobody when root).
template <class F>
ChildResult runAs(uid_t user, F body) {
    return runInChild([&] {
        if (user != geteuid()) {
            const gid_t group = user;
            if (setgroups(0, nullptr) != 0 || setresgid(group, group, group) != 0 || setresuid(user, user, user) != 0)
                return std::string("cannot become user ") + std::to_string(user) + ": " + std::strerror(errno);
        }
        return body();
    });
}

// An access ACL giving user only the right to read (the others may write),
// set through the system call, as setfacl would set it.
bool denyWriteByAcl(const std::string& path, uid_t user, std::string& why) {
    struct Entry {
        std::uint16_t tag, permissions;
        std::uint32_t id;
    };
    constexpr std::uint32_t noId = 0xFFFFFFFF;
    const Entry entries[] = {{0x01, 6, noId},  {0x02, 4, user}, {0x04, 6, noId},
                             {0x10, 6, noId},  {0x20, 6, noId}};
    std::vector<unsigned char> value(4 + sizeof entries);
    const std::uint32_t version = 2;
    std::memcpy(value.data(), &version, 4);
    std::memcpy(value.data() + 4, entries, sizeof entries);
    if (setxattr(path.c_str(), "system.posix_acl_access", value.data(), value.size(), 0) == 0) return true;
    why = std::string("the file system of the test folder has no ACLs (") + std::strerror(errno) + ")";
    return false;
}

struct FolderState {
    struct stat folder {};
    struct stat file {};
    bool fileExists = false;
};

FolderState stateOf(const std::string& folder, const std::string& file) {
    FolderState state;
    stat(folder.c_str(), &state.folder);
    state.fileExists = lstat(file.c_str(), &state.file) == 0;
    return state;
}

bool sameTime(const struct timespec& a, const struct timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

class AtomicFileTest : public ::testing::Test {
protected:
    void SetUp() override { resetHost(); }
    void TearDown() override { resetHost(); }
    TempDir dir;
};

// Each target is made afresh, then written by the MAT-file save and by the
// writer of other files, as its writer (the test's user, or nobody). A refusal
// must name the system's reason and make nothing: the folder is not even
// touched (its modification time stays), the file keeps its bytes and inode.
TEST_F(AtomicFileTest, TargetsAPlainWriteCouldNotOverwriteAreRefusedBeforeAnythingIsMade) {
    struct Case {
        const char* label;
        const char* folder;  // in the test folder: mode, owned by root
        mode_t folderMode;
        uid_t fileOwner;  // root: the test's user
        mode_t fileMode;
        bool acl;         // an ACL lets the writer read only
        uid_t writer;
        const char* reason;  // null: replaced
        bool needsRoot;
    };
    const uid_t self = geteuid();
    const Case cases[] = {
          {"a read-only file (0444) of the writer's own", "own", 0755, self, 0444, false, self,
           root ? nullptr : "Permission denied", false},
          {"root's file (0644) in a folder anyone may write", "open", 0777, 0, 0644, false, nobody, "Permission denied",
           true},
          {"another user's writable file (0666) in a sticky folder", "sticky", 01777, 0, 0666, false, nobody,
           "Operation not permitted", true},
          {"the writer's own file in another user's sticky folder", "sticky", 01777, nobody, 0644, false, nobody,
           nullptr, true},
          {"an ACL that lets the writer read only", "open", 0777, 0, 0666, true, nobody, "Permission denied", true},
          {"another user's read-only file, written by root", "open", 0777, nobody, 0444, false, 0, nullptr, true},
    };
    chmod(dir.path().c_str(), 0755);  // nobody may reach the folders below
    std::string untried;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        if (c.needsRoot && !root) {
            untried += std::string(untried.empty() ? "" : "; ") + c.label + " (needs root, to act as another user)";
            continue;
        }
        const std::string folder = dir.file(c.folder);
        mkdir(folder.c_str(), 0700);
        ASSERT_EQ(chmod(folder.c_str(), c.folderMode), 0);
        for (const char* writer : {"MAT-file save", "file writer"}) {
            SCOPED_TRACE(writer);
            const std::string path = folder + "/target";
            std::remove(path.c_str());
            writeBytes(path, previous);
            ASSERT_EQ(chmod(path.c_str(), c.fileMode), 0);
            if (c.fileOwner != self) {
                ASSERT_EQ(chown(path.c_str(), c.fileOwner, c.fileOwner), 0);
            }
            std::string why;
            if (c.acl && !denyWriteByAcl(path, c.writer, why)) {
                untried += std::string(untried.empty() ? "" : "; ") + c.label + " (" + why + ")";
                break;
            }
            const FolderState before = stateOf(folder, path);
            const bool mat = writer[0] == 'M';
            ChildResult child = runAs(c.writer, [&] { return mat ? saveMat(path) : writeFile(path, "new"); });
            ASSERT_TRUE(child.completed) << child.how;
            const FolderState after = stateOf(folder, path);
            if (c.reason == nullptr) {
                EXPECT_EQ(child.report, "");
                EXPECT_EQ(readBytes(path).substr(0, mat ? 6 : 3), mat ? "MATLAB" : "new");
                // Replaced with the old file's permission bits and, by root, its owner.
                EXPECT_EQ(after.file.st_mode & 07777, c.fileMode);
                EXPECT_EQ(after.file.st_uid, c.fileOwner);
            } else {
                const std::string expected =
                      mat ? "MAT-file: cannot write " + path + ": " + c.reason + "\nError using matPutVariable on line\n"
                          : std::string(c.reason);
                EXPECT_EQ(child.report, expected);
                EXPECT_EQ(readBytes(path), previous);
                EXPECT_EQ(after.file.st_ino, before.file.st_ino);
                EXPECT_TRUE(sameTime(after.folder.st_mtim, before.folder.st_mtim)) << "a temporary file was made";
            }
            EXPECT_EQ(folderListing(folder), "target\n");
        }
    }
    if (!untried.empty()) GTEST_SKIP() << "not tried here: " << untried;
}

// A link or file that another user planted in a sticky folder anyone may
// write (/tmp) is refused, root included, as the kernel refuses following
// such a link or opening such a file for writing (fs.protected_symlinks,
// fs.protected_regular), whatever those settings are here: the file the
// link points to stays byte for byte and the link stays. A link or file of
// the caller's own or of the folder's owner, or one in a folder that is not
// sticky, is followed as before.
TEST_F(AtomicFileTest, LinksAndFilesAnotherUserPlantedInASharedStickyFolderAreRefused) {
    if (!root) GTEST_SKIP() << "needs root, to give a link to another user (nobody)";
    struct Case {
        const char* label;
        mode_t folderMode;
        uid_t folderOwner;
        uid_t owner;  // of the link, or of the file itself
        bool link;    // a link to a file elsewhere, else the file itself
        bool refused;
        bool folderLink = false;  // the link is to the folder of the file elsewhere, on the way to it
    };
    const Case cases[] = {
          {"another user's link in root's shared sticky folder", 01777, 0, nobody, true, true},
          {"another user's file in root's shared sticky folder", 01777, 0, nobody, false, true},
          {"root's own link there", 01777, 0, 0, true, false},
          {"the folder owner's link in its shared sticky folder", 01777, nobody, nobody, true, false},
          {"the folder owner's file in its shared sticky folder", 01777, nobody, nobody, false, false},
          {"another user's link in a folder anyone may write, not sticky", 0777, 0, nobody, true, false},
          {"another user's link to a folder, on the way, in root's shared sticky folder", 01777, 0, nobody, true, true,
           true},
          {"root's own link to a folder, on the way, there", 01777, 0, 0, true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        for (const bool mat : {true, false}) {
            SCOPED_TRACE(mat ? "MAT-file save" : "file writer");
            const std::string folder = dir.file("shared");
            const std::string elsewhere = dir.file("elsewhere");
            const std::string victim = elsewhere + "/out.mat";
            const std::string link = folder + (c.folderLink ? "/link" : "/out.mat");
            const std::string path = folder + (c.folderLink ? "/link/out.mat" : "/out.mat");
            std::filesystem::remove_all(folder);
            std::filesystem::remove_all(elsewhere);
            ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
            ASSERT_EQ(mkdir(elsewhere.c_str(), 0755), 0);
            ASSERT_EQ(chown(folder.c_str(), c.folderOwner, c.folderOwner), 0);
            ASSERT_EQ(chmod(folder.c_str(), c.folderMode), 0);
            const std::string& planted = c.link ? victim : path;
            writeBytes(planted, previous);
            if (c.link) {
                ASSERT_EQ(symlink((c.folderLink ? elsewhere : victim).c_str(), link.c_str()), 0);
            }
            ASSERT_EQ(lchown(link.c_str(), c.owner, c.owner), 0);
            const std::string outcome = mat ? saveMat(path) : writeFile(path, "new");
            if (c.refused) {
                EXPECT_EQ(outcome, mat ? "MAT-file: cannot write " + path + ": Permission denied\nError using matPutVariable on line\n"
                                       : std::string("Permission denied"));
                EXPECT_EQ(readBytes(planted), previous);
            } else {
                EXPECT_EQ(outcome, "");
                EXPECT_EQ(readBytes(planted).substr(0, mat ? 6 : 3), mat ? "MATLAB" : "new");
            }
            struct stat status {};
            ASSERT_EQ(lstat(link.c_str(), &status), 0);
            EXPECT_EQ(S_ISLNK(status.st_mode), c.link) << "the link was replaced";
            EXPECT_EQ(folderListing(folder), c.folderLink ? "link\n" : "out.mat\n");
            EXPECT_EQ(folderListing(elsewhere), c.link ? "out.mat\n" : "");
        }
    }
    std::filesystem::remove_all(dir.file("shared"));
    std::filesystem::remove_all(dir.file("elsewhere"));
}

// The temporary files' one rule, as the writer answers for others: .NAME.tmp-
// and six letters or digits, the lock file with .lock after it; NAME cut to
// 238 bytes, at the start of a character, when longer.
TEST_F(AtomicFileTest, TheWriterRecognisesTheTemporaryFilesOfATargetByOneRule) {
    const std::string ascii(255, 'n');
    std::string utf8 = "a";
    while (utf8.size() < 255) utf8 += "\xC3\xA9";  // é: byte 238 falls inside one
    mkdir(dir.file("real").c_str(), 0755);
    ASSERT_EQ(symlink("real/a.mat", dir.file("link.mat").c_str()), 0);
    struct Case {
        std::string name;
        std::string entry;
        bool belongs;
    };
    const Case cases[] = {
          {dir.file("rec.mat"), ".rec.mat.tmp-a1B2c3", true},
          {dir.file("rec.mat"), ".rec.mat.tmp-a1B2c3.lock", true},
          {"rec.mat", ".rec.mat.tmp-Zz0099", true},
          {dir.file("rec.mat"), ".rec.mat.tmp-a1B2c", false},
          {dir.file("rec.mat"), ".rec.mat.tmp-a1B2c3d", false},
          {dir.file("rec.mat"), ".rec.mat.tmp-a1B_c3", false},
          {dir.file("rec.mat"), ".rec.mat.tmp-a1B2c3.lock.lock", false},
          {dir.file("rec.mat"), ".other.mat.tmp-a1B2c3", false},
          {dir.file("rec.mat"), ".rec.mat.partial", false},
          {dir.file("rec.mat"), "rec.mat", false},
          {dir.file("link.mat"), ".a.mat.tmp-a1B2c3", true},  // beside the file the link names
          {dir.file("link.mat"), ".link.mat.tmp-a1B2c3", false},
          {dir.file(ascii), "." + ascii.substr(0, 238) + ".tmp-a1B2c3", true},
          {dir.file(ascii), "." + ascii.substr(0, 238) + ".tmp-a1B2c3.lock", true},
          {dir.file(ascii), "." + ascii.substr(0, 239) + ".tmp-a1B2c3", false},
          {dir.file(ascii), "." + ascii + ".tmp-a1B2c3", false},
          {dir.file(utf8), "." + utf8.substr(0, 237) + ".tmp-a1B2c3", true},
          {dir.file(utf8), "." + utf8.substr(0, 238) + ".tmp-a1B2c3", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(standalone::isTemporaryFileOf(c.name, c.entry), c.belongs) << c.name << " / " << c.entry;
    }
}

// What the folder holds just before the rename over the target (a hook at the system-call boundary).
std::string folderSeenAtRename;
std::string seenAtRename;
void lookBeforeRename(int) { seenAtRename = folderListing(folderSeenAtRename); }

// A name of 255 bytes in every format, written unnamed where the system
// allows and named where it refuses (O_TMPFILE failed at the seam). While
// the file is written the writer reports it with its size (what the
// progress display shows): unnamed, the folder holds nothing new; named
// (always for HDF5's files), its temporary file and lock file follow the
// rule and fit the file system's limit, as they do when an unnamed file is
// linked in for the rename. The finished file alone is left.
TEST_F(AtomicFileTest, NamesOfTheLongestLengthWorkInEveryFormat) {
    struct Format {
        const char* label;
        const char* extension;
        std::uint64_t mat73Threshold;  // 0: not a matPutVariable save
        bool compressed;
        bool streamed;
    };
    const Format formats[] = {
          {"Level 5", ".mat", UINT64_MAX, false, false}, {"Level 5 compressed", ".mat", UINT64_MAX, true, false},
          {"7.3", ".mat", 64, false, false},             {"7.3 compressed", ".mat", 64, true, false},
          {"streamed 7.3", ".mat", 0, false, true},      {"streamed 7.3 compressed", ".mat", 0, true, true},
          {"a file of the writer (CSV, images)", ".csv", 0, false, false},
    };
    std::string utf8Base = "x";
    while (utf8Base.size() < 251) utf8Base += "\xC3\xA9";  // é: byte 238 falls inside one
    folderSeenAtRename = dir.path();
    // The temporary file and lock file of a listing that holds just them; "" when it holds others.
    auto temporaryIn = [](const std::string& names) {
        const std::size_t end = names.find('\n');
        if (end == std::string::npos) return std::string();
        const std::string entry = names.substr(0, end);
        return names == entry + "\n" + entry + ".lock\n" ? entry : std::string();
    };
    for (const std::string& base : {std::string(251, 'x'), utf8Base}) {
        for (const Format& format : formats) {
            for (const bool refused : {false, true}) {
                SCOPED_TRACE(std::string(format.label) + (refused ? ", O_TMPFILE refused" : ""));
                resetHost();
                const bool unnamed = !refused && format.mat73Threshold != 64 && !format.streamed;
                if (refused) standalone::failFileCall(FileCall::open_tmpfile, EOPNOTSUPP);
                standalone::beforeFileCall(FileCall::rename, lookBeforeRename);
                seenAtRename.clear();
                const std::string name = base + format.extension;
                ASSERT_EQ(name.size(), 255u);
                const std::string path = dir.file(name);
                std::string temporary;
                std::uint64_t bytes = 0;
                // What the folder holds while the file is written, and what the writer tells of it.
                std::string during;
                bool reported = false;
                auto look = [&] {
                    during = folderListing(dir.path());
                    reported = standalone::temporaryFileOf(path, temporary, bytes);
                };
                std::vector<double> values = ramp(3000);
                std::string outcome;
                if (format.streamed) {
                    standalone::StreamedMatFile* file = standalone::matOpenStreamed(path.c_str(), "data", 1000, 3, 100,
                                                                                    format.compressed);
                    ASSERT_NE(file, nullptr);
                    int failed = standalone::matWriteRows(file, 0, 1000, values.data(), 1000);
                    look();
                    failed |= standalone::matCloseStreamed(file);
                    outcome = failed != 0 ? "failed" : "";
                } else if (format.mat73Threshold != 0) {
                    standalone::setMat73Threshold(format.mat73Threshold);
                    standalone::setMatCompression(format.compressed);
                    FatalError fatal{};
                    mxArray* matrix = createResultMatrix(values.data(), 1000, 3, fatal);
                    ASSERT_NE(matrix, nullptr);
                    MATFile* file = matOpen(path.c_str(), "w");
                    ASSERT_NE(file, nullptr);
                    int failed = matPutVariable(file, "data", matrix);
                    look();
                    failed |= matClose(file);
                    mxDestroyArray(matrix);
                    outcome = failed != 0 ? "failed" : "";
                } else {
                    standalone::AtomicFile file;
                    ASSERT_TRUE(file.open(path)) << file.failure();
                    ASSERT_TRUE(file.write("time_ms\n0\n", 10));
                    look();
                    outcome = file.commit() ? "" : file.failure();
                }
                EXPECT_EQ(outcome, "");
                ASSERT_TRUE(reported) << "the writer does not know its temporary file";
                EXPECT_GT(bytes, 0u);
                if (unnamed) {
                    EXPECT_EQ(temporary.rfind("/proc/self/fd/", 0), 0u) << temporary;
                    EXPECT_EQ(during, "");
                } else {
                    const std::string entry = std::filesystem::path(temporary).filename().string();
                    EXPECT_EQ(temporary, dir.path() + "/" + entry);
                    EXPECT_EQ(temporaryIn(during), entry) << during;
                }
                // Named for the rename: by the rule, within the limit.
                const std::string entry = temporaryIn(seenAtRename);
                EXPECT_TRUE(standalone::isTemporaryFileOf(path, entry)) << seenAtRename;
                EXPECT_LE(entry.size() + 5, 255u);
                EXPECT_EQ(folderListing(dir.path()), name + "\n");
                const bool mat = format.mat73Threshold != 0 || format.streamed;
                EXPECT_EQ(readBytes(path).substr(0, 6), mat ? "MATLAB" : "time_m");
                EXPECT_FALSE(standalone::temporaryFileOf(path, temporary, bytes)) << "a temporary file still reported";
                std::remove(path.c_str());
            }
        }
    }
}

// Each step of the writer failed in turn at the system-call boundary: the
// system's reason, the old file kept (the new one in place only when the
// rename was done), no temporary file; a file-size limit ends the write with
// "File too large", not with SIGXFSZ.
TEST_F(AtomicFileTest, EachFailedStepOfAWriteNamesTheSystemsReason) {
    struct Step {
        const char* label;
        FileCall call;
        int error;
        int successes;
        bool replaced;
    };
    const Step steps[] = {
          {"a write, the device failing", FileCall::write, EIO, 0, false},
          {"a later write, the disk full", FileCall::write, ENOSPC, 2, false},
          {"a write over the quota", FileCall::write, EDQUOT, 1, false},
          {"fsync of the file", FileCall::fsync, EIO, 0, false},
          {"the link that names the finished unnamed file", FileCall::linkat, ENOSPC, 0, false},
          {"close of the file", FileCall::close, EDQUOT, 0, false},
          {"rename over the target", FileCall::rename, EXDEV, 0, false},
          {"open of the folder", FileCall::open, EACCES, 0, true},
          {"fsync of the folder", FileCall::fsync, EIO, 1, true},
    };
    const std::string path = dir.file("out.csv");
    // Written in pieces, as the CSV writer writes its blocks.
    auto write = [&] {
        standalone::AtomicFile file;
        if (!file.open(path)) return file.failure();
        for (int piece = 0; piece < 4; ++piece) {
            if (!file.write("0,1,2\n", 6)) return file.failure();
        }
        return file.commit() ? std::string() : file.failure();
    };
    // Unnamed, then named from the start where O_TMPFILE is refused (no link to fail there).
    for (const bool refused : {false, true}) {
        for (const Step& step : steps) {
            if (refused && step.call == FileCall::linkat) continue;
            SCOPED_TRACE(std::string(step.label) + (refused ? ", O_TMPFILE refused" : ""));
            writeBytes(path, previous);
            if (refused) standalone::failFileCall(FileCall::open_tmpfile, EOPNOTSUPP);
            standalone::failFileCall(step.call, step.error, step.successes);
            const std::string cause = std::strerror(step.error);
            EXPECT_EQ(write(), step.replaced ? "the file was replaced but may not be on disk (flushing its folder: " + cause + ")"
                                             : cause);
            standalone::clearFaults();
            EXPECT_EQ(readBytes(path), step.replaced ? std::string("0,1,2\n0,1,2\n0,1,2\n0,1,2\n") : previous);
            EXPECT_EQ(folderListing(dir.path()), "out.csv\n");
        }
    }
    writeBytes(path, previous);
    ChildResult limited = runInChild([&] {
        struct rlimit limit {10, 10};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return std::string("no limit");
        return write();
    });
    ASSERT_TRUE(limited.completed) << limited.how;
    EXPECT_EQ(limited.report, "File too large");
    EXPECT_EQ(readBytes(path), previous);
    EXPECT_EQ(folderListing(dir.path()), "out.csv\n");
}

// A device that acknowledges writes it never stores, as the file is found
// when it is read back before its commit (damaged at the check's first
// call): the failure is named, the old file keeps its bytes and nothing is
// left, for an unnamed and a named temporary file alike.
void loseTheMiddle(int descriptor) {
    struct stat status {};
    const std::string zeros(64, '\0');
    if (fstat(descriptor, &status) == 0) (void)!pwrite(descriptor, zeros.data(), zeros.size(), status.st_size / 2);
}

void loseTheEnd(int descriptor) {
    struct stat status {};
    if (fstat(descriptor, &status) == 0) (void)!ftruncate(descriptor, status.st_size - 10);
}

TEST_F(AtomicFileTest, AFileThatDoesNotReadBackAsWrittenReplacesNothing) {
    struct Case {
        const char* label;
        void (*damage)(int);
        int error;  // of the read back, with no damage
        const char* failure;
    };
    const Case cases[] = {
          {"bytes in the middle never stored", loseTheMiddle, 0, "the file does not read back as written"},
          {"the end never stored", loseTheEnd, 0, "the file was written incompletely"},
          {"the read back failing", nullptr, EIO, "Input/output error"},
    };
    const std::string path = dir.file("out.csv");
    std::string rows;
    for (int row = 0; row < 20000; ++row) rows += std::to_string(row) + ",0.25,1e-300\n";
    for (const bool refused : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.label) + (refused ? ", O_TMPFILE refused" : ""));
            writeBytes(path, previous);
            if (refused) standalone::failFileCall(FileCall::open_tmpfile, EOPNOTSUPP);
            if (c.damage != nullptr)
                standalone::beforeFileCall(FileCall::fstat, c.damage);
            else
                standalone::failFileCall(FileCall::pread, c.error);
            EXPECT_EQ(writeFile(path, rows), c.failure);
            standalone::clearFaults();
            EXPECT_EQ(readBytes(path), previous);
            EXPECT_EQ(folderListing(dir.path()), "out.csv\n");
        }
        EXPECT_EQ(writeFile(path, rows), "");
        EXPECT_TRUE(readBytes(path) == rows);
    }
}

// The process's commit condition is asked just before the rename: a write or
// save it refuses fails with ECANCELED, keeps the old file and leaves nothing.
bool conditionHolds = true;

TEST_F(AtomicFileTest, ACommitTheProcesssConditionRefusesLeavesTheOldFile) {
    const std::string path = dir.file("out.csv");
    standalone::setCommitCondition([] { return conditionHolds; });
    for (const bool holds : {false, true}) {
        SCOPED_TRACE(holds ? "the condition holds" : "the condition refuses");
        conditionHolds = holds;
        writeBytes(path, previous);
        EXPECT_EQ(writeFile(path, "0,1,2\n"), holds ? "" : std::strerror(ECANCELED));
        EXPECT_EQ(readBytes(path), holds ? "0,1,2\n" : previous);
        writeBytes(path, previous);
        const std::string saved = saveMat(path);
        EXPECT_EQ(saved.find(std::strerror(ECANCELED)) != std::string::npos, !holds) << saved;
        EXPECT_EQ(readBytes(path) == previous, !holds);
        EXPECT_EQ(folderListing(dir.path()), "out.csv\n");
    }
    standalone::setCommitCondition(nullptr);
}

// Where a lock file cannot be made unnamed (O_TMPFILE refused for it; the
// file itself is unnamed, then linked in for the rename) it is made under
// its own name, never under any other: while the file is named the folder
// holds just it and its lock file, which a sweep leaves (the lock is held),
// and a save that fails then (its rename) leaves nothing but the old file.
void refuseTheNextUnnamedFile(int) { standalone::failFileCall(FileCall::open_tmpfile, EOPNOTSUPP); }

std::string seenWhileNamed;
// The folder swept, then looked at.
void lookAndSweep(int) {
    standalone::removeAbandonedTemporaries(folderSeenAtRename);
    seenWhileNamed = folderListing(folderSeenAtRename);
}

TEST_F(AtomicFileTest, ALockFileThatCannotBeUnnamedIsMadeUnderItsOwnNameAlone) {
    const std::string path = dir.file("out.csv");
    folderSeenAtRename = dir.path();
    for (const bool renamed : {true, false}) {
        SCOPED_TRACE(renamed ? "saved" : "the rename failing");
        writeBytes(path, previous);
        standalone::beforeFileCall(FileCall::open_tmpfile, refuseTheNextUnnamedFile);
        // Looked at once named, just before the file's close and rename.
        standalone::beforeFileCall(FileCall::close, lookAndSweep);
        if (!renamed) standalone::failFileCall(FileCall::rename, EXDEV);
        seenWhileNamed.clear();
        const std::string outcome = writeFile(path, "0,1\n");
        standalone::clearFaults();
        EXPECT_EQ(outcome, renamed ? "" : std::strerror(EXDEV));
        // Named for the rename: the temporary file and its lock file, nothing else.
        const std::size_t end = seenWhileNamed.find('\n');
        ASSERT_NE(end, std::string::npos) << "not looked at";
        const std::string entry = seenWhileNamed.substr(0, end);
        EXPECT_TRUE(standalone::isTemporaryFileOf(path, entry)) << seenWhileNamed;
        EXPECT_EQ(seenWhileNamed, entry + "\n" + entry + ".lock\nout.csv\n");
        EXPECT_EQ(readBytes(path), renamed ? "0,1\n" : previous);
        EXPECT_EQ(folderListing(dir.path()), "out.csv\n");
    }
}

// A writer killed outright keeps its lock until the kernel has ended it,
// which for a large process takes a while: a save that starts meanwhile,
// and so finds the lock held, sweeps the folder again once it is over, and
// the dead writer's files are gone with it.
TEST_F(AtomicFileTest, ASaveThatFoundALiveLockSweepsAgainWhenItEnds) {
    const std::string path = dir.file("out.csv");
    for (const bool committed : {true, false}) {
        SCOPED_TRACE(committed ? "the save committed" : "the save failed");
        writeBytes(path, previous);
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        const pid_t writer = fork();
        if (writer == 0) {
            close(ready[0]);
            std::string name;
            if (standalone::createTemporaryFile(path, name) < 0) _exit(3);
            (void)!write(ready[1], "w", 1);
            for (;;) pause();
        }
        close(ready[1]);
        char byte = 0;
        ASSERT_EQ(read(ready[0], &byte, 1), 1);
        close(ready[0]);
        standalone::AtomicFile file;
        ASSERT_TRUE(file.open(path)) << file.failure();
        // The writer still alive at the sweep that opening made; gone now.
        EXPECT_NE(folderListing(dir.path()), "out.csv\n");
        kill(writer, SIGKILL);
        int status = 0;
        waitpid(writer, &status, 0);
        ASSERT_TRUE(file.write("0,1\n", 4));
        if (committed) {
            EXPECT_TRUE(file.commit()) << file.failure();
        } else {
            file.discard();
        }
        EXPECT_EQ(folderListing(dir.path()), "out.csv\n");
    }
}

// The folders of a target: every missing one made; a failure names its real
// cause, also where the folder cannot be made for lack of permission.
TEST_F(AtomicFileTest, FoldersAreMadeOrTheirRealCauseNamed) {
    // Root may make folders anywhere: it tries as nobody, in a folder anyone may write.
    const uid_t user = root ? nobody : geteuid();
    const std::string open = dir.file("open");
    const std::string shut = dir.file("shut");
    mkdir(open.c_str(), 0777);
    chmod(open.c_str(), 0777);
    mkdir(shut.c_str(), root ? 0755 : 0555);
    chmod(dir.path().c_str(), 0755);  // nobody may reach the folders below
    writeBytes(open + "/file", "");
    struct Case {
        const char* label;
        std::string folder;
        int error;  // 0: made
    };
    const Case cases[] = {
          {"a chain of missing folders", open + "/a/b/c/", 0},
          {"one that exists", open + "/a/b", 0},
          {"a part that is a file", open + "/file/sub", ENOTDIR},
          {"a folder in which the user may not make one", shut + "/new/deeper", EACCES},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ChildResult child = runAs(user, [&] {
            return standalone::makeFolders(c.folder) ? std::string("made") : std::string(std::strerror(errno));
        });
        ASSERT_TRUE(child.completed) << child.how;
        EXPECT_EQ(child.report, c.error == 0 ? std::string("made") : std::strerror(c.error));
        struct stat status {};
        EXPECT_EQ(stat(c.folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode), c.error == 0);
    }
    chmod(shut.c_str(), 0755);
}

}  // namespace
