// recread's system-bound parts on Windows (tools/recread/*_windows.cpp,
// tools/terminal_encoding_windows.cpp): standard streams, files written
// whole, scratch files, file identity and the terminal's encoding.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "runtime/file_identity.h"
#include "support/test_support.h"
#include "tools/recread/checked_output.h"
#include "tools/recread/scratch_files.h"
#include "tools/recread/standard_streams.h"
#include "tools/terminal_encoding.h"
#include "tools/terminal_text.h"

namespace {

using testing_support::readBytes;
using testing_support::TempDir;
using testing_support::writeBytes;

std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    return names;
}

// Standard output, for the time of a test, on another descriptor.
class RedirectedOutput {
public:
    explicit RedirectedOutput(int descriptor) : saved_(_dup(1)) { _dup2(descriptor, 1); }
    ~RedirectedOutput() {
        _dup2(saved_, 1);
        _close(saved_);
    }

private:
    int saved_;
};

TEST(RecreadSystemTest, NoFilePipeOrNulDeviceIsATerminalAndOutputBytesPassAsTheyAre) {
    TempDir dir;
    prepareStandardStreams();
    // The NUL device is a character device, which the C runtime's isatty takes for a terminal.
    const int nul = _open("NUL", _O_WRONLY | _O_BINARY);
    ASSERT_GE(nul, 0);
    int pipe[2];
    ASSERT_EQ(_pipe(pipe, 4096, _O_BINARY), 0);
    const std::string path = dir.file("out.txt");
    const int file = _open(path.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC, _S_IREAD | _S_IWRITE);
    ASSERT_GE(file, 0);
    for (int descriptor : {nul, pipe[1], file}) {
        RedirectedOutput redirected(descriptor);
        EXPECT_FALSE(standardOutputIsTerminal()) << descriptor;
    }
    EXPECT_NE(_isatty(nul), 0);
    {
        // Opened in text mode: the streams prepared pass LF and 0x1A unchanged all the same.
        RedirectedOutput redirected(file);
        prepareStandardStreams();
        standardOutput().write("a\nb\x1a" "c\r\n");
        flushStandardOutput();
    }
    for (int descriptor : {nul, pipe[0], pipe[1], file}) _close(descriptor);
    EXPECT_EQ(readBytes(path), "a\nb\x1a" "c\r\n");
}

// recread's output files, through the stand-in's one writer of files (file_writer/atomic_file_windows.cpp).
TEST(RecreadSystemTest, AFileIsWrittenWholeOrNotAtAll) {
    TempDir dir;
    const std::string path = dir.file("out.csv");
    writeBytes(path, "old");
    {
        OutputFile uncommitted(path);
        ASSERT_TRUE(uncommitted.open());
        uncommitted.writer().write("new, never committed");
        ASSERT_TRUE(uncommitted.writer().flush());
        EXPECT_EQ(namesIn(dir.path()).size(), 2u);  // the target and the temporary file beside it
    }
    EXPECT_EQ(readBytes(path), "old");
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"out.csv"});
    for (const char* contents : {"new\n", "newer\n"}) {
        OutputFile file(path);
        ASSERT_TRUE(file.open());
        file.writer().write(contents);
        ASSERT_TRUE(file.commit()) << file.failure();
        EXPECT_EQ(readBytes(path), contents);
        EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"out.csv"});
    }
    OutputFile nowhere(dir.file("missing\\out.csv"));
    EXPECT_FALSE(nowhere.open());
    EXPECT_EQ(nowhere.failure(), std::strerror(ENOENT));
    // A read-only file, which a plain write could not overwrite, and a folder are refused as they are.
    writeBytes(dir.file("locked.csv"), "kept");
    ASSERT_TRUE(SetFileAttributesA(dir.file("locked.csv").c_str(), FILE_ATTRIBUTE_READONLY));
    OutputFile locked(dir.file("locked.csv"));
    EXPECT_FALSE(locked.open());
    EXPECT_EQ(locked.failure(), std::strerror(EACCES));
    SetFileAttributesA(dir.file("locked.csv").c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(readBytes(dir.file("locked.csv")), "kept");
    std::filesystem::create_directory(dir.file("folder.csv"));
    OutputFile folder(dir.file("folder.csv"));
    EXPECT_FALSE(folder.open());
    EXPECT_EQ(folder.failure(), std::strerror(EISDIR));
    EXPECT_EQ(namesIn(dir.path()).size(), 3u);
}

