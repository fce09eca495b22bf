// The reader as a whole: what it exports, the MAT-file it writes read back by
// an independent reader, a generated sample recording, and independence from
// the process locale.
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "samples/sample_text_recording.h"
#include "txtrec_fixture.h"

using namespace testing_support;
using namespace txtrec_test;

namespace {

// Checks the built reader from outside against results obtained by other means: the library's
// symbol tables, a plain strtod parse of the same data text, and a Python script that reads the
// written MAT-file. The sample tests write a recording into the fixture's folder, read it through
// the fixture and compare values without tolerance. The locale test changes state of the whole
// process, so it restores the "C" locale on its way out; parseSampleData relies on that, since
// strtod follows the locale's decimal point.
class TxtrecExportTest : public TxtrecTest {};

TEST_F(TxtrecExportTest, ExportsOnlyReadFile) {
    // The whole list is compared, so an additional exported name fails just as a missing readFile
    // does.
    EXPECT_EQ(exportedFunctions(binDir() + "/libtxtrec.so"), std::vector<std::string>{"readFile"});
}

// The values of a sample data file as an independent parse of its text finds them.
std::vector<std::vector<double>> parseSampleData(const std::string& path, std::vector<std::string>& names) {
    // A file that cannot be read gives no channels, and the caller's size check then stops the
    // test before names is indexed.
    std::ifstream in(path);
    std::vector<std::vector<double>> channels;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string name, value;
        fields >> name;
        names.push_back(name);
        channels.emplace_back();
        while (fields >> value) channels.back().push_back(std::strtod(value.c_str(), nullptr));
    }
    return channels;
}

TEST_F(TxtrecExportTest, SampleRecordingReadsAsItsText) {
    std::string header = dir.file("sample.hdr");
    ASSERT_TRUE(writeSampleTextRecording(header, 21, 300, 2000, 7));
    std::string headerContent = readBytes(header);
    EXPECT_NE(headerContent.find("[Common Infos]\n"), std::string::npos);
    EXPECT_NE(headerContent.find("DataFile=sample.dat\n"), std::string::npos);
    std::vector<std::string> names;
    std::vector<std::vector<double>> channels = parseSampleData(dir.file("sample.dat"), names);
    ASSERT_EQ(channels.size(), 21u);
    EXPECT_EQ(names[0], "Fp1");
    EXPECT_EQ(names[20], "Ch21");

    MatrixCopy all = read(header);
    ASSERT_EQ(all.rows, 300u);
    ASSERT_EQ(all.columns, 22u);
    // An interval of 2000 makes a time step of 2, so the last of the 300 rows stands at 299 * 2 =
    // 598.
    EXPECT_EQ(all.at(299, 0), 598.0);
    for (std::size_t c = 0; c < channels.size(); ++c) EXPECT_EQ(all.column(c + 1), channels[c]) << names[c];

    // Names a later channel before an earlier one, so the comparison also pins that columns follow
    // the list's order, not the file's.
    std::string list = names[20] + ":" + names[3];
    MatrixCopy selected = read(header, list.c_str());
    EXPECT_EQ(channelColumns(selected), (std::vector<std::vector<double>>{channels[20], channels[3]}));
}

TEST_F(TxtrecExportTest, MatFileHoldsTheReturnedMatrix) {
    std::string header = dir.file("sample.hdr");
    ASSERT_TRUE(writeSampleTextRecording(header, 3, 40, 1000, 11));
    std::string matFile = dir.file("out.mat");
    writeBytes(matFile, "an older file that is replaced");
    HostCallResult result = call(header, matFile.c_str(), "Fp2:F3");
    ASSERT_FALSE(result.outcome.failed) << result.outcome.message;
    MatrixCopy matrix = takeMatrix(result.matrix);

    // %a prints a double exactly in hexadecimal, so comparing text compares values without decimal
    // rounding. The 40 rows and 3 columns here give "data 40x3" and then 120 value lines.
    std::string expected = "data " + std::to_string(matrix.rows) + "x" + std::to_string(matrix.columns) + "\n";
    char hex[64];
    for (double v : matrix.values) {
        std::snprintf(hex, sizeof hex, "%a\n", v);
        expected += hex;
    }
    std::string output;
    int status = runCommand("/usr/bin/python3 '" + sourceDir() + "/tests/read_mat.py' scipy '" + matFile + "' 2>&1", &output);
    ASSERT_EQ(status, 0) << output;
    EXPECT_EQ(output, expected);
    EXPECT_EQ(matrix.columns, 3u);
}

// A locale whose decimal point is a comma: the system's, or one compiled
// into the test's folder when the system has none.
bool enterCommaLocale(const std::string& folder) {
    if (std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr) return true;
    std::string command = "localedef -i de_DE -f UTF-8 '" + folder + "/de_DE.UTF-8' >/dev/null 2>&1";
    if (runCommand(command, nullptr) != 0) return false;
    // glibc's setlocale looks in LOCPATH for a folder named after the locale, which is why
    // localedef wrote to de_DE.UTF-8 inside folder.
    setenv("LOCPATH", folder.c_str(), 1);
    bool entered = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    unsetenv("LOCPATH");
    return entered;
}

TEST_F(TxtrecExportTest, NumbersDoNotDependOnTheLocale) {
    // Structural guard that holds wherever the test runs: the reader imports
    // none of the C library's locale-bound conversions.
    std::string imports;
    ASSERT_EQ(runCommand("nm -D --undefined-only '" + binDir() + "/libtxtrec.so'", &imports), 0);
    for (const char* name : {"strtod", "strtof", "strtold", "atof", "atoi", "atol", "strtol", "sscanf", "localeconv"}) {
        // The leading blank and the line feed or '@' (before a symbol version) delimit the whole
        // name, so strtol does not match strtoll.
        EXPECT_EQ(imports.find(std::string(" ") + name + "\n"), std::string::npos) << name;
        EXPECT_EQ(imports.find(std::string(" ") + name + "@"), std::string::npos) << name;
    }

    std::string header = writeRecording(headerText(1, 3, 1000), "A 1.5 -2,25 3e-1 \n");
    TempDir localeFolder;
    // Declared after localeFolder and so destroyed before it: the locale is reset while its files
    // still exist, also when the skip or a failed assertion leaves the test early.
    struct BackToC {
        ~BackToC() { std::setlocale(LC_ALL, "C"); }
    } backToC;
    if (!enterCommaLocale(localeFolder.path())) GTEST_SKIP() << "no locale with a decimal comma can be had here";
    ASSERT_STREQ(std::localeconv()->decimal_point, ",");
    MatrixCopy matrix = read(header);
    EXPECT_EQ(matrix.column(1), (std::vector<double>{1.5, -2.25, 0.3}));
}

}  // namespace
