// recread convert on a study as labs keep them: subjects in folders of their
// own with equal file names, reruns over many recordings that are already
// converted, and its progress while it looks for recordings on a terminal.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/recread_process.h"
#include "support/test_support.h"
#include "samples/sample_recording.h"
#include "samples/sample_text_recording.h"

using namespace testing_support;

namespace {

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Paths come back relative to folder and sorted, because the iterator's order is unspecified and
// callers compare the whole list with a literal one. Directories themselves are left out. A folder
// that doesn't exist makes the iterator throw, so a caller that can't be sure of it tests for it
// first.
std::vector<std::string> filesUnder(const std::string& folder) {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file()) found.push_back(std::filesystem::relative(entry.path(), folder).string());
    }
    std::sort(found.begin(), found.end());
    return found;
}

// Whole nanoseconds, so that a rewrite within the same second still shows: 1 s and 500 ns gives
// 1000000500. A failing stat gives -1.
std::int64_t modifiedNanoseconds(const std::string& path) {
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) return -1;
    return static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
}

// GoogleTest builds a new fixture for each test, so every test starts from its own unconverted
// study, and reruns within a test see only that test's outputs. A fatal failure in SetUp keeps the
// test body from running on half a study.
class ConvertStudyTest : public ::testing::Test {
protected:
    // study/s1/rec.bin (2 channels), study/s2/rec.bin (3), study/s2/visit/rec.hdr
    // and rec.dat (2 channels), a hidden folder and a link to s1.
    void SetUp() override {
        namespace fs = std::filesystem;
        for (const char* folder : {"study/s1", "study/s2/visit", "study/.cache"}) fs::create_directories(dir.file(folder));
        // The row and channel counts differ between recordings so that a result line can be
        // matched to its input: 300 rows of 2 channels are reported as 300 x 3, the time column
        // included.
        ASSERT_TRUE(writeSampleRecording(dir.file("study/s1/rec.bin"), 2, 300, 75, 1));
        ASSERT_TRUE(writeSampleRecording(dir.file("study/s2/rec.bin"), 3, 400, 75, 2));
        ASSERT_TRUE(writeSampleTextRecording(dir.file("study/s2/visit/rec.hdr"), 2, 50, 2000, 3));
        // A valid recording, so its absence from the results comes from the folder being hidden
        // and not from unreadable content.
        ASSERT_TRUE(writeSampleRecording(dir.file("study/.cache/old.bin"), 1, 10, 75, 4));
        // The target is relative to the link's own folder, so it resolves to study/s1. Following
        // it would find the same recording a second time.
        fs::create_directory_symlink("s1", dir.file("study/link"));
    }

    RecreadRun recread(const std::vector<std::string>& arguments) { return runRecread(arguments, dir.path()); }

    TempDir dir;
};

TEST_F(ConvertStudyTest, AnOutputFolderEndingInASlashGetsNoSecondOne) {
    const std::string out = dir.file("mat") + "/";
    RecreadRun run = recread({"convert", dir.file("study"), "-r", "-o", out});
    EXPECT_EQ(run.exitStatus, 0) << run.out << run.err;
    for (const std::string& line : {"-> " + out + "s1/rec.mat (", "-> " + out + "s2/visit/rec.mat ("}) {
        EXPECT_TRUE(contains(run.out, line)) << line << "\nin:\n" << run.out;
    }
    // Looks at the whole output, input paths included, so the temporary folder's own path must
    // hold no double slash either.
    EXPECT_FALSE(contains(run.out, "//")) << run.out;
}

