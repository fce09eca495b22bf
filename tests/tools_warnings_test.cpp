// What a result does not tell reaches the user of recread: truncated
// channels, text data files with fewer lines or values than their header
// declares, listed channels no line has, and the cause of a failed save;
// printed also with -q, and reported by convert, which with --strict counts
// them as failures.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "support/recread_process.h"
#include "support/test_support.h"
#include "samples/sample_recording.h"

using namespace testing_support;

namespace {

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string repeated(const std::string& part, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += part;
    return text;
}

// Each test starts from recordings that SetUp writes anew, some whole and some short, and runs
// recread on them through recread(). The expected warnings come from truncated(), fewerLines() and
// fewerValues(), so the wording stands in one place for reads, conversions and strict failures. A
// change to a recording in SetUp must be matched by the numbers in these texts.
class RecreadWarningsTest : public ::testing::Test {
protected:
    void SetUp() override {
        SampleLayout cut;  // channel 2 holds 60 of its 100 samples
        addChannel(cut, 1, 1, 1, std::vector<std::int64_t>(100, 7));
        addChannel(cut, 2, 2, 1, std::vector<std::int64_t>(100, -2));
        std::vector<unsigned char> bytes = encodeRecording(cut);
        // Channel 2 is encoded last, so cutting the end shortens it alone. The 160 bytes are 40
        // samples of 4 bytes, which leaves 60 of the declared 100, the numbers truncated()
        // expects.
        bytes.resize(bytes.size() - 160);
        writeBytes(dir.file("cut.bin"), bytes);
        SampleLayout whole;
        addChannel(whole, 1, 1, 1, std::vector<std::int64_t>(10, 3));
        writeBytes(dir.file("whole.bin"), encodeRecording(whole));
        text("lines", 3, "A 1 2 3 \nB 4 5 6 \n");   // a channel line missing
        text("values", 2, "A 1 2 3 \nB 4 5 \n");    // a line short of a value
        text("clean", 2, "A 1 2 3 \nB 4 5 6 \n");
        // The count-and-character constructor is needed here, since a literal of NUL bytes would
        // end at its first one. The megabyte has no newline and no space, so it counts as 1 line
        // with 0 values and a very long name.
        text("zeros", 2, std::string(1 << 20, '\0'));  // one line of NUL bytes, its name
    }

    // Writes a data file and its header as a pair. The header names the data file without a
    // folder, so the pair can be copied elsewhere and the copied header then refers to the copied
    // data, which the convert tests rely on. DataPoints is always 3, so the declared cells are
    // three times the channels.
    void text(const std::string& stem, int channels, const std::string& data) {
        writeBytes(dir.file(stem + ".dat"), data);
        writeBytes(dir.file(stem + ".hdr"), "DataFile=" + stem + ".dat\nNumberOfChannels=" + std::to_string(channels) +
                                                "\nDataPoints=3\nSamplingInterval=1000\n");
    }

    RecreadRun recread(const std::vector<std::string>& arguments) { return runRecread(arguments, dir.path()); }

    // The warnings' texts, after the file each concerns.
    std::string truncated() const { return "1 of 2 channels is truncated: channel 2 declares 100 samples and holds 60"; }
    // 3 channels of 3 points make 9 cells; the two lines fill 6, so the last 3 are zeros.
    std::string fewerLines() const {
        return "the data file " + dir.file("lines.dat") + " holds fewer values than the header declares "
               "(NumberOfChannels=3, DataPoints=3): 2 lines for 3 channels; the last 3 of the result's 9 cells are zeros";
    }
    // 2 channels of 3 points make 6 cells. Line A gives 3 values and line B gives 2, so one cell
    // is left at zero. The path is that of the file in the test's top folder; a test that copies
    // the pair has to replace that part.
    std::string fewerValues() const {
        return "the data file " + dir.file("values.dat") + " holds fewer values than the header declares "
               "(NumberOfChannels=2, DataPoints=3): line 2 (B) holds 2 values; the last of the result's 6 cells is zero";
    }

