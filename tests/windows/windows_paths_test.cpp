// Names as Windows sees them: a file named in other letter case, or in the
// ANSI code page with letters beyond ASCII, is the same file.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "binrec_fixture.h"

namespace {

using namespace binrec_testing;

class WindowsPathsTest : public BinrecTest {};

std::string upperCase(std::string name) {
    for (char& c : name) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return name;
}

TEST_F(WindowsPathsTest, AMatFileNamedInOtherLetterCaseIsTheRecordingItself) {
    const std::string path = writeRecording("rec.bin", makeLayout(75, {{1, 1, 1, counting(50, 0)}}));
    const std::string before = testing_support::readBytes(path);
    const std::string other = dir.path() + "\\" + upperCase("rec.bin");
    HostCallResult result = callReadFile(path, other.c_str());
    EXPECT_TRUE(result.outcome.failed);
    EXPECT_EQ(result.outcome.message,
              "Refusing to save the MAT-file over the recording it is read from: " + other + "\n");
    EXPECT_EQ(testing_support::readBytes(path), before);
}

TEST_F(WindowsPathsTest, ANameInTheAnsiCodePageReadsAsItsAsciiCopy) {
    const SampleLayout layout = makeLayout(75, {{1, 1, 1, counting(40, 3)}, {0, 2, 1, counting(20, -5)}});
    const std::string plain = writeRecording("plain.bin", layout);
    // "Messung_äöü.bin" in the ANSI code page (1252 here: ä is 0xE4).
    ASSERT_EQ(GetACP(), 1252u);
    const std::string ansi = writeRecording("Messung_\xE4\xF6\xFC.bin", layout);
    HostCallResult expected = callReadFile(plain);
    HostCallResult read = callReadFile(ansi);
    EXPECT_EQ(read.console, expected.console);
    EXPECT_EQ(returned(read).values, returned(expected).values);
    // The name reaches the system as the same file under its wide name.
    EXPECT_NE(GetFileAttributesW((std::wstring(dir.path().begin(), dir.path().end()) + L"\\Messung_\u00e4\u00f6\u00fc.bin").c_str()),
              INVALID_FILE_ATTRIBUTES);
}

}  // namespace
