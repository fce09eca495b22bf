// The command-line host, run as a user runs it, checked against the readers'
// own results obtained in this process through the stand-in.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#define RECREAD_LOAD_BY_NAME
#include "binrec/binrec.h"
#include "support/test_support.h"
#include "samples/sample_recording.h"
#include "samples/sample_text_recording.h"

using namespace testing_support;

namespace {

// One finished run: status is what runCommand returned, and the two streams are kept apart so a
// test can tell data from messages.
struct ToolRun {
    int status = 0;
    std::string out;
    std::string err;
};

// Each test starts from a fresh folder with one binary and one text recording. Expected values
// come either from fixed text or from libraryRead, which calls the reader in this process, so the
// tool's output is measured against the library and not against itself.
class RecreadTest : public ::testing::Test {
protected:
    void SetUp() override {
        resetHost();
        recording = dir.file("rec.bin");
        // 5 channels and 2000 rows, so a full read has 6 columns with the time.
        ASSERT_TRUE(writeSampleRecording(recording, 5, 2000, 75, 7));
        header = dir.file("rec.hdr");
        ASSERT_TRUE(writeSampleTextRecording(header, 3, 50, 2000, 7));
    }

    // Runs recread with the given pieces of its command line (paths here hold no blanks).
    ToolRun recread(std::initializer_list<std::string> pieces) {
        // The pieces are joined with blanks and left unquoted for the shell to split. One piece
        // may therefore carry several options, such as "--skip 100 --count 5", and an empty piece
        // adds no argument.
        std::string command = binDir();
        command += "/recread";
        for (const std::string& piece : pieces) {
            command += ' ';
            command += piece;
        }
        // The same file is overwritten by each run, so it is read back before the next one starts.
        std::string errPath = dir.file("stderr.txt");
        command += " 2>";
        command += errPath;
        command += " </dev/null";
        ToolRun run;
        run.status = runCommand(command, &run.out);
        run.err = readBytes(errPath);
        return run;
    }

    // The full read of the recording, straight from the library.
    MatrixCopy libraryRead() {
        // Stays in scope until takeMatrix has made the copy, so the library is still loaded while
        // its result is being used.
        LoadedLibrary binrec("libbinrec.so");
        auto* readFile = binrec.function<BinrecReadFile>("readFile");
        HostCallResult call = runHostCall([&] { return readFile(recording.c_str(), nullptr); });
        // A fatal ASSERT cannot be used here, because it returns without a value and this method
        // returns a matrix.
        EXPECT_FALSE(call.outcome.failed);
        return takeMatrix(call.matrix);
    }

    // Parses recread's CSV (a header line, then rows) into a column-major copy.
    static MatrixCopy parseCsv(const std::string& text, std::string* headerLine) {
        MatrixCopy m;
        std::istringstream lines(text);
        std::getline(lines, *headerLine);
        // Counts the commas in the header: "time_ms,Fp2,Fp1" has 2, hence 3 columns.
        m.columns = static_cast<std::size_t>(std::count(headerLine->begin(), headerLine->end(), ',')) + 1;
        std::vector<std::vector<double>> rows;
        std::string line;
        while (std::getline(lines, line)) {
            std::vector<double> row;
            std::istringstream cells(line);
            std::string cell;
            while (std::getline(cells, cell, ',')) row.push_back(std::strtod(cell.c_str(), nullptr));
            rows.push_back(row);
        }
        m.rows = rows.size();
        for (std::size_t c = 0; c < m.columns; ++c) {
            for (const auto& row : rows) m.values.push_back(c < row.size() ? row[c] : -12345.0);
        }
        return m;
    }

