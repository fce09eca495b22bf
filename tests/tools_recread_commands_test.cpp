// recread's commands for many recordings and its own output, run as a user
// runs them (a child process with its own standard streams), on recordings
// written by the sample writers and small hand-made fixtures.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#define RECREAD_LOAD_BY_NAME
#include "binrec/binrec.h"
#include <recread.h>
#include "support/recread_process.h"
#include "support/test_support.h"
#include "samples/sample_recording.h"
#include "samples/sample_text_recording.h"
#include "txtrec/txtrec.h"

using namespace testing_support;

namespace {

using CliRun = RecreadRun;

// An empty part counts as found, since find then returns 0, so callers must pass the full text
// they expect.
bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Lists a single level, folders included. directory_iterator gives its entries in no particular
// order, so the names are sorted before the tests compare them with fixed lists. A missing path
// throws, which fails the calling test.
std::vector<std::string> directoryEntries(const std::string& path) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Shared ground of the tests below. They write fixtures into dir, run recread as a child process
// through recread() or bash(), and compare its exit status, its two streams and the files it
// leaves. Two tests also call the reading libraries inside this process through runHostCall, and
// SetUp calls resetHost ahead of each test.
class RecreadCommandsTest : public ::testing::Test {
protected:
    void SetUp() override { resetHost(); }

    // Runs recread with these arguments; standard output to stdoutPath
    // (default: a file that is read back), the locale set to UTF-8 unless
    // locale is given.
    CliRun recread(const std::vector<std::string>& arguments, const std::string& locale = "C.UTF-8",
                   const std::string& stdoutPath = "") {
        return runRecread(arguments, dir.path(), locale, {}, stdoutPath);
    }

    // bash -c script, with $RECREAD set to the program; returns its standard output.
    std::string bash(const std::string& script) {
        // The script goes through a file, so its quotes reach bash as they are written, without
        // another level of quoting. Each call overwrites script.sh and script-err.txt, so the
        // error file holds only the last script's messages. The exit status is dropped here: a
        // test that needs it lets the script echo it.
        std::string scriptPath = dir.file("script.sh");
        writeBytes(scriptPath, "RECREAD='" + binDir() + "/recread'\n" + script + "\n");
        std::string out;
        runCommand("bash " + scriptPath + " 2>" + dir.file("script-err.txt"), &out);
        return out;
    }

    // The checks in these helpers are EXPECT and not ASSERT because ASSERT_TRUE returns without a
    // value and so compiles only in functions returning void. After a failed write the path is
    // still returned and the test goes on with it.
    std::string binary(const std::string& name, int channels = 5, std::int64_t rows = 2000) {
        std::string path = dir.file(name);
        EXPECT_TRUE(writeSampleRecording(path, channels, rows, 75, 7));
        return path;
    }
    // Takes the name of the header. The sample writer puts the values into a data file beside it,
    // so text("t.hdr") also creates t.dat, which some tests touch or name directly.
    std::string text(const std::string& name, int channels = 3, std::int32_t points = 50) {
        std::string path = dir.file(name);
        EXPECT_TRUE(writeSampleTextRecording(path, channels, points, 2000, 7));
        return path;
    }
    // Writes a header and data pair by hand and returns the header's path. The data is written
    // byte for byte, because blanks, tabs and line ends in it are what several tests are about.
    // headerLines has to end each of its lines with a line feed, and it supplies everything but
    // DataFile.
    std::string textFixture(const std::string& stem, const std::string& headerLines, const std::string& data) {
        writeBytes(dir.file(stem + ".dat"), data);
        writeBytes(dir.file(stem + ".hdr"), "DataFile=" + stem + ".dat\n" + headerLines);
        return dir.file(stem + ".hdr");
    }