TEST_F(ConvertStudyTest, RecursiveMirrorsTheStudysFoldersSoEqualNamesNeverCollide) {
    const std::string study = dir.file("study"), out = dir.file("mat");
    struct Case {
        std::vector<std::string> arguments;
        std::vector<std::string> lines;    // in the output, each
        std::vector<std::string> written;  // under out, or beside the inputs
    };
    // The order matters: both cases share out, and the first expects nothing there, so it has to
    // run before the recursive case fills it.
    const Case cases[] = {
        {{"convert", study, "-o", out},
         {"converted 0, skipped 0, failed 0 of 0 recordings in ",
          "\nnot converted: 3 subfolders (--recursive converts subfolders): " + study + "/link " + study + "/s1 " +
              study + "/s2\n"},
         {}},
        {{"convert", study, "-o", out, "--recursive"},
         {"converted " + study + "/s1/rec.bin -> " + out + "/s1/rec.mat (300 rows x 3 columns)\n",
          "converted " + study + "/s2/rec.bin -> " + out + "/s2/rec.mat (400 rows x 4 columns)\n",
          "converted " + study + "/s2/visit/rec.hdr -> " + out + "/s2/visit/rec.mat (50 rows x 3 columns)\n",
          "converted 3, skipped 0, failed 0 of 3 recordings in ",
          "\nnot converted: 1 link to a folder (not followed): " + study + "/link\n"},
         {"s1/rec.mat", "s2/rec.mat", "s2/visit/rec.mat"}},
    };
    for (const Case& c : cases) {
        RecreadRun run = recread(c.arguments);
        EXPECT_EQ(run.exitStatus, 0) << run.out << run.err;
        for (const std::string& line : c.lines) EXPECT_TRUE(contains(run.out, line)) << line << "\nin:\n" << run.out;
        EXPECT_FALSE(contains(run.out, ".cache")) << run.out;  // hidden folders are passed over
        // Without --recursive there may be no output folder at all, which counts as an empty list
        // here. Comparing whole lists also catches extra files, such as a link/rec.mat or a
        // leftover temporary.
        EXPECT_EQ(std::filesystem::exists(out) ? filesUnder(out) : std::vector<std::string>{}, c.written);
    }
    // An output folder inside the study is not looked into: a rerun finds the
    // three recordings up to date and no MAT-file among the inputs.
    const std::string inside = study + "/mat";
    ASSERT_EQ(recread({"convert", study, "-r", "-o", inside}).exitStatus, 0);
    RecreadRun again = recread({"convert", study, "-r", "-o", inside});
    EXPECT_TRUE(contains(again.out, "converted 0, skipped 3, failed 0 of 3 recordings")) << again.out;
    EXPECT_FALSE(contains(again.out, "ignored")) << again.out;
    // Without -o the outputs go beside each input.
    ASSERT_EQ(recread({"convert", study + "/s2", "-r", "--format", "csv"}).exitStatus, 0);
    EXPECT_TRUE(std::filesystem::exists(study + "/s2/rec.csv") && std::filesystem::exists(study + "/s2/visit/rec.csv"));
    // and a rerun takes them for what they are, not for files that are not recordings.
    RecreadRun beside = recread({"convert", study + "/s2", "-r", "--format", "csv"});
    EXPECT_TRUE(contains(beside.out, "converted 0, skipped 2, failed 0 of 2 recordings")) << beside.out;
    EXPECT_FALSE(contains(beside.out, "ignored")) << beside.out;
}