    TempDir dir;
    std::string recording;
    std::string header;
};

TEST_F(RecreadTest, InfoShowsTheSummaryAndTheReaderLinesGoToStderr) {
    ToolRun run = recread({"info", recording});
    EXPECT_EQ(run.status, 0);
    // rfind with position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(run.out.rfind("base rate: 1024 Hz\nchannels: 5\nrows: 2000\n\n", 0), 0u);
    EXPECT_NE(run.err.find("size: "), std::string::npos);
    EXPECT_EQ(run.err.find("rate = "), std::string::npos);
}

TEST_F(RecreadTest, CsvOfTheFullReadIsExact) {
    MatrixCopy expected = libraryRead();
    ToolRun run = recread({"read", recording, "--csv"});
    ASSERT_EQ(run.status, 0) << run.err;
    std::string headerLine;
    MatrixCopy csv = parseCsv(run.out, &headerLine);
    EXPECT_EQ(headerLine, "time_ms,channel_1,channel_2,channel_3,channel_4,channel_5");
    EXPECT_EQ(csv.rows, expected.rows);
    EXPECT_EQ(csv.columns, expected.columns);
    // Compares doubles without a tolerance, so the CSV must carry enough digits for strtod to give
    // back the very same value.
    EXPECT_EQ(csv.values, expected.values);
    EXPECT_EQ(run.err.rfind("rate = 1024\n", 0), 0u);
}

TEST_F(RecreadTest, AWindowIsTheMatchingRowsOfTheFullRead) {
    MatrixCopy full = libraryRead();
    struct Window {
        std::string arguments;
        std::size_t first;
        std::size_t rows;
    };
    // Covers a window in the middle, one that runs to the last row (2000 - 1995 = 5), one from the
    // start, and a skip of all 2000 rows, which succeeds with a header and no rows.
    const Window windows[] = {{"--skip 100 --count 5", 100, 5}, {"--skip 1995", 1995, 5}, {"--count 3", 0, 3}, {"--skip 2000", 2000, 0}};
    for (const Window& w : windows) {
        ToolRun run = recread({"read", recording, w.arguments, "--csv"});
        ASSERT_EQ(run.status, 0) << run.err;
        std::string headerLine;
        MatrixCopy csv = parseCsv(run.out, &headerLine);
        // Fatal, because the loop below indexes the CSV by the expected row count.
        ASSERT_EQ(csv.rows, w.rows) << w.arguments;
        // Row r of the window must be row first + r of the full read: with --skip 100, CSV rows 0
        // to 4 match rows 100 to 104, time column included.
        for (std::size_t c = 0; c < full.columns; ++c) {
            for (std::size_t r = 0; r < w.rows; ++r) EXPECT_EQ(csv.at(r, c), full.at(w.first + r, c)) << w.arguments;
        }
    }
}

TEST_F(RecreadTest, MatFilesOfFullAndWindowedReadsHoldData) {
    std::string full = dir.file("full.mat");
    std::string window = dir.file("window.mat");
    ASSERT_EQ(recread({"read", recording, "-o", full}).status, 0);
    ToolRun windowed = recread({"read", recording, "--skip 10 --count 4 -o", window});
    ASSERT_EQ(windowed.status, 0) << windowed.err;
    EXPECT_EQ(windowed.out, "saved 4 rows x 6 columns as \"data\" in " + window + "\n");
    std::string described;
    // Loading with scipy shows that another reader finds a variable called data in both files, not
    // merely that recread reported success.
    ASSERT_EQ(runCommand("/usr/bin/python3 -c \"import scipy.io; print(scipy.io.loadmat('" + full +
                             "')['data'].shape, scipy.io.loadmat('" + window + "')['data'].shape)\"",
                         &described),
              0);
    EXPECT_EQ(described, "(2000, 6) (4, 6)\n");
}

TEST_F(RecreadTest, PreviewShowsShapeAndFirstRows) {
    ToolRun run = recread({"read", recording});
    ASSERT_EQ(run.status, 0);
    EXPECT_EQ(run.out.rfind("2000 rows x 6 columns", 0), 0u);
    // 2000 rows less the 10 shown.
    EXPECT_NE(run.out.find("... 1990 more rows\n"), std::string::npos);
}

TEST_F(RecreadTest, TextRecordingsWithAndWithoutASelection) {
    ToolRun all = recread({"text", header, "--csv"});
    ASSERT_EQ(all.status, 0) << all.err;
    EXPECT_EQ(all.err, "");  // the text reader prints nothing
    std::string allHeader;
    MatrixCopy everything = parseCsv(all.out, &allHeader);
    EXPECT_EQ(everything.rows, 50u);
    EXPECT_EQ(everything.columns, 4u);
    // Row 1 lies one interval after row 0, and 2000 us is 2.0 in the time_ms column.
    EXPECT_EQ(everything.at(1, 0), 2.0);  // 2000 us apart

    // The channels are asked for in reverse, to show that the selection sets the order of the
    // columns as well as which are kept. Column 0 remains the time, so selected column 1 is column
    // 2 of the full read and the other way round.
    ToolRun picked = recread({"text", header, "--channels Fp2:Fp1 --csv"});
    ASSERT_EQ(picked.status, 0) << picked.err;
    std::string pickedHeader;
    MatrixCopy selection = parseCsv(picked.out, &pickedHeader);
    EXPECT_EQ(pickedHeader, "time_ms,Fp2,Fp1");
    ASSERT_EQ(selection.columns, 3u);
    EXPECT_EQ(selection.column(1), everything.column(2));
    EXPECT_EQ(selection.column(2), everything.column(1));
}

TEST_F(RecreadTest, FailuresExitWithStatusOneAndSayWhy) {
    ToolRun missing = recread({"read", dir.file("absent.bin")});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "recread: cannot open " + dir.file("absent.bin") + ": No such file or directory\n");
    EXPECT_EQ(missing.out, "");

