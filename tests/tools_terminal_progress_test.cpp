// recread's progress lines as a user reads them, in a real terminal: tmux
// with a window of 80 columns, whose screen is captured while recread runs.
// convert's bar moves with the bytes written inside a recording before it
// is done (MAT-file, CSV and the exchange formats alike), every bar keeps its counts and its time left, and a long path
// loses its middle, not the bar.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "support/test_support.h"

using namespace testing_support;

namespace {

int characters(const std::string& text) {
    int count = 0;
    for (unsigned char c : text) count += (c & 0xC0) != 0x80;
    return count;
}

std::string quoted(const std::string& path) {
    std::string text(1, '\'');
    text += path;
    text += '\'';
    return text;
}

// A tmux server of the test's own, its one window 80 columns wide.
class Terminal {
public:
    explicit Terminal(const std::string& folder) : socket_(folder + "/tmux.socket") {}
    ~Terminal() { runCommand(tmux() + " kill-server 2>/dev/null", nullptr); }

    // Runs command in the window, capturing the screen until "ENDED" shows;
    // the distinct lines seen, in no order.
    std::set<std::string> run(const std::string& command) {
        std::set<std::string> seen;
        if (runCommand(tmux() + " new-session -d -x 80 -y 24 \"" + command + "; echo ENDED; sleep 60\"", nullptr) != 0) {
            return seen;
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(240);
        for (bool ended = false; !ended && std::chrono::steady_clock::now() < deadline;) {
            std::string screen;
            runCommand(tmux() + " capture-pane -p", &screen);
            std::istringstream lines(screen);
            for (std::string line; std::getline(lines, line);) {
                while (!line.empty() && line.back() == ' ') line.pop_back();
                ended = ended || line == "ENDED";
                if (!line.empty()) seen.insert(line);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        runCommand(tmux() + " kill-server 2>/dev/null", nullptr);
        return seen;
    }

private:
    std::string tmux() const { return "tmux -S '" + socket_ + "' -f /dev/null"; }
    std::string socket_;
};

TEST(TerminalProgressTest, At80ColumnsBarsKeepTheirCountsAndTimeLeftAndConvertsMoveWithinARecording) {
    if (runCommand("command -v tmux >/dev/null", nullptr) != 0) GTEST_SKIP() << "tmux is not installed";
    TempDir dir;
    // A path longer than the terminal is wide, and a recording whose CSV
    // takes seconds to write (16 channels of 8,000,000 rows: about 860 MB).
    std::string folder = dir.path();
    folder += "/a-study-folder-of-a-rather-long-name/subject-017-night-03/derived-recordings";
    std::filesystem::create_directories(folder);
    const std::string recording = folder + "/rec.bin";
    ASSERT_EQ(runCommand(quoted(binDir() + "/recgen") + " bin " + quoted(recording) + " --channels 16 --rows 8000000",
                         nullptr),
              0);
    const std::string recread = "LC_ALL=C.UTF-8 " + quoted(binDir() + "/recread");
    Terminal terminal(dir.path());

    // convert, streamed (--memory 64M), and exported to BDF+ and to an EEGLAB dataset: the bar moves
    // before the recording is done.
    for (const char* how : {"--csv --memory 64M", "--format bdf --quantize", "--format set"}) {
        SCOPED_TRACE(how);
        const std::set<std::string> converting = terminal.run(recread + " convert '" + recording + "' -o '" + dir.path() +
                                                              "/out' " + how);
        ASSERT_EQ(converting.count("ENDED"), 1u) << "the command did not end";
        const std::regex bar(R"(\[[#.]+\] 0/1 recordings  ([0-9.]+) (kB|MB|GB) of [0-9.]+ MB  \d+:\d\d  \d+:\d\d left)");
        bool movedWithin = false;
        for (const std::string& line : converting) {
            EXPECT_LE(characters(line), 79) << line;
            std::smatch match;
            if (std::regex_match(line, match, bar) && std::stod(match[1]) > 0) movedWithin = true;
            if (line.find(" recordings  ") != std::string::npos && line.find("0/1") != std::string::npos) {
                EXPECT_TRUE(std::regex_match(line, bar) || line.find("0.0 kB") != std::string::npos) << line;
            }
        }
        std::string all;
        for (const std::string& line : converting) all += line + "\n";
        EXPECT_TRUE(movedWithin) << "no bar of bytes done before the recording was:\n" << all;
    }

    // read with -o and --csv: the output's path shortened in the middle, the bar, counts and time left whole.
    const std::string output = folder + "/out.mat";
    const std::set<std::string> reading =
          terminal.run(recread + " read '" + recording + "' -o '" + output + "' --csv --memory 64M >/dev/null");
    ASSERT_EQ(reading.count("ENDED"), 1u) << "the command did not end";
    const std::regex writing(R"(writing (/[^ ]*)\.\.\.([^ ]*) \[[#.]+\] \d+ of 8000000 rows  [0-9.]+ (kB|MB|GB)(  \d+:\d\d)?  \d+:\d\d left)");
    bool shown = false;
    for (const std::string& line : reading) {
        EXPECT_LE(characters(line), 79) << line;
        std::smatch match;
        if (!std::regex_match(line, match, writing)) continue;
        shown = true;
        EXPECT_EQ(output.substr(0, match[1].length()), match[1]) << line;
        EXPECT_EQ(output.substr(output.size() - match[2].length()), match[2]) << line;
    }
    EXPECT_TRUE(shown) << "no line of the streamed write with its bar, counts and time left";
}

}  // namespace