TEST_F(ConvertStudyTest, ARerunOverManyConvertedRecordingsSkipsThemAllAndRedoesWhatChanged) {
    // 400 recordings, binary and text, in 20 subject folders.
    const std::string study = dir.file("many"), out = dir.file("many-mat");
    for (int subject = 0; subject < 20; ++subject) {
        const std::string folder = study + "/sub" + std::to_string(subject);
        std::filesystem::create_directories(folder);
        for (int i = 0; i < 10; ++i) {
            // The r and t prefixes keep the two kinds apart within a folder: r3.bin and t3.hdr
            // become r3.mat and t3.mat, whereas equal stems would ask for one output twice.
            ASSERT_TRUE(writeSampleRecording(folder + "/r" + std::to_string(i) + ".bin", 1, 20, 75, 5));
            ASSERT_TRUE(writeSampleTextRecording(folder + "/t" + std::to_string(i) + ".hdr", 1, 5, 2000, 6));
        }
    }
    RecreadRun first = recread({"convert", study, "-r", "-o", out, "-q"});
    ASSERT_EQ(first.exitStatus, 0) << first.out;
    // Cut before " in " because what follows varies from run to run. Comparing from the start of
    // the output also shows that -q prints no line ahead of the summary.
    EXPECT_EQ(first.out.substr(0, first.out.find(" in ")), "converted 400, skipped 0, failed 0 of 400 recordings");
    const std::string sample = out + "/sub7/t3.mat";
    const std::int64_t written = modifiedNanoseconds(sample);

    RecreadRun rerun = recread({"convert", study, "-r", "-o", out});
    EXPECT_EQ(rerun.exitStatus, 0);
    EXPECT_TRUE(contains(rerun.out, "skipped " + study + "/sub7/t3.hdr: " + sample + " is newer than the recording\n"))
        << rerun.out;
    EXPECT_TRUE(contains(rerun.out, "\nconverted 0, skipped 400, failed 0 of 400 recordings in ")) << rerun.out;
    EXPECT_EQ(modifiedNanoseconds(sample), written);  // not written again

    // A data file changed since: only its recording is converted again.
    timespec later[2] = {{0, UTIME_OMIT}, {std::time(nullptr) + 100, 0}};
    // UTIME_OMIT leaves the access time alone. The modification time is set 100 seconds ahead, so
    // it is later than the output's however quickly the runs follow each other. The content stays
    // the same, so the time alone brings about the new conversion.
    ASSERT_EQ(utimensat(AT_FDCWD, (study + "/sub7/t3.dat").c_str(), later, 0), 0);
    RecreadRun changed = recread({"convert", study, "-r", "-o", out});
    EXPECT_TRUE(contains(changed.out, "converted " + study + "/sub7/t3.hdr -> " + sample)) << changed.out;
    EXPECT_TRUE(contains(changed.out, "\nconverted 1, skipped 399, failed 0 of 400 recordings in ")) << changed.out;
}

TEST_F(ConvertStudyTest, OnATerminalTheSearchAndTheChecksShowTheirProgress) {
    if (runCommand("command -v script >/dev/null", nullptr) != 0) GTEST_SKIP() << "script(1) is not installed";
    std::string screen;
    // script runs recread on a pseudo-terminal and copies what appears there to its own output,
    // which lands in screen. The single quotes inside the command keep paths with spaces whole.
    runCommand("script -qec \"LC_ALL=C.UTF-8 '" + binDir() + "/recread' convert '" + dir.file("study") + "' -r -o '" +
                   dir.file("mat") + "' -j 1\" /dev/null </dev/null",
               &screen);
    // The four are s1/rec.bin, s2/rec.bin, visit/rec.hdr and visit/rec.dat; the hidden folder and
    // the link add none. The carriage return redraws the line in place, and the escape sequence
    // erases what a longer earlier text left behind.
    EXPECT_TRUE(contains(screen, "\rlooking for recordings: 4 files\033[K")) << screen;  // rec.dat counts as a file
    // Three here against four files above, since rec.hdr and rec.dat make one recording.
    EXPECT_TRUE(contains(screen, "\rchecking outputs: 3 of 3 recordings\033[K")) << screen;
    EXPECT_TRUE(contains(screen, "converted 3, skipped 0, failed 0 of 3 recordings")) << screen;
}

TEST_F(ConvertStudyTest, StandardOutputIsNoFolderForConvert) {
    RecreadRun run = recread({"convert", dir.file("study"), "-o", "-"});
    EXPECT_EQ(run.exitStatus, 2);
    // rfind with position 0 can match only at the very start, so this is a prefix test and the
    // rest of the message may change.
    EXPECT_TRUE(run.err.rfind("recread: convert: -o names a folder", 0) == 0) << run.err;
    EXPECT_FALSE(std::filesystem::exists("-"));
}

}  // namespace