    ToolRun info = recread({"info", dir.file("absent.bin")});
    EXPECT_EQ(info.status, 1);

    // A FIFO is refused without blocking, and the reason says what it is.
    ASSERT_EQ(mkfifo(dir.file("pipe.bin").c_str(), 0644), 0);
    ToolRun fifo = recread({"read", dir.file("pipe.bin")});
    EXPECT_EQ(fifo.status, 1);
    EXPECT_EQ(fifo.err, "recread: cannot open " + dir.file("pipe.bin") + ": not a regular file\n");

    ToolRun absentHeader = recread({"text", dir.file("absent.hdr")});
    EXPECT_EQ(absentHeader.status, 1);
    EXPECT_EQ(absentHeader.err, "recread: cannot open " + dir.file("absent.hdr") + ": No such file or directory\n");

    // A save that fails is the reader's fatal error.
    ToolRun save = recread({"read", recording, "-o", dir.file("no/such/dir.mat")});
    EXPECT_EQ(save.status, 1);
    // Searched for and not compared whole, because the reader's own lines, such as the rate, go to
    // stderr too.
    EXPECT_NE(save.err.find("recread: Error using matPutVariable on line\n"), std::string::npos);
}

TEST_F(RecreadTest, BadUsageExitsWithStatusTwo) {
    // Each string is passed as one piece and split by the shell; the first runs recread with no
    // arguments. The others give an unknown command, a missing or surplus file, a missing,
    // fractional or too large number (99999999999 does not fit in 32 bits), and options the
    // command does not take. Status 2 sets these apart from the status 1 of a file that cannot be
    // opened.
    const char* cases[] = {"", "frobnicate x", "read", "read a b", "read x --skip", "read x --skip 1.5",
                           "read x --count 99999999999", "info x --csv", "text x --skip 3"};
    for (const char* arguments : cases) {
        ToolRun run = recread({arguments});
        EXPECT_EQ(run.status, 2) << arguments;
        EXPECT_NE(run.err.find("for more information."), std::string::npos) << arguments;
    }
    ToolRun help = recread({"--help"});
    EXPECT_EQ(help.status, 0);
    for (const char* command : {"info", "read", "text", "convert", "check"}) {
        // The line break and two blanks in front, and the blank behind, match only an entry of the
        // command list, not the same word inside a sentence.
        EXPECT_NE(help.out.find(std::string("\n  ") + command + " "), std::string::npos) << command << help.out;
    }
}

}  // namespace
