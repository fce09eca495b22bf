// The header file: keys and values, the line rule, text mode, and where the
// data file is looked for.
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "txtrec_fixture.h"

using namespace testing_support;
using namespace txtrec_test;

namespace {

// Writes small recordings whose headers differ in one respect at a time and judges the header
// rules by the matrix that comes back. Rows show which DataPoints counted, columns show
// NumberOfChannels plus the time column, and the time in row 1 shows SamplingInterval divided by
// 1000. The path tests give candidate data files different values, so the value read tells which
// file was opened. Each test works in its fixture's own folder, and the one that changes the
// working folder puts it back.
class TxtrecHeaderTest : public TxtrecTest {
protected:
    // Reads a recording whose header is headerLines and whose data file
    // x.dat holds one channel "A 1 2 3 4 5 "; returns rows, columns and time step.
    struct Shape {
        std::size_t rows = 0;
        std::size_t columns = 0;
        double step = 0;
    };
    // Rewrites rec.hdr and x.dat on each call, so no case sees the header of the one before. If
    // the read fails, the empty matrix gives a shape of zeros that matches no case.
    Shape shapeOf(const std::string& headerLines) {
        MatrixCopy matrix = read(writeRecording(headerLines, "A 1 2 3 4 5 \nB 6 7 8 9 10 \n"));
        Shape shape{matrix.rows, matrix.columns, 0};
        // The time column starts at row 0, so the step can be taken from row 1; a matrix with a
        // single row keeps step 0.
        if (matrix.rows > 1) shape.step = matrix.at(1, 0);
        return shape;
    }
};

TEST_F(TxtrecHeaderTest, KeysValuesAndLines) {
    struct Case {
        const char* name;
        std::string header;
        std::size_t rows;
        std::size_t columns;
        double step;
    };
    // "Comment=" has 8 characters, so the line is 4095 long, the most the reader takes as one
    // line. "DataPoints=4" then starts a line of its own; with one x fewer its 'D' would still
    // belong to the comment and the key would be lost.
    const std::string longLine = "Comment=" + std::string(4095 - 8, 'x');
    // The expected columns are one more than NumberOfChannels. In "==DataPoints===2=9" the leading
    // run is skipped, the middle run separates key from value and "=9" is ignored, which leaves 2
    // rows. "DataPoints = 4" has a key ending in a blank, so the earlier 2 stands.
    const Case cases[] = {
          {"plain", "DataFile=x.dat\nNumberOfChannels=2\nDataPoints=3\nSamplingInterval=1000\n", 3, 3, 1},
          {"keys in any letter case", "datafile=x.dat\nNUMBEROFCHANNELS=1\ndataPOINTS=2\nsamplinginterval=2000\n", 2, 2, 2},
          {"2000.5 reads as 2000", "DataFile=x.dat\nNumberOfChannels=1\nDataPoints=2\nSamplingInterval=2000.5\n", 2, 2, 2},
          {"leading white space and sign", "DataFile=x.dat\nNumberOfChannels= 1\nDataPoints=\t+2\nSamplingInterval=  -2000\n", 2, 2, -2},
          {"section lines, comments, lines without '='",
           "[Common Infos]\n; a comment\nno equals sign\nDataFormat=ASCII\n" + headerText(1, 2, 1000), 2, 2, 1},
          {"leading '=' skipped, runs count once, further pieces ignored",
           "=DataFile=x.dat\nNumberOfChannels==1\n==DataPoints===2=9\nSamplingInterval=1000=5\n", 2, 2, 1},
          {"later lines override", headerText(2, 5, 1000) + "DataPoints=3\nNumberOfChannels=1\nDataFile=none.dat\nDataFile=x.dat\n",
           3, 2, 1},
          {"no final line feed", "DataFile=x.dat\nNumberOfChannels=1\nDataPoints=2\nSamplingInterval=1000", 2, 2, 1},
          {"CRLF lines", "[Common Infos]\r\nDataFile=x.dat\r\nNumberOfChannels=1\r\nDataPoints=2\r\nSamplingInterval=3000\r\n",
           2, 2, 3},
          {"blanks around '=' do not match",
           "DataFile=x.dat\nNumberOfChannels=1\nDataPoints=2\nDataPoints = 4\nSamplingInterval=1000\n", 2, 2, 1},
          {"a long line's rest is the next line",
           "DataFile=x.dat\nNumberOfChannels=1\nSamplingInterval=1000\n" + longLine + "DataPoints=4\n", 4, 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Shape shape = shapeOf(c.header);
        EXPECT_EQ(shape.rows, c.rows);
        EXPECT_EQ(shape.columns, c.columns);
        EXPECT_EQ(shape.step, c.step);
    }
}

TEST_F(TxtrecHeaderTest, CarriageReturnsNotBeforeLineFeedStayInTheValue) {
    // DataFile=y.dat<CR> at the end of the file names a file whose name ends in a carriage return.
    writeBytes(dir.file("y.dat\r"), "A 7 \n");
    // The decoy without the carriage return holds 1, so reading 7 proves that the carriage return
    // stayed in the file name.
    writeBytes(dir.file("y.dat"), "A 1 \n");
    MatrixCopy matrix = read(writeRecording("NumberOfChannels=1\nDataPoints=1\nSamplingInterval=1000\nDataFile=y.dat\r", ""));
    EXPECT_EQ(matrix.column(1), std::vector<double>{7});
}

TEST_F(TxtrecHeaderTest, DataFileIsLookedForBesideTheHeader) {
    // A decoy x.dat in the folder and in the working folder shows which file was read.
    writeBytes(dir.file("x.dat"), "A 1 \n");
    std::filesystem::create_directories(dir.file("sub"));
    // On a POSIX system the backslash is an ordinary character, so this makes one folder named
    // a\b, not a folder b inside a.
    std::filesystem::create_directories(dir.file("a\\b"));
    std::filesystem::create_directories(dir.file("data"));
    struct Case {
        const char* name;
        std::string header;       // path of the header file
        std::string dataFile;     // DataFile value
        std::string dataPath;     // where the data file is written
    };
    // In the second case header and data file lie directly in the test folder, with names that
    // contain a backslash. A reader that split only at '/' would look for x.dat there and get the
    // decoy's 1. In the third, splitting at the backslash would look for a\x.dat, which does not
    // exist.
    const Case cases[] = {
          {"'/' separates the folder", dir.file("sub/rec.hdr"), "x.dat", dir.file("sub/x.dat")},
          {"'\\' separates the folder", dir.file("sub\\rec.hdr"), "x.dat", dir.file("sub\\x.dat")},
          {"the last of '/' and '\\' counts", dir.file("a\\b/rec.hdr"), "x.dat", dir.file("a\\b/x.dat")},
          {"DataFile with a folder", dir.file("sub/rec.hdr"), "../data/x.dat", dir.file("data/x.dat")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeBytes(c.header, headerText(1, 1, 1000, c.dataFile));
        writeBytes(c.dataPath, "A 2 \n");
        MatrixCopy matrix = read(c.header);
        EXPECT_EQ(matrix.column(1), std::vector<double>{2});
        // Every case expects the value 2, so a data file left behind could satisfy a later case
        // that looked in the wrong folder.
        std::filesystem::remove(c.dataPath);
    }
}

TEST_F(TxtrecHeaderTest, HeaderWithoutFolderReadsTheDataFileFromTheWorkingFolder) {
    writeRecording(headerText(1, 1, 1000), "A 3 \n");
    std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    MatrixCopy matrix = read("rec.hdr");
    // The working folder belongs to the whole process, so it is restored before the check and
    // before the fixture removes its temporary folder.
    std::filesystem::current_path(previous);
    EXPECT_EQ(matrix.column(1), std::vector<double>{3});
}

TEST_F(TxtrecHeaderTest, LongPathsAreUsedWhole) {
    // Folders nested so that the data path is about 700 characters long.
    std::string folder = dir.path();
    // Five levels of 131 characters add 655 to the path, and the data file's name adds another
    // 200. Each single name stays below the usual limit of 255 bytes, so only the path as a whole
    // is long.
    for (int i = 0; i < 5; ++i) folder += "/" + std::string(130, static_cast<char>('a' + i));
    std::filesystem::create_directories(folder);
    std::string dataName(200, 'd');
    writeBytes(folder + "/" + dataName, "A 4 5 \n");
    writeBytes(folder + "/rec.hdr", headerText(1, 2, 1000, dataName));
    ASSERT_GT(folder.size() + dataName.size(), 600u);
    // A path cut short anywhere would name no existing data file, so the two values can come only
    // from the complete path.
    MatrixCopy matrix = read(folder + "/rec.hdr");
    EXPECT_EQ(matrix.column(1), (std::vector<double>{4, 5}));
}

}  // namespace