TEST(RecreadSystemTest, ScratchFilesLeaveNothingBehind) {
    TempDir dir;
    const int working = openWorkingFile(dir.path());
    ASSERT_GE(working, 0);
    EXPECT_EQ(reserveWorkingBytes(working, 1 << 20), 0);
    std::string written(100000, '\0');
    for (std::size_t i = 0; i < written.size(); ++i) written[i] = static_cast<char>(i * 7);
    ASSERT_TRUE(transferAt(working, written.data(), written.size(), 500000, true));
    std::string read(written.size(), 'x');
    ASSERT_TRUE(transferAt(working, read.data(), read.size(), 500000, false));
    EXPECT_EQ(read, written);
    EXPECT_FALSE(transferAt(working, read.data(), 10, (1 << 20) - 5, false));
    EXPECT_EQ(errno, ENODATA);
    _close(working);
    EXPECT_TRUE(namesIn(dir.path()).empty());

    // A saved file read back once: it and its private folder are gone when it is closed.
    std::string folder;
    ASSERT_EQ(makePrivateFolder(folder), "");
    ASSERT_TRUE(std::filesystem::is_directory(folder));
    writeBytes(folder + "\\data.mat", "saved");
    const int saved = openSavedFile(folder + "\\data.mat", folder, true);
    ASSERT_GE(saved, 0);
    char bytes[16] = {};
    EXPECT_EQ(_read(saved, bytes, sizeof bytes), 5);
    EXPECT_STREQ(bytes, "saved");
    closeSavedFile(saved, folder);
    EXPECT_FALSE(std::filesystem::exists(folder));
    // Not wanted (the save failed): removed at once.
    ASSERT_EQ(makePrivateFolder(folder), "");
    writeBytes(folder + "\\data.mat", "half");
    EXPECT_LT(openSavedFile(folder + "\\data.mat", folder, false), 0);
    EXPECT_FALSE(std::filesystem::exists(folder));
}

TEST(RecreadSystemTest, FilesAreToldApartByVolumeAndIndex) {
    TempDir dir;
    writeBytes(dir.file("rec.bin"), "recording");
    writeBytes(dir.file("other.bin"), "recording");
    const auto recording = fileStateOf(dir.file("rec.bin"));
    ASSERT_TRUE(recording.has_value());
    EXPECT_TRUE(recording->regular);
    EXPECT_EQ(recording->size, 9);
    const auto sameInOtherCase = fileStateOf(dir.path() + "\\REC.BIN");
    ASSERT_TRUE(sameInOtherCase.has_value());
    EXPECT_TRUE(recording->identity == sameInOtherCase->identity);
    EXPECT_FALSE(recording->identity == fileStateOf(dir.file("other.bin"))->identity);
    const auto folder = fileStateOf(dir.path());
    ASSERT_TRUE(folder.has_value());
    EXPECT_FALSE(folder->regular);
    EXPECT_FALSE(fileStateOf(dir.file("missing.bin")).has_value());
    // Write times from 1970 in nanoseconds: a file written now is of this century, and later than one written before.
    EXPECT_GT(recording->modifiedNs, std::int64_t{946684800} * 1000000000);
    Sleep(20);
    writeBytes(dir.file("later.bin"), "x");
    EXPECT_GT(fileStateOf(dir.file("later.bin"))->modifiedNs, recording->modifiedNs);
}

TEST(RecreadSystemTest, TextOfAPipeIsInTheAnsiCodePageAndPathsAreReadFromIt) {
    ASSERT_EQ(GetACP(), 1252u);  // the test prefix's
    int pipe[2];
    ASSERT_EQ(_pipe(pipe, 4096, _O_BINARY), 0);
    {
        RedirectedOutput redirected(pipe[1]);
        EXPECT_FALSE(terminalIsUtf8());
        // "Röhre" and a euro sign: 0xF6 and 0x80 in code page 1252; a character it lacks becomes "?".
        EXPECT_EQ(utf8ToTerminal("R\xC3\xB6hre \xE2\x82\xAC \xE4\xB8\x80"), "R\xF6hre \x80 ?");
        EXPECT_EQ(forTerminal("R\xF6hre"), "R\xF6hre");
    }
    _close(pipe[0]);
    _close(pipe[1]);
    EXPECT_EQ(terminalToUtf8("R\xF6hre"), "R\xC3\xB6hre");
    EXPECT_EQ(pathText("..\\R\xF6hre.hdr"), "..\\R\xC3\xB6hre.hdr");
    EXPECT_EQ(pathText("a\nb"), "a\\x0Ab");
}

}  // namespace