    // GoogleTest builds a new fixture object for each test, so each gets a TempDir of its own and
    // names such as a.bin can be used again from test to test.
    TempDir dir;
};

// Four recordings convert and one fails, which makes the exit status 1 although the outputs are
// complete. notes.txt is not counted: the summary speaks of 5 recordings and lists that file as
// ignored.
TEST_F(RecreadCommandsTest, ConvertsAMixedFolderAndReportsTheFailingFile) {
    std::filesystem::create_directory(dir.file("in"));
    ASSERT_TRUE(writeSampleRecording(dir.file("in/a.bin"), 5, 2000, 75, 7));
    ASSERT_TRUE(writeSampleRecording(dir.file("in/session2"), 3, 1000, 75, 8));  // recognised by content
    ASSERT_TRUE(writeSampleTextRecording(dir.file("in/t.hdr"), 3, 50, 2000, 7));
    ASSERT_TRUE(writeSampleTextRecording(dir.file("in/visit3"), 2, 40, 2000, 9));  // a header without .hdr
    // 20 bytes are fewer than the 36 of the header, so the name marks this file as a recording
    // while its content cannot be read as one.
    writeBytes(dir.file("in/broken.bin"), std::string(20, '\x01'));
    writeBytes(dir.file("in/notes.txt"), "taken on a Monday\n");
    // The folder is not created here: convert has to make it.
    std::string out = dir.file("out");

    CliRun run = recread({"convert", dir.file("in"), "-o", out});
    EXPECT_EQ(run.exitStatus, 1) << run.err;
    const std::string expected[] = {
        "converted " + dir.file("in/a.bin") + " -> " + out + "/a.mat (2000 rows x 6 columns)\n",
        "converted " + dir.file("in/session2") + " -> " + out + "/session2.mat (1000 rows x 4 columns)\n",
        "converted " + dir.file("in/t.hdr") + " -> " + out + "/t.mat (50 rows x 4 columns)\n",
        "converted " + dir.file("in/visit3") + " -> " + out + "/visit3.mat (40 rows x 3 columns)\n",
        "failed " + dir.file("in/broken.bin") + ": Recording header is truncated: expected 36 bytes.\n",
        "converted 4, skipped 0, failed 1 of 5 recordings in ",
        "failed: " + dir.file("in/broken.bin") + ": Recording header is truncated: expected 36 bytes.\n",
        "ignored 1 file that is not a recording: " + dir.file("in/notes.txt") + "\n"};
    // Each line is looked for on its own, so the order in which the recordings finish does not
    // matter. The failure is expected twice: as "failed " when it is reported, and as "failed: "
    // in the list after the summary.
    for (const std::string& line : expected) EXPECT_TRUE(contains(run.out, line)) << line << "\nin:\n" << run.out;
    // The text recordings' data files are not recordings of their own.
    EXPECT_FALSE(contains(run.out, "t.dat"));
    EXPECT_FALSE(contains(run.out, "visit3.dat"));
    // Complete outputs only, nothing temporary left behind.
    EXPECT_EQ(directoryEntries(out), (std::vector<std::string>{"a.mat", "session2.mat", "t.mat", "visit3.mat"}));
    std::string shapes;
    // SciPy reads the files, so the check does not depend on this project's own reading code. An
    // unreadable file makes python exit with an error, which the ASSERT catches before the shapes
    // are compared.
    ASSERT_EQ(runCommand("/usr/bin/python3 -c \"import scipy.io; print(*[scipy.io.loadmat('" + out + "/' + n)['data'].shape "
                         "for n in ['a.mat', 'session2.mat', 't.mat']])\"",
                         &shapes),
              0);
    // There is one column more than there are channels, the first being time: 5 channels give 6
    // columns, 3 give 4.
    EXPECT_EQ(shapes, "(2000, 6) (1000, 4) (50, 4)\n");
}

// rec.bin and rec.hdr in one folder would both be rec.mat: neither is
// converted (the output would depend on the order they were found in), each
// failure naming both; --csv is --format csv, as for read and text.
TEST_F(RecreadCommandsTest, TwoRecordingsWithOneOutputNameAreBothRefused) {
    std::string a = binary("rec.bin");
    std::string t = text("rec.hdr");
    for (const char* format : {"--format=mat", "--csv"}) {
        SCOPED_TRACE(format);
        const std::string output = dir.file("out") + (format[2] == 'c' ? "/rec.csv" : "/rec.mat");
        CliRun run = recread({"convert", dir.path(), format, "-o", dir.file("out")});
        EXPECT_EQ(run.exitStatus, 1);
        for (const std::string& input : {a, t}) {
            EXPECT_TRUE(contains(run.out, "failed: " + input + ": " + a + " and " + t + " would both be written to " +
                                                output + ": none is converted; convert them to separate folders (-o)\n"))
                << run.out;
        }
        EXPECT_TRUE(contains(run.out, "converted 0, skipped 0, failed 2 of 2 recordings")) << run.out;
        EXPECT_FALSE(std::filesystem::exists(output));
    }
    std::string csv = binary("lone.bin");
    CliRun run = recread({"convert", csv, "--csv", "-o", dir.file("csv")});
    EXPECT_EQ(run.exitStatus, 0) << run.out << run.err;
    EXPECT_TRUE(std::filesystem::exists(dir.file("csv/lone.csv")));
    EXPECT_EQ(recread({"convert", csv, "--csv", "--format", "mat"}).exitStatus, 2);
}

TEST_F(RecreadCommandsTest, ConvertSkipsUpToDateOutputsUnlessForcedOrTheInputChanged) {
    std::string a = binary("a.bin");
    std::string t = text("t.hdr");
    std::string out = dir.file("out");
    // The first run only creates the outputs that the runs below are measured against.
    ASSERT_EQ(recread({"convert", a, t, "-o", out}).exitStatus, 0);

    CliRun again = recread({"convert", a, t, "-o", out});
    EXPECT_EQ(again.exitStatus, 0);
    EXPECT_TRUE(contains(again.out, "skipped " + a + ": " + out + "/a.mat is newer than the recording\n")) << again.out;
    EXPECT_TRUE(contains(again.out, "converted 0, skipped 2, failed 0 of 2 recordings")) << again.out;

    // A data file written after the output makes its text recording due again.
    timespec later[2] = {{0, UTIME_OMIT}, {std::time(nullptr) + 100, 0}};
    // UTIME_OMIT leaves the access time alone, and the modification time is set 100 seconds ahead,
    // so it is later than the output however coarse the file system's clock is. Only t.dat is
    // touched, not t.hdr: convert has to follow the header to its data file to notice the change.
    ASSERT_EQ(utimensat(AT_FDCWD, dir.file("t.dat").c_str(), later, 0), 0);
    CliRun changed = recread({"convert", a, t, "-o", out});
    EXPECT_TRUE(contains(changed.out, "converted 1, skipped 1, failed 0")) << changed.out;

    // t.dat still carries its future time, so t would be converted anyway. It is a.bin, skipped in
    // the run before, that shows the effect of --force.
    CliRun forced = recread({"convert", a, t, "-o", out, "--force", "-j", "1"});
    EXPECT_TRUE(contains(forced.out, "converted 2, skipped 0, failed 0")) << forced.out;

    // With --quiet the summary has to be the very first output, as the comparison starts at
    // position 0. It is cut at " in " because the elapsed time that follows differs from run to
    // run.
    CliRun quiet = recread({"convert", a, t, "-o", out, "--force", "--quiet"});
    EXPECT_EQ(quiet.out.substr(0, quiet.out.find(" in ")), "converted 2, skipped 0, failed 0 of 2 recordings");
}

TEST_F(RecreadCommandsTest, ConvertToCsvMatchesTheReadersAndNamesTheChannels) {
    std::string a = binary("a.bin");
    std::string t = text("t.hdr");
    std::string out = dir.file("out");
    CliRun run = recread({"convert", a, t, "-o", out, "--format", "csv"});
    ASSERT_EQ(run.exitStatus, 0) << run.out << run.err;
    std::string textCsv = readBytes(out + "/t.csv");
    // The column names after time_ms are the channel names of the sample text recording. The
    // binary recording has no names, and its columns are headed channel_1, channel_2 and so on.
    EXPECT_EQ(textCsv.substr(0, textCsv.find('\n')), "time_ms,Fp1,Fp2,F3");
    // The file written by convert must equal, byte for byte, what the command for a single
    // recording prints. A change to number formatting in only one of the two ways of writing fails
    // here.
    EXPECT_EQ(readBytes(out + "/a.csv"), recread({"read", a, "--csv", "--quiet"}).out);
    EXPECT_EQ(textCsv, recread({"text", t, "--csv"}).out);
}

TEST_F(RecreadCommandsTest, CompressedMatFilesAreSmallerAndHoldTheSameData) {
    // 20000 rows of 8 channels and time are 20000 x 9 x 8 = 1,440,000 bytes of doubles, enough for
    // the fixed parts of a MAT-file not to matter in the comparison of sizes.
    std::string a = binary("a.bin", 8, 20000);
    std::string plain = dir.file("plain.mat");
    std::string packed = dir.file("packed.mat");
    ASSERT_EQ(recread({"read", a, "-o", plain, "--quiet"}).exitStatus, 0);
    ASSERT_EQ(recread({"read", a, "-o", packed, "--quiet", "--compress"}).exitStatus, 0);
    // The packed file must be less than half the size of the plain one, not merely smaller.
    EXPECT_LT(std::filesystem::file_size(packed) * 2, std::filesystem::file_size(plain));
    std::string same;
    ASSERT_EQ(runCommand("/usr/bin/python3 -c \"import scipy.io, numpy; print(numpy.array_equal(scipy.io.loadmat('" + plain +
                             "')['data'], scipy.io.loadmat('" + packed + "')['data']))\"",
                         &same),
              0);
    EXPECT_EQ(same, "True\n");
}

TEST_F(RecreadCommandsTest, OutputsThatNameAnInputAreRefusedBeforeAnythingIsWritten) {
    std::string a = binary("a.bin");
    std::string t = text("t.hdr");
    // A hard link gives the recording a second name with no path in common. Comparing paths cannot
    // tell that a-link.mat is a.bin, so recread has to compare the files themselves.
    ASSERT_EQ(link(a.c_str(), dir.file("a-link.mat").c_str()), 0);
    ASSERT_EQ(mkfifo(dir.file("fifo.mat").c_str(), 0644), 0);
    // Both inputs are kept in memory to show at the end that no refused run changed a byte of
    // them.
    std::string recording = readBytes(a);
    std::string data = readBytes(dir.file("t.dat"));
    struct Case {
        std::vector<std::string> arguments;
        std::string message;
    };
    // The third case names the data file as the output, although the command line names only the
    // header: the data file counts as an input too. The last two are a pipe and a folder.
    const Case cases[] = {
        {{"read", a, "-o", a}, "recread: will not write " + a + ": it is the input file " + a + "\n"},
        {{"read", a, "--skip", "3", "-o", dir.file("a-link.mat")},
         "recread: will not write " + dir.file("a-link.mat") + ": it is the input file " + a + "\n"},
        {{"text", t, "-o", dir.file("t.dat")},
         "recread: will not write " + dir.file("t.dat") + ": it is the input file " + dir.file("t.dat") + "\n"},
        // Something other than a file is never replaced.
        {{"read", a, "-o", dir.file("fifo.mat")}, "recread: will not write " + dir.file("fifo.mat") + ": it is not a regular file\n"},
        {{"text", t, "-o", dir.path()}, "recread: will not write " + dir.path() + ": it is not a regular file\n"},
    };
    for (const Case& c : cases) {
        CliRun run = recread(c.arguments);
        // The failure message uses the fourth word, so each case needs at least four arguments.
        EXPECT_EQ(run.exitStatus, 1) << c.arguments[3];
        // The whole of standard error is compared, without -q. Since not even the reader's "rate =
        // " line is there, the output was refused before the reading began.
        EXPECT_EQ(run.err, c.message);
        EXPECT_EQ(run.out, "");
    }
    // A recording named like its own output.
    ASSERT_EQ(std::rename(dir.file("a-link.mat").c_str(), dir.file("b.mat").c_str()), 0);
    // b.mat is still the hard link to a.bin. Without -o the output goes beside the recording, and
    // as the recording already ends in .mat the two names are the same. --force keeps the
    // up-to-date check from skipping the recording first. Unlike read and text, convert reports
    // this on standard output.
    CliRun convert = recread({"convert", dir.file("b.mat"), "--force"});
    EXPECT_EQ(convert.exitStatus, 1);
    EXPECT_TRUE(contains(convert.out, "failed " + dir.file("b.mat") + ": will not write " + dir.file("b.mat") +
                                          ": it is the input file " + dir.file("b.mat") + "\n"))
        << convert.out;
    // a.bin and b.mat are one file on disk, so this also covers the run on b.mat.
    EXPECT_EQ(readBytes(a), recording);
    EXPECT_EQ(readBytes(dir.file("t.dat")), data);
}

TEST_F(RecreadCommandsTest, InfoJsonReadsBackAsTheRecordingsLayout) {
    // Channel 2's block runs past the end of the file: 100 samples declared, 60 present.
    SampleLayout layout;
    layout.rateDivisor = 3;  // 25600 Hz
    addChannel(layout, 1, 1, 1, std::vector<std::int64_t>(100, 7));
    addChannel(layout, 2, 2, 1, std::vector<std::int64_t>(100, -2));
    std::vector<unsigned char> bytes = encodeRecording(layout);
    // Channel 2 has 4 bytes a sample, so removing 160 bytes takes its last 40 samples and leaves
    // 60. Channel 1's 200 bytes come first and stay whole.
    bytes.resize(bytes.size() - 160);
    writeBytes(dir.file("cut.bin"), bytes);

    CliRun run = recread({"info", dir.file("cut.bin"), "--json", "--quiet"});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(run.err, "");
    writeBytes(dir.file("info.json"), run.out);
    std::string summary;
    // Python's own parser reads the file, so malformed JSON fails here, and the fields are printed
    // in a fixed order to be compared as one line.
    ASSERT_EQ(runCommand("/usr/bin/python3 -c \"import json; d = json.load(open('" + dir.file("info.json") +
                             "')); print(d['kind'], d['library_version'], d['base_rate_hz'], d['channel_count'], d['rows'], "
                             "[(c['index'], c['width_bytes'], c['scan_divider'], c['rate_hz'], c['samples'], "
                             "c['declared_samples'], c['truncated'], c['duration_s'], c['data_offset']) for c in d['channels']])\"",
                         &summary),
              0);
    // The version is that of the reading core recread has loaded.
    const std::string version = RECREAD_VERSION;
    // Channel 2 is scanned every second time: 25600 / 2 = 12800 Hz. Its duration counts the
    // samples present and not those declared, 60 / 12800 = 0.0046875 s. data_offset is counted
    // from the start of the data, so channel 2 begins after 100 x 2 = 200 bytes.
    EXPECT_EQ(summary, "binary " + version + " 25600 2 100 [(1, 2, 1, 25600, 100, 100, False, 0.00390625, 0), "
                       "(2, 4, 2, 12800, 60, 100, True, 0.0046875, 200)]\n");

    std::string t = text("t.hdr");
    CliRun textInfo = recread({"info", t, "--json"});
    ASSERT_EQ(textInfo.exitStatus, 0) << textInfo.err;
    writeBytes(dir.file("text.json"), textInfo.out);
    ASSERT_EQ(runCommand("/usr/bin/python3 -c \"import json; d = json.load(open('" + dir.file("text.json") +
                             "')); print(d['kind'], d['library_version'], d['data_file'].endswith('/t.dat'), "
                             "d['channel_count'], d['data_points'], "
                             "d['sampling_interval_us'], d['duration_s'], [c['name'] for c in d['channels']])\"",
                         &summary),
              0);
    // runCommand appends to the string it is given, and summary is used again, so the first line
    // is expected in front of the new one. The duration is 50 points x 2000 us = 0.1 s.
    EXPECT_EQ(summary, "binary " + version + " 25600 2 100 [(1, 2, 1, 25600, 100, 100, False, 0.00390625, 0), "
                       "(2, 4, 2, 12800, 60, 100, True, 0.0046875, 200)]\n"
                       "text " + version + " True 3 50 2000 0.1 ['Fp1', 'Fp2', 'F3']\n");

    // A name with a quote, a backslash, a control character and a byte that is not UTF-8 (code page 1252's é).
    const std::string odd = dir.file("a\"b\\c\x01\xe9.bin");
    // The content is the shortened recording from above, so its 100 rows show that the right file
    // was read under this name.
    writeBytes(odd, bytes);
    CliRun oddInfo = recread({"info", odd, "--json", "--quiet"});
    ASSERT_EQ(oddInfo.exitStatus, 0) << oddInfo.err;
    writeBytes(dir.file("odd.json"), oddInfo.out);
    // ascii() turns the control character and the non-ASCII byte into escapes, so the comparison
    // does not depend on the encoding python prints in.
    ASSERT_EQ(runCommand("/usr/bin/python3 -c \"import json; d = json.load(open('" + dir.file("odd.json") +
                             "')); print(ascii(d['file'].split('/')[-1]), d['rows'])\"",
                         &summary),
              0);
    // Earlier results are still in summary, so only its end is compared.
    EXPECT_TRUE(summary.ends_with("'a\"b\\\\c\\x01\\xe9.bin' 100\n")) << summary;
}

TEST_F(RecreadCommandsTest, InfoPrintsATableOfChannels) {
    CliRun run = recread({"info", binary("a.bin"), "-q"});
    ASSERT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(contains(run.out, "base rate: 1024 Hz\nchannels: 5\nrows: 2000\n\nchannel  width  divider")) << run.out;
    // Channel 3 is scanned every second time, at 1024 / 2 = 512 Hz, and has 1000 samples for the
    // 2000 rows. 1000 / 512 = 1.953125 s is shown with six significant digits.
    EXPECT_TRUE(contains(run.out, "\n      3      1        2          512       1000                 1.95312        12000\n"))
        << run.out;
    CliRun textRun = recread({"info", text("t.hdr")});
    EXPECT_TRUE(contains(textRun.out, "channels: 3\ndata points: 50\nsampling interval: 2000 us\nduration: 0.1 s\n"))
        << textRun.out;
    EXPECT_TRUE(contains(textRun.out, "      2      2  Fp2\n")) << textRun.out;
}

// Each case runs check on one file and compares the whole output, so an additional finding fails
// the test as surely as a missing one. The exit status is 1 when something is found and 0 when
// nothing is.
TEST_F(RecreadCommandsTest, CheckReportsEachFindingWithItsPosition) {
    struct Case {
        std::string name;
        std::vector<std::string> arguments;  // after the file
        int status;
        std::vector<std::string> findings;   // each a whole line of the output
    };
    // Binary: a truncated block, and two channels sharing bytes.
    SampleLayout cut;
    addChannel(cut, 1, 1, 1, std::vector<std::int64_t>(100, 7));
    addChannel(cut, 1, 1, 1, std::vector<std::int64_t>(100, 8));
    std::vector<unsigned char> cutBytes = encodeRecording(cut);
    // The two blocks are 200 bytes each, and the data starts at byte 118. Channel 2 therefore
    // starts at 318, and with 80 bytes cut off the file ends at 438. That leaves 120 bytes, or 60
    // samples.
    cutBytes.resize(cutBytes.size() - 80);
    writeBytes(dir.file("cut.bin"), cutBytes);
    SampleLayout shared;
    addChannel(shared, 1, 1, 1, std::vector<std::int64_t>(100, 7));
    // addChannel returns a reference to the channel in the layout, so a field can be changed
    // before encoding. Offset 150 lies inside channel 1's 200 bytes: channel 1 covers bytes 118 to
    // 317 of the file and channel 2 starts at 118 + 150 = 268, so they share 268 to 317.
    addChannel(shared, 1, 1, 1, std::vector<std::int64_t>(100, 8)).dataOffset = 150;
    writeBytes(dir.file("shared.bin"), encodeRecording(shared));
    // Two channels of three points each. A correct data line is a name and three values, each
    // followed by a blank. The fixtures below each depart from this in one way, except clean.
    const std::string header = "NumberOfChannels=2\nDataPoints=3\nSamplingInterval=1000\n";
    std::string more = textFixture("more", header, "A 1 2 3 4 \nB 4 5 6 \n");
    std::string fewer = textFixture("fewer", header, "A 1 2 \nB 4 5 6 \n");
    std::string dropped = textFixture("dropped", header, "A 1 2 3 \nB 4 5 6\n");
    std::string tabs = textFixture("tabs", header, "A 1\t9 2 3 \nB 4 5 6 \n");
    std::string words = textFixture("words", header, "A 1 x2 3 \nB 4 5 6 \n");
    std::string lines = textFixture("lines", header, "A 1 2 3 \n");
    // "4,5" is a single value with a decimal comma, so line B still has three values and nothing
    // is found.
    std::string clean = textFixture("clean", header, "A 1 2 3 \nB 4,5 5 6 \n");
    // The same fault has different effects with and without --channels. Without a list, a missing
    // value moves the later ones; with a list, the columns are filled by name and only the rest of
    // that column stays 0. The lower-case "b" selects line B, so names match regardless of case.
    const Case cases[] = {
        {dir.file("cut.bin"), {}, 1,
         {dir.file("cut.bin") + ": byte 318: channel 2: block truncated: 100 samples declared, 60 in the file "
                                "(200 bytes declared, the file ends at byte 438)"}},
        {dir.file("shared.bin"), {}, 1,
         {dir.file("shared.bin") + ": byte 268: channels 1 and 2: blocks overlap in bytes 268 to 317"}},
        {more, {}, 1, {dir.file("more.dat") + ":1: channel A: 4 values, DataPoints is 3 (later values shift)"}},
        {fewer, {}, 1, {dir.file("fewer.dat") + ":1: channel A: 2 values, DataPoints is 3 (later values shift)"}},
        {fewer, {"--channels", "A"}, 1,
         {dir.file("fewer.dat") + ":1: channel A: 2 values, DataPoints is 3 (the rest of the column stays 0)"}},
        {dropped, {}, 1,
         {dir.file("dropped.dat") + ":2: channel B: 2 values, DataPoints is 3 (later values shift)",
          dir.file("dropped.dat") + ":2:7: channel B, value 3: \"6\" is dropped: no blank before the line feed"}},
        {tabs, {}, 1,
         {dir.file("tabs.dat") + ":1:3: channel A, value 1: \"1\\t9\" holds tab-separated values: only its first number counts"}},
        {words, {}, 1,
         {dir.file("words.dat") + ":1:5: channel A, value 2: \"x2\" is not a number: it reads as its numeric start, or 0"}},
        {words, {"--channels", "b"}, 0, {}},  // line A is not read
        {clean, {"--channels", "B:Cz"}, 1, {clean + ": --channels: no line is named \"Cz\" (its column stays 0)"}},
        {lines, {}, 1, {dir.file("lines.dat") + ": 1 channel lines, NumberOfChannels is 2"}},
        {clean, {}, 0, {clean + ": no findings"}},
        {binary("a.bin"), {}, 0, {dir.file("a.bin") + ": no findings"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments{"check", c.name};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        CliRun run = recread(arguments);
        EXPECT_EQ(run.exitStatus, c.status) << c.name << "\n" << run.out;
        std::string expected;
        for (const std::string& line : c.findings) expected += line + "\n";
        // An empty list of findings stands for the line "no findings" after the path as it was
        // given.
        if (expected.empty()) expected = c.name + ": no findings\n";
        EXPECT_EQ(run.out, expected) << c.name;
    }
}

TEST_F(RecreadCommandsTest, CheckListsTwentyFindingsOfAKindAndCountsTheRest) {
    // 23 tokens that are not numbers, and 8 channels on the same bytes (28 overlapping pairs).
    std::string data = "A";
    for (int i = 0; i < 23; ++i) data += " x";
    std::string words = textFixture("many", "NumberOfChannels=1\nDataPoints=23\nSamplingInterval=1000\n", data + " \n");
    SampleLayout shared;
    for (int i = 0; i < 8; ++i) addChannel(shared, 1, 1, 1, std::vector<std::int64_t>(10, i)).dataOffset = 0;
    writeBytes(dir.file("shared.bin"), encodeRecording(shared));
    struct Case {
        std::string file, finding, rest;
    };
    const Case cases[] = {
        {words, "is not a number", dir.file("many.dat") + ": 3 more tokens that are not numbers\n"},
        {dir.file("shared.bin"), "blocks overlap", dir.file("shared.bin") + ": 8 more overlapping pairs of channels\n"},
    };
    for (const Case& c : cases) {
        CliRun run = recread({"check", c.file});
        EXPECT_EQ(run.exitStatus, 1) << run.out;
        int listed = 0;
        for (std::size_t at = run.out.find(c.finding); at != std::string::npos; at = run.out.find(c.finding, at + 1)) {
            ++listed;
        }
        EXPECT_EQ(listed, 20) << run.out;
        EXPECT_TRUE(run.out.ends_with(c.rest)) << run.out;
    }
}

TEST_F(RecreadCommandsTest, CsvOfATextRecordingIsHeadedWithItsChannelNames) {
    std::string t = textFixture("names", "NumberOfChannels=2\nDataPoints=2\nSamplingInterval=1000\n",
                                "Fp1 1 2 \nM\xf6we 3 4 \na,b 5 6 \n");
    // Control characters (an escape sequence, NUL, DEL, a C1 control in UTF-8) appear as \xHH; code page
    // 1252's letters of 0x80 to 0x9F as those letters; a quotation mark is doubled in a quoted field.
    const char odd[] = "E\x1b[31mG\x00Z\x7f\xc2\x85 1 2 \n\x8a\x80q\"t 3 4 \n";
    std::string o = textFixture("odd", "NumberOfChannels=2\nDataPoints=2\nSamplingInterval=1000\n",
                                std::string(odd, sizeof odd - 1));
    struct Case {
        std::vector<std::string> arguments;
        std::string header;
    };
    const Case cases[] = {
        {{"text", t, "--csv"}, "time_ms,Fp1,M\xc3\xb6we"},  // names as UTF-8, as many as there are columns
        {{"text", t, "--csv", "--channels", "a,b:Fp1"}, "time_ms,\"a,b\",Fp1"},
        {{"text", t, "--csv", "--channels", "::fp1::Cz"}, "time_ms,fp1,Cz"},
        {{"text", o, "--csv"}, "time_ms,E\\x1B[31mG\\x00Z\\x7F\\xC2\\x85,\"\xc5\xa0\xe2\x82\xacq\"\"t\""},
    };
    for (const Case& c : cases) {
        CliRun run = recread(c.arguments);
        ASSERT_EQ(run.exitStatus, 0) << run.err;
        EXPECT_EQ(run.out.substr(0, run.out.find('\n')), c.header);
    }
    // The reader reads a comma in the data file as a full stop, names included:
    // the line "a,b" is named "a.b", so the column of the listed "a,b" stays 0.
    EXPECT_EQ(recread({"text", t, "--csv", "--channels", "a,b:Fp1"}).out, "time_ms,\"a,b\",Fp1\n0,0,1\n1,0,2\n");
    EXPECT_EQ(recread({"text", t, "--csv", "--channels", "a.b"}).out, "time_ms,a.b\n0,5\n1,6\n");
}

TEST_F(RecreadCommandsTest, ChannelNamesWithControlCharactersAreShownEscapedInThePreviewInfoAndCheck) {
    // A name holding an escape sequence and a NUL: every table and finding shows it as \xHH,
    // one line of visible text, and a name as long as a data file of NUL bytes is cut.
    const char odd[] = "E\x1b[31mG\x00Z 1 \nC 3 4 \n";
    std::string o = textFixture("shown", "NumberOfChannels=2\nDataPoints=2\nSamplingInterval=1000\n",
                                std::string(odd, sizeof odd - 1));
    const std::string shown = "E\\x1B[31mG\\x00Z";
    struct Case {
        std::vector<std::string> arguments;
        std::string line;  // a line of standard output that shows the name
    };
    const Case cases[] = {
        {{"text", o, "-q"}, "       time_ms" + shown + "             C"},
        {{"info", o}, "      1      1  " + shown},
        {{"check", o}, "shown.dat:1: channel " + shown + ": 1 value, DataPoints is 2 (later values shift)"},
    };
    for (const Case& c : cases) {
        CliRun run = recread(c.arguments);
        EXPECT_NE(run.out.find(c.line + "\n"), std::string::npos) << run.out;
        EXPECT_EQ(run.out.find('\x1b'), std::string::npos) << run.out;
        EXPECT_EQ(run.out.find('\0'), std::string::npos) << run.out;
    }
    std::string nul = textFixture("nul", "NumberOfChannels=1\nDataPoints=1\nSamplingInterval=1000\n",
                                  std::string(100000, '\0'));
    std::string cut;
    for (int i = 0; i < 40; ++i) cut += "\\x00";
    for (const char* command : {"info", "check"}) {
        CliRun run = recread({command, nul});
        EXPECT_NE(run.out.find(cut + "..."), std::string::npos) << command;
        EXPECT_LT(run.out.size(), 1000u) << command;
    }
}

TEST_F(RecreadCommandsTest, PathsAreShownAsTheFileSystemHasThemInTheTerminalsEncoding) {
    // A header naming a data file that is missing, in the messages of text and convert.
    struct Case {
        std::string dataFile;  // the DataFile value: the bytes of the name
        std::string utf8;      // shown on a UTF-8 terminal
        std::string ascii;     // shown in the C locale
    };
    // In the C locale a valid UTF-8 character becomes one question mark, even though it is two
    // bytes. Bytes that are not valid UTF-8 and control characters are escaped byte by byte, the
    // same in both locales.
    const Case cases[] = {
        {"l\xc3\xb6st.dat", "l\xc3\xb6st.dat", "l?st.dat"},     // UTF-8, the file system's encoding
        {"l\xf6st.dat", "l\\xF6st.dat", "l\\xF6st.dat"},         // a byte that is not UTF-8: shown as it is
        {"red\x1b[31m.dat", "red\\x1B[31m.dat", "red\\x1B[31m.dat"},  // a control character: escaped
        {"tab\tc\xc2\x85.dat", "tab\\x09c\\xC2\\x85.dat", "tab\\x09c\\xC2\\x85.dat"},  // also C1 controls
    };
    for (const Case& c : cases) {
        writeBytes(dir.file("lost.hdr"), "DataFile=" + c.dataFile + "\nNumberOfChannels=2\nDataPoints=2\nSamplingInterval=1000\n");
        const std::string t = dir.file("lost.hdr");
        const std::string reason = ": No such file or directory";
        CliRun utf8 = recread({"text", t}, "C.UTF-8");
        EXPECT_EQ(utf8.exitStatus, 1);
        EXPECT_EQ(utf8.err, "recread: cannot open " + dir.file(c.utf8) + reason + "\n");
        // The file and the call are the same and only the locale differs, so a difference in the
        // text comes from the display alone.
        EXPECT_EQ(recread({"text", t}, "C").err, "recread: cannot open " + dir.file(c.ascii) + reason + "\n");
        CliRun convert = recread({"convert", t}, "C.UTF-8");
        EXPECT_TRUE(contains(convert.out, "failed " + t + ": cannot open " + dir.file(c.utf8) + reason + "\n")) << convert.out;
    }
    // A recording whose own name holds a line feed stays on its line.
    std::filesystem::create_directory(dir.file("in"));
    // Printed raw, the line feed would break the report into two lines, and a script reading it
    // line by line would see a path that does not exist. It is expected as \x0A in the recording's
    // path and in the output's.
    ASSERT_TRUE(writeSampleRecording(dir.file("in/new\nline.bin"), 2, 10, 75, 7));
    CliRun convert = recread({"convert", dir.file("in"), "-o", dir.file("out")});
    EXPECT_TRUE(contains(convert.out, "converted " + dir.file("in/new\\x0Aline.bin") + " -> " + dir.file("out") +
                                          "/new\\x0Aline.mat (10 rows x 3 columns)\n"))
        << convert.out;
    CliRun header = recread({"info", dir.file("none.hdr")});
    EXPECT_EQ(header.exitStatus, 1);
    EXPECT_EQ(header.err, "recread: cannot open " + dir.file("none.hdr") + ": No such file or directory\n");
    // The library itself still raises its German message with the byte F6.
    writeBytes(dir.file("lost.hdr"), "DataFile=l\xf6st.dat\nNumberOfChannels=2\nDataPoints=2\nSamplingInterval=1000\n");
    // Here the library is called directly in this process. recread builds its own message from the
    // path and the reason, while hosts that call readFile must still get the old text unchanged.
    LoadedLibrary txtrec("libtxtrec.so");
    auto* readFile = txtrec.function<TxtrecReadFile>("readFile");
    const std::string t = dir.file("lost.hdr");
    HostCallResult call = runHostCall([&] { return readFile(t.c_str(), nullptr, nullptr); });
    // The literal is split after \xf6 because a hexadecimal escape takes in as many hex digits as
    // follow, and the "f" of the next letters is one.
    EXPECT_EQ(call.outcome.message, "DatFile konnte nicht ge\xf6""ffnet werden!\n");
}

TEST_F(RecreadCommandsTest, AChannelNameTypedInUtf8SelectsItsLineInDataFilesOfEitherEncoding) {
    // "Tür" typed (UTF-8) finds the line with those bytes, or else the one with its code page 1252 form.
    const std::string door = "T\xc3\xbcr";
    // The data file holds the name once in UTF-8 and once in code page 1252, while the name typed
    // below is UTF-8 both times.
    for (const std::string& inFile : {door, std::string("T\xfcr")}) {
        std::string t = textFixture("door", "NumberOfChannels=2\nDataPoints=2\nSamplingInterval=1000\n",
                                    "B 1 2 \n" + inFile + " 3 4 \n");
        for (const std::string locale : {"C.UTF-8", "C"}) {  // in the C locale the bytes are taken as typed
            // The list puts the second line of the file first, so the columns are 3, 4 and then 1,
            // 2: their order is that of the list and not of the file.
            CliRun run = recread({"text", t, "--csv", "--channels", door + ":B"}, locale);
            EXPECT_EQ(run.exitStatus, 0) << run.err;
            EXPECT_EQ(run.out, "time_ms," + door + ",B\n0,3,1\n1,4,2\n") << inFile << " " << locale;
            EXPECT_EQ(run.err, "");
        }
        // Without a list the name reads the same in both.
        EXPECT_EQ(recread({"text", t, "--csv"}).out, "time_ms,B," + door + "\n0,1,3\n1,2,4\n");
        // A name no line has: the column of zeros is told, with the name as typed.
        CliRun unknown = recread({"text", t, "--csv", "-q", "--channels", "T\xc3\xb6r:" + door});
        EXPECT_EQ(unknown.out, "time_ms,T\xc3\xb6r," + door + "\n0,0,3\n1,0,4\n");
        // The warning comes even with -q, which silences the reader's lines but not a column of
        // zeros that could be taken for data.
        EXPECT_EQ(unknown.err, "recread: warning: " + t + ": no line of the data file " + dir.file("door.dat") +
                                   " has the channel \"T\xc3\xb6r\"; its column is zeros\n");
    }
}

TEST_F(RecreadCommandsTest, FailuresAreToldByKindNamingTheFileAndTheReason) {
    const std::string header = "NumberOfChannels=1\nDataPoints=2\nSamplingInterval=1000\n";
    std::string lost = textFixture("lost", header, "A 1 2 \n");
    // The header stays behind and names a data file that is gone.
    std::remove(dir.file("lost.dat").c_str());
    std::string folderData = textFixture("folder", header, "");
    std::remove(dir.file("folder.dat").c_str());
    // A folder in place of the data file can be found but not read as a file, so the reason has to
    // be "Is a directory" and not "No such file or directory".
    std::filesystem::create_directory(dir.file("folder.dat"));
    std::filesystem::create_directory(dir.file("dir.hdr"));
    std::filesystem::create_directory(dir.file("dir.bin"));
    // The header also names lost.dat, which no longer exists. As the expected message is about
    // DataPoints, the header has to be checked before the data file is opened.
    writeBytes(dir.file("nopoints.hdr"), "DataFile=lost.dat\nNumberOfChannels=1\nSamplingInterval=1000\n");
    writeBytes(dir.file("short.bin"), std::string(20, '\x01'));
    SampleLayout table;  // three descriptors announced, one there
    // declaredChannels overrides the number of channels in the header, so that it no longer agrees
    // with the one that was added.
    table.declaredChannels = 3;
    addChannel(table, 1, 1, 1, std::vector<std::int64_t>(4, 7));
    writeBytes(dir.file("table.bin"), encodeRecording(table));
    const std::string noFile = ": No such file or directory";
    struct Case {
        std::vector<std::string> arguments;
        std::string out;  // standard output, for check
        std::string err;
    };
    // check writes its failures to standard output as findings, without the "recread: " in front,
    // while the other commands write them to standard error. Reading table.bin without -q also
    // shows "rate = 1024", since the reader reports the rate before it comes to the channel table.
    const Case cases[] = {
        {{"text", dir.file("absent.hdr")}, "", "recread: cannot open " + dir.file("absent.hdr") + noFile + "\n"},
        {{"info", dir.file("dir.hdr")}, "", "recread: cannot open " + dir.file("dir.hdr") + ": Is a directory\n"},
        {{"check", dir.file("dir.hdr")}, "cannot open " + dir.file("dir.hdr") + ": Is a directory\n", ""},
        {{"text", lost, "--csv"}, "", "recread: cannot open " + dir.file("lost.dat") + noFile + "\n"},
        {{"check", lost}, "cannot open " + dir.file("lost.dat") + noFile + "\n", ""},
        {{"text", folderData}, "", "recread: cannot open " + dir.file("folder.dat") + ": Is a directory\n"},
        {{"text", dir.file("nopoints.hdr")}, "", "recread: " + dir.file("nopoints.hdr") + ": the header has no valid DataPoints\n"},
        {{"check", dir.file("nopoints.hdr")}, dir.file("nopoints.hdr") + ": the header has no valid DataPoints\n", ""},
        {{"read", dir.file("dir.bin")}, "", "recread: cannot open " + dir.file("dir.bin") + ": Is a directory\n"},
        {{"info", dir.file("absent.bin")}, "", "recread: cannot open " + dir.file("absent.bin") + noFile + "\n"},
        {{"read", dir.file("short.bin"), "-q"}, "", "recread: Recording header is truncated: expected 36 bytes.\n"},
        {{"read", dir.file("table.bin")}, "", "rate = 1024\nrecread: Channel table is truncated: expected 3 descriptors.\n"},
        {{"info", dir.file("table.bin")}, "", "recread: Channel table is truncated: expected 3 descriptors.\n"},
        {{"check", dir.file("table.bin")}, dir.file("table.bin") + ": Channel table is truncated: expected 3 descriptors.\n", ""},
    };
    for (const Case& c : cases) {
        CliRun run = recread(c.arguments);
        const std::string command = c.arguments[0] + " " + c.arguments[1];
        EXPECT_EQ(run.exitStatus, 1) << command;
        EXPECT_EQ(run.out, c.out) << command;
        EXPECT_EQ(run.err, c.err) << command;
    }
}

TEST_F(RecreadCommandsTest, AFileOfTheOtherKindIsToldAsWhatItIsWithWhatReadsIt) {
    const std::string bin = binary("rec.bin", 32, 100);
    const std::string hdr = text("rec.hdr", 32, 20);
    const std::string dat = dir.file("rec.dat");
    // A header shorter than a binary header, and one found by its first line alone.
    const std::string tiny = textFixture("tiny", "NumberOfChannels=1\n", "A 1\n");
    writeBytes(dir.file("keys.txt"), "DataFile=rec.dat\nNumberOfChannels=32\nDataPoints=20\nSamplingInterval=2000\n");
    const std::string header = dir.file("rec.hdr") + " is a text recording's header: use `recread text`";
    const std::string data = dat + " is the data file of a text recording: open its header";
    struct Case {
        std::vector<std::string> arguments;
        std::string out;  // standard output: check's findings, convert's summary line
        std::string err;
    };
    const Case cases[] = {
        {{"read", hdr}, "", "recread: " + header + "\n"},
        {{"read", hdr, "--stream", "-o", dir.file("s.mat")}, "", "recread: " + header + "\n"},
        {{"read", tiny, "-q"}, "", "recread: " + tiny + " is a text recording's header: use `recread text`\n"},
        {{"read", dir.file("keys.txt")}, "",
         "recread: " + dir.file("keys.txt") + " is a text recording's header: use `recread text`\n"},
        {{"read", dat}, "", "recread: " + data + "\n"},
        {{"text", bin}, "", "recread: " + bin + " is a binary recording: use `recread read`\n"},
        {{"text", dat, "--csv"}, "", "recread: " + data + "\n"},
        {{"info", dat}, "", "recread: " + data + "\n"},
        {{"check", dat}, data + "\n", ""},
        {{"convert", dat, "-o", dir.file("out")}, "failed " + dat + ": " + data + "\n", ""},
    };
    for (const Case& c : cases) {
        CliRun run = recread(c.arguments);
        const std::string command = c.arguments[0] + " " + c.arguments[1];
        EXPECT_EQ(run.exitStatus, 1) << command;
        if (c.arguments[0] == "convert") {
            EXPECT_TRUE(contains(run.out, c.out)) << command << ": " << run.out;
        } else {
            EXPECT_EQ(run.out, c.out) << command;
            EXPECT_EQ(run.err, c.err) << command;
        }
    }
    EXPECT_FALSE(std::filesystem::exists(dir.file("s.mat")));
}

// The expected text is not written out: each case makes the library call in this process, and its
// console output and error are what recread must print for the same request. A changed reader
// message therefore needs no change here, but recread must pass it on unaltered.
TEST_F(RecreadCommandsTest, TheReaderLinesAreThoseOfTheExportsForTheSameCall) {
    SampleLayout cut;  // channel 2 holds 60 of its 100 samples
    addChannel(cut, 1, 1, 1, std::vector<std::int64_t>(100, 7));
    addChannel(cut, 2, 2, 1, std::vector<std::int64_t>(100, -2));
    std::vector<unsigned char> cutBytes = encodeRecording(cut);
    // 160 bytes are 40 samples of 4 bytes each, all from the end of channel 2.
    cutBytes.resize(cutBytes.size() - 160);
    writeBytes(dir.file("cut.bin"), cutBytes);
    SampleLayout width;  // channel 2 has width code 3
    addChannel(width, 1, 1, 1, std::vector<std::int64_t>(10, 1));
    addChannel(width, 1, 1, 1, std::vector<std::int64_t>(10, 2)).widthCode = 3;
    writeBytes(dir.file("width.bin"), encodeRecording(width));
    SampleLayout divider;  // channel 1 has a scan divider of 0
    divider.rateDivisor = 7;
    addChannel(divider, 0, 0, 1, std::vector<std::int64_t>(10, 1));
    writeBytes(dir.file("divider.bin"), encodeRecording(divider));
    SampleLayout table;
    table.declaredChannels = 2;
    table.rateDivisor = 12;
    addChannel(table, 1, 1, 1, {});
    writeBytes(dir.file("table.bin"), encodeRecording(table));
    writeBytes(dir.file("short.bin"), "tiny");
    const std::string a = binary("a.bin", 4, 300);

    LoadedLibrary binrec("libbinrec.so");
    auto* readFile = binrec.function<BinrecReadFile>("readFile");
    auto* readFileEx = binrec.function<BinrecReadFileEx>("readFileEx");
    auto* getFileInfo = binrec.function<BinrecGetFileInfo>("getFileInfo");
    struct Case {
        std::vector<std::string> arguments;
        std::function<mxArray*()> call;  // the export's call for the same
    };
    const std::string cutPath = dir.file("cut.bin");
    std::vector<Case> cases;
    for (const std::string& path : {cutPath, dir.file("width.bin"), dir.file("divider.bin"), dir.file("table.bin"),
                                    dir.file("short.bin"), a}) {
        // The calls run after this loop has ended, and path refers to a list that is gone by then.
        // [=] copies the string into the function object, so c_str() stays valid when the call is
        // made.
        cases.push_back({{"read", path}, [=] { return readFile(path.c_str(), nullptr); }});
        cases.push_back({{"info", path}, [=] { return getFileInfo(path.c_str()); }});
    }
    // Of 300 rows, 290 are skipped and 10 remain, fewer than the 20 asked for. The next case skips
    // past the end. In the library calls a count of 0 stands for a command line without --count.
    cases.push_back({{"read", a, "--skip", "290", "--count", "20"}, [=] { return readFileEx(a.c_str(), 290, 20); }});
    cases.push_back({{"read", a, "--skip", "400"}, [=] { return readFileEx(a.c_str(), 400, 0); }});
    cases.push_back({{"read", cutPath, "--count", "3"}, [=] { return readFileEx(cutPath.c_str(), 0, 3); }});
    cases.push_back({{"read", a, "--skip", "-1"}, [=] { return readFileEx(a.c_str(), -1, 0); }});
    for (const Case& c : cases) {
        HostCallResult call = runHostCall(c.call);
        // The matrix belongs to the caller and is not looked at, since only the messages matter
        // here. A failed call leaves none.
        if (call.matrix != nullptr) mxDestroyArray(call.matrix);
        std::vector<std::string> arguments = c.arguments;
        arguments.push_back("--csv");
        // info has no CSV form, so the last word just added is replaced by --json.
        if (arguments[0] == "info") arguments.back() = "--json";
        CliRun run = recread(arguments);
        const std::string command = c.arguments[0] + " " + c.arguments[1] + (c.arguments.size() > 2 ? " ..." : "");
        EXPECT_EQ(run.exitStatus, call.outcome.failed ? 1 : 0) << command;
        // The reader's lines, then recread's own warning of what the result does not tell.
        const bool truncated = c.arguments[0] == "read" && c.arguments[1] == cutPath;
        // The library does not tell that data is missing, so recread adds the warning itself, and
        // also for --count 3, where the rows asked for lie within the samples present. info gets
        // none.
        const std::string warning =
            truncated ? "recread: warning: " + cutPath + ": 1 of 2 channels is truncated: channel 2 declares 100 "
                                                         "samples and holds 60\n"
                      : "";
        // When the call fails, the error takes the place of the warning, after whatever the reader
        // had already printed.
        EXPECT_EQ(run.err, call.console + (call.outcome.failed ? "recread: " + call.outcome.message : warning))
            << command;
    }
}

TEST_F(RecreadCommandsTest, QuietHidesTheReaderLinesAndNothingIsDrawnOffATerminal) {
    std::string a = binary("a.bin");
    CliRun loud = recread({"read", a, "-o", dir.file("a.mat")});
    // rfind with position 0 tests for a beginning, so further lines may follow. A carriage return
    // would be the sign of a progress bar, which is not drawn into a file.
    EXPECT_EQ(loud.err.rfind("rate = 1024\nsize: 2000\n", 0), 0u) << loud.err;
    EXPECT_FALSE(contains(loud.err, "\r"));
    CliRun quiet = recread({"read", a, "-o", dir.file("a.mat"), "--quiet"});
    EXPECT_EQ(quiet.exitStatus, 0);
    EXPECT_EQ(quiet.err, "");
    // --quiet leaves standard output as it is: the line naming the saved file is still printed.
    EXPECT_EQ(quiet.out, "saved 2000 rows x 6 columns as \"data\" in " + dir.file("a.mat") + "\n");
}

TEST_F(RecreadCommandsTest, OnATerminalConvertDrawsAProgressBarAndPrintsOnlyFailures) {
    if (runCommand("command -v script >/dev/null", nullptr) != 0) GTEST_SKIP() << "script(1) is not installed";
    std::string a = binary("a.bin");
    writeBytes(dir.file("bad.bin"), "short");
    // script(1) runs recread on a pseudo-terminal; both its streams come back here.
    std::string screen = bash("script -qec \"LC_ALL=C.UTF-8 $RECREAD convert '" + a + "' '" + dir.file("bad.bin") +
                              "' -o '" + dir.file("out") + "' -j 1\" /dev/null </dev/null");
    // At 80 columns (the pseudo-terminal tells no width: COLUMNS, else 80) the bar narrows to keep the counts.
    EXPECT_TRUE(contains(screen, ".] 1/2 recordings  15.2 kB of 15.2 kB  ")) << screen;
    EXPECT_TRUE(contains(screen, "#] 2/2 recordings  15.2 kB of 15.2 kB  ")) << screen;
    EXPECT_TRUE(contains(screen, "failed " + dir.file("bad.bin") + ": Recording header is truncated")) << screen;
    EXPECT_FALSE(contains(screen, "converted " + a)) << screen;  // the bar tells it
    EXPECT_TRUE(contains(screen, "converted 1, skipped 0, failed 1 of 2 recordings")) << screen;
}

// The progress line never wraps: each drawing is cut to the terminal's
// width less one column, whether the width comes from the terminal itself
// (TIOCGWINSZ) or, where it tells none, from COLUMNS; the lines printed
// above the bar are whole.
TEST_F(RecreadCommandsTest, TheProgressLineFitsTheTerminalsWidth) {
    if (runCommand("command -v script >/dev/null", nullptr) != 0) GTEST_SKIP() << "script(1) is not installed";
    std::string a = binary("a.bin");
    writeBytes(dir.file("bad.bin"), "short");
    struct Case {
        const char* setup;  // in the pseudo-terminal, before recread runs
        std::size_t columns;
    };
    for (const Case& c : {Case{"stty cols 40 rows 20; COLUMNS=100", 40}, Case{"COLUMNS=33", 33}}) {
        SCOPED_TRACE(c.setup);
        std::string screen = bash("script -qec \"" + std::string(c.setup) + " LC_ALL=C.UTF-8 $RECREAD convert '" + a +
                                  "' '" + dir.file("bad.bin") + "' -o '" + dir.file("out") + "' -j 1 --force\" /dev/null </dev/null");
        std::size_t drawings = 0, longest = 0;
        for (std::size_t start = screen.find('\r'); start != std::string::npos; start = screen.find('\r', start + 1)) {
            const std::size_t end = screen.find("\033[K", start);
            if (end == std::string::npos || screen.find_first_of("\r\n", start + 1) < end) continue;
            ++drawings;
            longest = std::max(longest, end - start - 1);
        }
        EXPECT_GE(drawings, 2u) << screen;
        // The counts and the time left alone are wider than these terminals: the line is cut.
        EXPECT_EQ(longest, c.columns - 1) << screen;
        EXPECT_TRUE(contains(screen, "\r2/2 recordings  15.2 kB of 15.2")) << screen;
        EXPECT_TRUE(contains(screen, "failed " + dir.file("bad.bin") + ": Recording header is truncated")) << screen;
    }
}

TEST_F(RecreadCommandsTest, AClosedPipeEndsRecreadQuietly) {
    // The CSV of 200000 rows is far larger than a pipe holds, so recread is still writing when
    // head exits after three lines.
    std::string a = binary("big.bin", 8, 200000);
    // Killed by SIGPIPE (status 141 in the shell), also when the caller ignored the signal.
    std::string statuses = bash("\"$RECREAD\" read '" + a + "' --csv --quiet | head -3 >/dev/null; echo ${PIPESTATUS[0]}\n"
                                "trap '' PIPE; \"$RECREAD\" read '" + a + "' --csv --quiet | head -3 >/dev/null; echo ${PIPESTATUS[0]}\n"
                                "\"$RECREAD\" info '" + a + "' --json -q | head -c 1 >/dev/null; echo ${PIPESTATUS[0]}");
    // 141 is 128 + 13, the shell's status for a process ended by SIGPIPE. The ignored signal is
    // inherited by programs the shell starts, so recread has to restore the default action itself.
    // The trap stays in force for the info line, whose short output is expected to end with 0.
    EXPECT_EQ(statuses, "141\n141\n0\n");
    // The script's standard error is empty, so no message about a broken pipe was printed either.
    EXPECT_EQ(readBytes(dir.file("script-err.txt")), "");
}

TEST_F(RecreadCommandsTest, AFullDiskOnStandardOutputIsAnError) {
    std::string a = binary("a.bin");
    std::string t = text("t.hdr");
    // Each write to /dev/full fails with "No space left on device". The commands cover short and
    // long outputs: a few lines may sit in a buffer until the end, and the error must still be
    // noticed then. -q keeps the reader's lines out of the standard error compared below.
    const std::vector<std::string> commands[] = {{"read", a, "--csv", "-q"},      {"read", a, "-q"},
                                                 {"read", a, "--count", "5", "--csv", "-q"},
                                                 {"text", t, "--csv"},            {"info", a, "-q"},
                                                 {"info", t, "--json"},           {"check", t},
                                                 {"convert", a, "-o", dir.file("out"), "--force"}};
    for (const auto& arguments : commands) {
        CliRun run = recread(arguments, "C.UTF-8", "/dev/full");
        EXPECT_EQ(run.exitStatus, 1) << arguments[0] << " " << arguments.back();
        EXPECT_EQ(run.err, "recread: cannot write standard output: No space left on device\n") << arguments[0];
    }
}

// The limit of 16 blocks of 1024 bytes is 16384 bytes. The CSV has 2000 rows of 6 cells with at
// least two characters each, 24000 bytes or more, so the writing has to fail part of the way
// through.
TEST_F(RecreadCommandsTest, AFileSizeLimitFailsTheCsvAndKeepsTheOldFile) {
    std::string a = binary("a.bin");
    std::string out = dir.file("out");
    std::filesystem::create_directory(out);
    writeBytes(out + "/a.csv", "old\n");
    // An unusual mode is set so that the last step can tell kept permission bits from those of a
    // newly created file.
    chmod((out + "/a.csv").c_str(), 0600);
    // With SIGXFSZ ignored, and with its default action, which would end recread at the limit.
    for (const char* signal : {"trap '' XFSZ; ", ""}) {
        SCOPED_TRACE(signal);
        std::string summary = bash(std::string("ulimit -f 16; ") + signal + "\"$RECREAD\" convert '" + a + "' -o '" +
                                   out + "' --format csv --force; echo status $?");
        EXPECT_TRUE(contains(summary, "failed: " + a + ": cannot write " + out + "/a.csv: File too large\n")) << summary;
        EXPECT_TRUE(contains(summary, "status 1\n")) << summary;
        EXPECT_EQ(readBytes(out + "/a.csv"), "old\n");
        // The partly written file has to be gone as well, under whatever temporary name it had.
        EXPECT_EQ(directoryEntries(out), std::vector<std::string>{"a.csv"});
    }
    // Without the limit it is replaced, keeping its permission bits.
    ASSERT_EQ(recread({"convert", a, "-o", out, "--format", "csv", "--force"}).exitStatus, 0);
    struct stat status {};
    ASSERT_EQ(stat((out + "/a.csv").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    EXPECT_EQ(readBytes(out + "/a.csv").rfind("time_ms,channel_1,", 0), 0u);
}

// An output name as long as the file system allows (255 bytes) in every
// format and way of writing: the temporary file's name fits too, and only
// the outputs are left.
TEST_F(RecreadCommandsTest, OutputNamesOfTheLongestLengthWorkInEveryFormat) {
    // 251 characters and the four of ".bin", ".mat" or ".csv" make 255. A temporary name formed by
    // adding to the output's name would be too long for the file system.
    const std::string stem(251, 'r');
    const std::string a = binary(stem + ".bin", 8, 20000);  // 1.4 MB of results: streamed within 256k
    const std::string out = dir.file("out");
    std::filesystem::create_directory(out);
    const std::string mat = out + "/" + stem + ".mat";
    const std::string csv = out + "/" + stem + ".csv";
    struct Case {
        const char* label;
        std::vector<std::string> arguments;
        std::string output;
    };
    const Case cases[] = {
          {"read -o, Level 5", {"read", a, "-q", "-o", mat}, mat},
          {"read -o, compressed", {"read", a, "-q", "-o", mat, "--compress"}, mat},
          {"read -o, streamed 7.3", {"read", a, "-q", "-o", mat, "--stream"}, mat},
          {"convert, MAT-file", {"convert", a, "-o", out, "--force"}, mat},
          {"convert, CSV", {"convert", a, "-o", out, "--force", "--format", "csv"}, csv},
          {"convert, streamed MAT-file", {"convert", a, "-o", out, "--force", "--memory", "256k"}, mat},
          {"convert, streamed CSV", {"convert", a, "-o", out, "--force", "--format", "csv", "--memory", "256k"}, csv},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The file is removed before and after each case, so an output of an earlier case cannot
        // pass for this one's, and the folder listing below holds a single name.
        std::filesystem::remove(c.output);
        CliRun run = recread(c.arguments);
        EXPECT_EQ(run.exitStatus, 0) << run.out << run.err;
        // Both kinds of MAT-file, Level 5 and 7.3, begin with a text that starts with "MATLAB". A
        // CSV begins with its heading time_ms, cut here to the same six characters.
        EXPECT_EQ(readBytes(c.output).substr(0, 6), c.output == csv ? "time_m" : "MATLAB");
        EXPECT_EQ(directoryEntries(out), std::vector<std::string>{std::filesystem::path(c.output).filename().string()});
        std::filesystem::remove(c.output);
    }
}

TEST_F(RecreadCommandsTest, EachCommandHasItsHelpAndBadOptionsAreNamedBriefly) {
    const std::pair<std::string, std::string> helps[] = {{"read", "--skip"},     {"text", "--channels"},
                                                         {"info", "--json"},     {"check", "FILE"},
                                                         {"convert", "--format"}};
    for (const auto& [command, option] : helps) {
        CliRun run = recread({command, "--help"});
        EXPECT_EQ(run.exitStatus, 0) << command;
        EXPECT_TRUE(contains(run.out, option)) << command << "\n" << run.out;
    }
    struct Bad {
        std::vector<std::string> arguments;
        std::string named;
    };
    // No file named x exists, yet the option is what the message has to name: the command line is
    // checked before any file is opened. The fourth case gives no file at all, and FILE is the
    // word the usage has for it.
    const Bad bad[] = {{{"convert", "x", "--format", "xls"}, "--format"},
                       {{"convert", "x", "-j", "0"}, "-j"},
                       {{"read", "x", "--frobnicate"}, "--frobnicate"},
                       {{"info"}, "FILE"},
                       {{"read", "x", "--skip", "1.5"}, "--skip"}};
    for (const Bad& b : bad) {
        CliRun run = recread(b.arguments);
        // A wrong command line ends with 2, unlike the 1 of a recording that cannot be read or
        // written, so scripts can tell the two apart.
        EXPECT_EQ(run.exitStatus, 2) << b.named;
        EXPECT_TRUE(contains(run.err, b.named)) << run.err;
        EXPECT_TRUE(contains(run.err, "Run 'recread " + b.arguments[0] + " --help' for more information.\n")) << run.err;
        // Three lines at most: the message points to --help instead of printing the whole help.
        EXPECT_LT(std::count(run.err.begin(), run.err.end(), '\n'), 4) << run.err;
    }
    CliRun unknown = recread({"frobnicate", "x"});
    EXPECT_EQ(unknown.exitStatus, 2);
    EXPECT_EQ(unknown.err, "recread: unknown command 'frobnicate'\nRun 'recread --help' for more information.\n");
}

}  // namespace