    TempDir dir;
};

// A warning is not an error: each of these runs must still exit with 0.
TEST_F(RecreadWarningsTest, ReadsPrintWhatTheResultDoesNotTellAlsoWhenQuiet) {
    const std::string cut = dir.file("cut.bin"), lines = dir.file("lines.hdr"), values = dir.file("values.hdr");
    const std::string clean = dir.file("clean.hdr");
    struct Case {
        std::vector<std::string> arguments;
        std::string err;  // standard error, whole
    };
    // The second row asks for a small part of the recording and still gets the warning about the
    // whole. In the text rows, "b" finds line B whatever its case and is quoted as the user typed
    // it, while the repeated A causes no warning. The last two rows fix the limit on names: 41
    // two-byte characters are cut to 40 with dots, and exactly 40 are shown whole, so the limit
    // counts characters and not bytes (40 of them are 80 bytes).
    const Case cases[] = {
        {{"read", cut, "-q", "--csv"}, "recread: warning: " + cut + ": " + truncated() + "\n"},
        {{"read", cut, "-q", "--skip", "2", "--count", "1"}, "recread: warning: " + cut + ": " + truncated() + "\n"},
        {{"read", dir.file("whole.bin"), "-q", "--csv"}, ""},
        {{"text", lines, "-q", "--csv"}, "recread: warning: " + lines + ": " + fewerLines() + "\n"},
        {{"text", values, "-o", dir.file("values.mat")}, "recread: warning: " + values + ": " + fewerValues() + "\n"},
        // A selection is short only where a listed channel's line is.
        {{"text", values, "--channels", "A", "--csv"}, ""},
        {{"text", values, "--channels", "b:A", "--csv"},
         "recread: warning: " + values + ": the data file " + dir.file("values.dat") +
             " holds fewer values than the header declares (DataPoints=3): channel \"b\" (line 2) holds 2 values\n"},
        {{"text", clean, "--channels", "A:Nope:nix:A", "--csv"},
         "recread: warning: " + clean + ": no line of the data file " + dir.file("clean.dat") +
             " has the channels \"Nope\", \"nix\"; their columns are zeros\n"},
        {{"text", clean, "--csv"}, ""},
        // A name is shown cut after 40 characters: a warning is of bounded length whatever the file holds.
        {{"text", dir.file("zeros.hdr"), "-q", "--csv"},
         "recread: warning: " + dir.file("zeros.hdr") + ": the data file " + dir.file("zeros.dat") +
             " holds fewer values than the header declares (NumberOfChannels=2, DataPoints=3): 1 line for 2 channels; "
             "line 1 (" + repeated("\\x00", 40) + "...) holds 0 values; the last 6 of the result's 6 cells are zeros\n"},
        {{"text", clean, "--channels", "A:" + repeated("\xc3\x84", 41), "--csv"},
         "recread: warning: " + clean + ": no line of the data file " + dir.file("clean.dat") + " has the channel \"" +
             repeated("\xc3\x84", 40) + "...\"; its column is zeros\n"},
        {{"text", clean, "--channels", "A:" + repeated("\xc3\x84", 40), "--csv"},
         "recread: warning: " + clean + ": no line of the data file " + dir.file("clean.dat") + " has the channel \"" +
             repeated("\xc3\x84", 40) + "\"; its column is zeros\n"},
    };
    for (const Case& c : cases) {
        RecreadRun run = recread(c.arguments);
        EXPECT_EQ(run.exitStatus, 0) << c.arguments[1];
        // Standard error is compared whole, so an empty expectation proves that no warning was
        // printed, and a warning printed twice would fail.
        EXPECT_EQ(run.err, c.err) << c.arguments[1];
    }
    // Without -q the reader's lines come first, the warning after them.
    RecreadRun loud = recread({"read", cut, "--csv"});
    // rfind with position 0 can match at the start alone, which makes this a test of the prefix.
    // Together with the check of the ending below it fixes the order of the two kinds of output.
    EXPECT_EQ(loud.err.rfind("rate = 1024\n", 0), 0u) << loud.err;
    EXPECT_TRUE(loud.err.ends_with("channeloff: C8\n\nrecread: warning: " + cut + ": " + truncated() + "\n")) << loud.err;
}

TEST_F(RecreadWarningsTest, AFailedSaveTellsItsCauseAlsoWhenQuiet) {
    for (const std::string command : {"read", "text"}) {
        const std::string input = command == std::string("read") ? dir.file("whole.bin") : dir.file("clean.hdr");
        // The folder "missing" is never created, so opening the target fails with the system's own
        // message, which must reach the user through both commands.
        const std::string target = dir.file("missing/rec.mat");
        RecreadRun run = recread({command, input, "-o", target, "-q"});
        EXPECT_EQ(run.exitStatus, 1);
        EXPECT_EQ(run.err, "MAT-file: cannot write " + target + ": No such file or directory\n"
                           "recread: Error using matPutVariable on line\n")
            << command;
    }
}

TEST_F(RecreadWarningsTest, ConvertMarksRecordingsWithWarningsAndStrictCountsThemAsFailed) {
    std::filesystem::create_directory(dir.file("in"));
    // Four files but three recordings: values.dat is the data of values.hdr and is not counted by
    // itself, hence "of 3" in the summaries.
    for (const char* name : {"cut.bin", "whole.bin", "values.hdr", "values.dat"}) {
        std::filesystem::copy_file(dir.file(name), dir.file(std::string("in/") + name));
    }
    const std::string cut = dir.file("in/cut.bin"), values = dir.file("in/values.hdr"), out = dir.file("out");
    // Keeps the text of fewerValues() from its first " holds" on and puts the path of the copied
    // data file before it, since convert reads the pair in the folder "in".
    const std::string valuesReason = "the data file " + dir.file("in/values.dat") + fewerValues().substr(fewerValues().find(" holds"));
    RecreadRun run = recread({"convert", dir.file("in"), "-o", out});
    EXPECT_EQ(run.exitStatus, 0) << run.out;
    // Each text is searched for by itself, so the order of the recordings' lines is left open. The
    // summary is matched up to " in ", because the time taken follows and differs between runs.
    const std::string expected[] = {
        "converted with warnings " + cut + " -> " + out + "/cut.mat (100 rows x 3 columns): " + truncated() + "\n",
        "converted with warnings " + values + " -> " + out + "/values.mat (3 rows x 3 columns): " + valuesReason + "\n",
        "converted " + dir.file("in/whole.bin") + " -> " + out + "/whole.mat (10 rows x 2 columns)\n",
        "\nconverted 3 (2 with warnings), skipped 0, failed 0 of 3 recordings in ",
        "\nwith warnings: " + cut + ": " + truncated() + "\nwith warnings: " + values + ": " + valuesReason + "\n"};
    for (const std::string& line : expected) EXPECT_TRUE(contains(run.out, line)) << line << "\nin:\n" << run.out;

    // --strict: the same are failures, and nothing of them is written.
    const std::string strictOut = dir.file("strict");
    // A new output folder keeps the first run's outputs from counting as up to date, so all three
    // recordings are tried. One failed recording is enough for exit status 1, yet the clean one is
    // still converted.
    RecreadRun strict = recread({"convert", dir.file("in"), "-o", strictOut, "--strict"});
    EXPECT_EQ(strict.exitStatus, 1);
    const std::string failures[] = {
        "failed " + cut + ": " + truncated() + " (--strict: not converted)\n",
        "failed " + values + ": " + valuesReason + " (--strict: not converted)\n",
        "\nconverted 1, skipped 0, failed 2 of 3 recordings in "};
    for (const std::string& line : failures) EXPECT_TRUE(contains(strict.out, line)) << line << "\nin:\n" << strict.out;
    std::vector<std::string> written;
    for (const auto& entry : std::filesystem::directory_iterator(strictOut)) written.push_back(entry.path().filename());
    // The directory listing includes hidden files, so anything left behind by the two failed
    // recordings would show up here.
    EXPECT_EQ(written, std::vector<std::string>{"whole.mat"});
    // Quiet: the warnings are in the summary.
    RecreadRun quiet = recread({"convert", dir.file("in"), "-o", out, "--force", "-q"});
    // --force is needed above because the first run's outputs are in the same folder and would be
    // skipped. Comparing from the start of the output up to the first " in " also proves that no
    // line for a single recording comes before the summary.
    EXPECT_EQ(quiet.out.substr(0, quiet.out.find(" in ")), "converted 3 (2 with warnings), skipped 0, failed 0 of 3 recordings");
    EXPECT_TRUE(contains(quiet.out, "\nwith warnings: " + cut + ": " + truncated() + "\n")) << quiet.out;
}

TEST_F(RecreadWarningsTest, AStrictRerunDoesNotPassOutputsConvertedWithWarningsAsUpToDate) {
    std::filesystem::create_directory(dir.file("in"));
    for (const char* name : {"cut.bin", "whole.bin", "values.hdr", "values.dat"}) {
        std::filesystem::copy_file(dir.file(name), dir.file(std::string("in/") + name));
    }
    // An hour old, so that the outputs are newer however coarse the file system's clock.
    auto age = [](const std::string& path) {
        std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) - std::chrono::hours(1));
    };
    for (const auto& entry : std::filesystem::directory_iterator(dir.file("in"))) age(entry.path().string());
    const std::string cut = dir.file("in/cut.bin"), values = dir.file("in/values.hdr"), out = dir.file("out");
    // Cuts the counts out of the summary line: from after the last newline before " recordings in
    // " up to that text, for example "converted 0, skipped 3, failed 0 of 3". Without a newline
    // before it, rfind gives npos and adding 1 wraps to 0, the start of the output. Without a
    // summary the whole output is returned, so the comparison fails and shows it.
    auto summaryOf = [&](const RecreadRun& run) {
        const std::size_t end = run.out.find(" recordings in ");
        const std::size_t start = end == std::string::npos ? 0 : run.out.rfind('\n', end) + 1;
        return run.out.substr(start, end - start);
    };
    ASSERT_EQ(recread({"convert", dir.file("in"), "-o", out}).exitStatus, 0);
    const std::string cutOutput = readBytes(out + "/cut.mat");

    // The two with warnings are converted again, and fail as a strict run's
    // do, each time; the clean one stays skipped, and so do all three
    // without --strict. The outputs of the first run stay.
    for (int run = 0; run < 2; ++run) {
        // The second pass shows that a failed strict run does not itself make the old outputs
        // count as up to date.
        RecreadRun strict = recread({"convert", dir.file("in"), "-o", out, "--strict"});
        EXPECT_EQ(strict.exitStatus, 1);
        EXPECT_EQ(summaryOf(strict), "converted 0, skipped 1, failed 2 of 3") << strict.out;
        EXPECT_TRUE(contains(strict.out, "failed " + cut + ": " + truncated() + " (--strict: not converted)\n"))
            << strict.out;
        EXPECT_TRUE(contains(strict.out, "skipped " + dir.file("in/whole.bin") + ": ")) << strict.out;
    }
    // A strict failure neither removes nor rewrites what an earlier run without --strict has made.
    EXPECT_EQ(readBytes(out + "/cut.mat"), cutOutput);
    RecreadRun plain = recread({"convert", dir.file("in"), "-o", out});
    EXPECT_EQ(plain.exitStatus, 0);
    EXPECT_EQ(summaryOf(plain), "converted 0, skipped 3, failed 0 of 3") << plain.out;

    // Mended, the recording is converted clean by a strict run, and is up to
    // date for the next one.
    SampleLayout whole;
    addChannel(whole, 1, 1, 1, std::vector<std::int64_t>(10, 3));
    writeBytes(cut, encodeRecording(whole));
    // The input has just been rewritten and may carry nearly the same time as the output. Setting
    // the output an hour behind it makes the recording surely out of date.
    std::filesystem::last_write_time(out + "/cut.mat",
                                     std::filesystem::last_write_time(cut) - std::chrono::hours(1));
    RecreadRun mended = recread({"convert", dir.file("in"), "-o", out, "--strict"});
    // The mended recording is converted, whole.bin is skipped and values.hdr still fails.
    EXPECT_EQ(summaryOf(mended), "converted 1, skipped 1, failed 1 of 3") << mended.out;
    RecreadRun again = recread({"convert", dir.file("in"), "-o", out, "--strict"});
    // The clean conversion replaces the earlier result with warnings, so the recording moves from
    // converted to skipped.
    EXPECT_EQ(summaryOf(again), "converted 0, skipped 2, failed 1 of 3") << again.out;
    EXPECT_TRUE(contains(again.out, "skipped " + cut + ": ")) << again.out;

    // An output name as long as a file system allows (255 bytes) has its record too.
    std::filesystem::create_directory(dir.file("long"));
    // 251 letters and ".bin" make 255 bytes, and the output's ".mat" name is just as long. A
    // record named by adding anything to that name could not be created.
    const std::string longest = dir.file("long/" + std::string(251, 'c') + ".bin");
    std::filesystem::copy_file(dir.file("cut.bin"), longest);
    age(longest);
    EXPECT_EQ(recread({"convert", longest, "-o", dir.file("long")}).exitStatus, 0);
    // The input was aged, so its output is newer and would pass as up to date if the warning of
    // the first run had not been kept.
    RecreadRun strict = recread({"convert", longest, "-o", dir.file("long"), "--strict"});
    EXPECT_TRUE(contains(strict.out, "failed " + longest + ": " + truncated() + " (--strict: not converted)\n"))
        << strict.out;
}

}  // namespace
