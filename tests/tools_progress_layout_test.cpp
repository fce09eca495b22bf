// The progress lines' layout at terminal widths: the counts and the time
// left are always whole, a long path loses its middle (its start and file
// name stay), the bar narrows and the time so far goes before anything is
// cut, and no line is wider than the terminal less one column.
#include <gtest/gtest.h>

#include <string>

#include "tools/recread/progress_layout.h"

namespace {

int characters(const std::string& text) {
    int count = 0;
    for (unsigned char c : text) count += (c & 0xC0) != 0x80;
    return count;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

const std::string longPath = "/home/lab/studies/sleep-2026/subject-017/night-03/derived/recordings/rec-0042.mat";

ProgressParts writing() {
    ProgressParts parts;
    parts.lead = "writing ";
    parts.path = longPath;
    parts.fraction = 0.25;
    parts.counts = "5000000 of 20000000 rows  439.3 MB";
    parts.elapsed = "0:05";
    parts.left = "0:15 left";
    return parts;
}

TEST(ProgressLayoutTest, WideTerminalsShowEveryPartWhole) {
    EXPECT_EQ(layoutProgress(writing(), 200),
              "writing " + longPath + " [#####...............] 5000000 of 20000000 rows  439.3 MB  0:05  0:15 left");
    ProgressParts convert;
    convert.fraction = 0.5;
    convert.barWidth = 30;
    convert.counts = "0/4 recordings  400.2 MB of 800.4 MB";
    convert.elapsed = "0:02";
    convert.left = "0:02 left";
    EXPECT_EQ(layoutProgress(convert, 80),
              "[###########............] 0/4 recordings  400.2 MB of 800.4 MB  0:02  0:02 left");
}

TEST(ProgressLayoutTest, NarrowTerminalsKeepTheCountsAndTheTimeLeft) {
    // A long path's line at 80 columns, and narrower.
    EXPECT_EQ(layoutProgress(writing(), 80),
              "writing /ho...42.mat [##........] 5000000 of 20000000 rows  439.3 MB  0:15 left");
    // Shorter counts: the path keeps more of itself, the time so far goes first.
    ProgressParts saving = writing();
    saving.lead = "saving ";
    saving.counts = "1.56 GB of 1.63 GB";
    EXPECT_EQ(layoutProgress(saving, 80), "saving /home/l...s/rec-0042.mat [###............] 1.56 GB of 1.63 GB  0:15 left");
    struct Case {
        int columns;
        bool bar;      // the bar is drawn
        bool elapsed;  // the time so far is shown
    };
    for (const Case& c : {Case{120, true, true}, Case{100, true, true}, Case{80, true, false}, Case{70, false, false},
                          Case{62, false, false}}) {
        SCOPED_TRACE(c.columns);
        const std::string line = layoutProgress(writing(), c.columns);
        EXPECT_LE(characters(line), c.columns - 1) << line;
        EXPECT_TRUE(contains(line, " 5000000 of 20000000 rows  439.3 MB")) << line;
        EXPECT_TRUE(line.size() > 9 && line.substr(line.size() - 9) == "0:15 left") << line;
        EXPECT_EQ(contains(line, "["), c.bar) << line;
        EXPECT_EQ(contains(line, "  0:05  "), c.elapsed) << line;
        // The path: its start and its file name, the middle left out.
        const std::size_t dots = line.find("...");
        ASSERT_NE(dots, std::string::npos) << line;
        EXPECT_EQ(line.substr(0, dots), "writing " + longPath.substr(0, dots - 8)) << line;
        const std::size_t end = line.find(' ', dots);
        const std::string tail = line.substr(dots + 3, end - dots - 3);
        EXPECT_TRUE(tail.size() >= 3 && longPath.substr(longPath.size() - tail.size()) == tail) << line;
    }
    // Too narrow for the counts and the time left together: the line is cut, never wider.
    const std::string cut = layoutProgress(writing(), 40);
    EXPECT_EQ(characters(cut), 39) << cut;
}

TEST(ProgressLayoutTest, PathsAreShortenedInTheMiddleByCharacters) {
    EXPECT_EQ(shortenInTheMiddle("/data/rec.bin", 13), "/data/rec.bin");
    EXPECT_EQ(shortenInTheMiddle("/data/recording.bin", 13), "/da...ing.bin");
    // UTF-8: characters, never a byte of one.
    EXPECT_EQ(shortenInTheMiddle("/dätä/Übung/ünd/rec.bin", 12), "/dä...ec.bin");
    EXPECT_EQ(shortenInTheMiddle("rec.bin", 2), "in");
}

}  // namespace
