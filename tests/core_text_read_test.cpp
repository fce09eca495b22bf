// Reads of a text recording through the reading core: the whole result
// against libtxtrec's export in the stand-in, and every column read alone
// against the whole result, bit for bit; with one thread and several; the
// time column; progress and cancelling.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core_text_fixture.h"

using namespace core_text_test;
using namespace testing_support;
using txtrec_test::headerText;

namespace {

// Checks the core's reads by agreement: the tests write a header and data file, then have the same
// recording read along several paths and compare the doubles by their bytes. Hand-written tables
// fix what the values must be, while random and large files only need the paths to agree. The
// thread count goes to the core through the process environment, so it is state shared by all
// tests here and has to be cleared after each one.
class CoreTextReadTest : public CoreTextTest {
protected:
    void TearDown() override {
        // An ASSERT that fails leaves the test body at once, so the variable is cleared here and
        // not at the end of the tests that set it. Otherwise later tests in the same process would
        // run with that thread count.
        unsetenv("RECREAD_THREADS");
        CoreTextTest::TearDown();
    }

    // The recording read whole by the core, by the export, and column by
    // column by the core: all three the same bits. The core's result.
    TextResult expectSameEverywhere(const std::string& header, const char* list) {
        TextHandle handle(header);
        EXPECT_EQ(handle.status, RECREAD_OK);
        TextResult whole = readWhole(handle, list);
        EXPECT_EQ(whole.status, RECREAD_OK);
        // The export opens the recording by its header path and does not share the handle, so the
        // two results come from separate opens.
        MatrixCopy exported = read(header, list);
        EXPECT_EQ(exported.rows, whole.rows);
        EXPECT_EQ(exported.columns, whole.columns);
        EXPECT_TRUE(sameBits(exported.values, whole.values)) << "the export reads otherwise";
        // Column 0, the time column, is included. A mismatch is reported and the loop goes on, so
        // one run shows every column that differs.
        for (std::size_t c = 0; c < whole.columns; ++c) {
            EXPECT_TRUE(sameBits(readColumn(handle, list, static_cast<std::int64_t>(c)), whole.column(c)))
                  << "column " << c;
        }
        return whole;
    }
};

TEST_F(CoreTextReadTest, EveryColumnAloneIsTheColumnOfTheWholeRead) {
    struct Case {
        const char* label;
        int channels;
        int points;
        std::string data;
        const char* list;
        std::vector<double> expected;  // the columns after the time column, one after another
    };
    // Unless the file ends there, a value counts only if a blank follows it, which is why most
    // lines end in a blank before the line feed. Without a list the values fill the matrix in file
    // order, whatever line they stand on. With a list each named line starts at its own column:
    // for "A 1 2 3 \nB 4 \n" and a:b:c with 2 points, the 3 lands in b's first row, then B's 4
    // overwrites it, giving 1 2, 4 0, 0 0. A name listed twice fills only its first column.
    const Case cases[] = {
          {"sequential, one line per channel", 3, 2, "A 1 2 \nB 3 4 \nC 5 6 \n", nullptr, {1, 2, 3, 4, 5, 6}},
          {"sequential, fewer and more values than DataPoints", 3, 3, "A 1 2 \nB 3 4 5 6 7 \nC 8 \n", nullptr,
           {1, 2, 3, 4, 5, 6, 7, 8, 0}},
          {"sequential, values past the matrix dropped", 2, 2, "A 1 2 3 4 5 6 \n", nullptr, {1, 2, 3, 4}},
          {"sequential, a carriage return between blanks is no value", 2, 2, "A 1 \r 2 \r, 3\r \r\n", nullptr,
           {1, 2, 0, 3}},
          {"sequential, nameless lines and dropped values", 2, 3, "A 1 2\n 3 \nB 4,5 5\r\n 6 7", nullptr,
           {1, 3, 4.5, 6, 7, 0}},
          {"selection with duplicates and a miss", 2, 2, "A 1 2 \nB 3 4 \n", "B:zz:a:b",
           {3, 4, 0, 0, 1, 2, 0, 0}},
          {"selected line with more values runs into the next column", 2, 2, "A 1 2 3 \nB 4 \n", "a:b:c",
           {1, 2, 4, 0, 0, 0}},
          {"selected line with fewer values than DataPoints", 2, 4, "A 1 \nB 2 3 \n", "B:A", {2, 3, 0, 0, 1, 0, 0, 0}},
          {"nameless lines continue a skipped or a listed line", 3, 3, "Q 9 \n 9 \nA 1 \n 2 \nQ 9 \n 9 \nB 3 ", "A:B",
           {1, 2, 0, 3, 0, 0}},
          {"continuations of a skipped line stay skipped where a listed line would reach the next column", 2, 2,
           "A 1 \nQ 9 \n 7 \n 8 9 \n", "A:B", {1, 0, 0, 0}},
          {"a repeated line overwrites the earlier one", 2, 2, "A 1 2 \nB 3 4 \nA 5 \n", "A:B", {5, 2, 3, 4}},
          {"the last listed line runs past the matrix", 1, 2, "X 1 \nA 1 2 3 4 \n", "A", {1, 2}},
          {"a line that spills over and one that overwrites the spill", 2, 2, "A 1 2 3 \nB 9 \n", "A:B", {1, 2, 9, 0}},
          {"empty list is no list", 2, 2, "A 1 2 \nB 3 4 \n", ":::", {1, 2, 3, 4}},
          {"names differing in case and tabs", 2, 2, "fp1 1 2 \nFP2\t 3 4 \n", "FP1:fp2\t", {1, 2, 3, 4}},
          {"empty data file", 2, 2, "", "A", {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TextResult whole = expectSameEverywhere(writeRecording(headerText(c.channels, c.points, 1000), c.data), c.list);
        // Skipping the first c.points cells leaves out the time column. The vectors must also
        // agree in length, so this checks the number of columns as well: four listed names with 2
        // points need eight expected values, misses and duplicates included.
        EXPECT_EQ(std::vector<double>(whole.values.begin() + c.points, whole.values.end()), c.expected);
    }
}

// Random data files with every kind of line the rules know, read with and
// without lists.
std::string randomData(unsigned seed) {
    // The standard fixes the sequence of mt19937, so a seed named in a failure gives the same file
    // again. Taking the remainder keeps that property, which the library's distributions do not
    // promise across implementations.
    std::mt19937 random(seed);
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    // The picks below use the literal sizes 8 and 12, so they must change along with these two
    // arrays. Names that differ only in case make repeated channels likely, and "d,e" is there to
    // be found by the list entry "d.e".
    const char* names[] = {"A", "b", "C", "a", "Zed", "c", "B", "d,e"};
    const char* values[] = {"1", "-2.5", "3,25", "1e3", "0.000001", "x", ".5", "7\t8", "1\r2", "-0", "\r", ","};
    std::string text;
    const int lines = 1 + pick(14);
    for (int l = 0; l < lines; ++l) {
        const int shape = pick(10);
        if (shape == 0) {
            text += pick(2) == 0 ? "\n" : "word\n";
            continue;
        }
        if (shape != 1) text += names[pick(8)];  // shape 1: the line starts with a blank
        text += shape == 2 ? "  " : " ";
        // One line in five gets 10 to 29 values, more than the 7 points a recording has at most,
        // so it runs over into further columns. The others get 0 to 6.
        const int count = pick(5) == 0 ? 10 + pick(20) : pick(7);
        for (int v = 0; v < count; ++v) {
            text += values[pick(12)];
            text += pick(8) == 0 ? "  " : " ";
        }
        if (pick(4) == 0) text += values[pick(12)];  // dropped by the line feed
        text += pick(5) == 0 ? "\r\n" : "\n";
    }
    if (pick(3) == 0) text += "A 5 6";  // no final line feed
    return text;
}

TEST_F(CoreTextReadTest, RandomDataFilesColumnByColumn) {
    const char* lists[] = {nullptr, "A", "b:a", "C:A:C", "zz:B", "a:b:c:d.e", "Zed:c:b:a"};
    for (unsigned seed = 1; seed <= 60; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        // Runs through 1 to 7 points: seed 6 gives 7, seed 7 gives 1 again.
        const int points = 1 + static_cast<int>(seed % 7);
        const std::string header = writeRecording(headerText(4, points, 1000), randomData(seed));
        for (const char* list : lists) {
            SCOPED_TRACE(list != nullptr ? list : "no list");
            expectSameEverywhere(header, list);
        }
    }
}

// Over 8 MiB, so that several threads parse the whole read: the core's
// result is the export's with any number of threads, and each column read
// alone is that result's column.
TEST_F(CoreTextReadTest, LargeDataFileWithSeveralThreads) {
    const int points = 100'000;
    std::mt19937 random(7);
    // Puts a blank after each value, so the last one survives the line feed unless the ending
    // itself begins with a value. An empty name makes the line start with a blank and so continue
    // the line before it.
    auto channelLine = [&](const std::string& name, int count, const char* ending) {
        std::string line = name + " ";
        char value[32];
        for (int i = 0; i < count; ++i) {
            // Every 101st value has a decimal comma, so both notations occur throughout the file.
            // The longest text, "-1000,999 ", takes 10 characters and fits the buffer.
            int size = std::snprintf(value, sizeof value, i % 101 == 0 ? "%d,%03u " : "%d.%03u ",
                                     static_cast<int>(random() % 2000) - 1000, static_cast<unsigned>(random() % 1000));
            line.append(value, static_cast<std::size_t>(size));
        }
        return line + ending;
    };
    // The order of these lines matters. With the list below, Fp2's 3000 extra values fall into
    // F3's column and are then overwritten by F3's own line. F3 has 95,000 values and its
    // continuation 999, so the column's last 4001 rows stay zero.
    std::string data;
    data += channelLine("Fp1", points, "\n");
    data += channelLine("Fp2", points + 3000, "\n");   // spills into the next column
    data += channelLine("F3", points - 5000, "\r\n");  // short, CRLF
    data += channelLine("", 999, "\n");                // continues F3
    data += channelLine("F4", points, "7\n");          // the value before the line feed is dropped
    data += channelLine("Unlisted", 20'000, "\n");
    data += channelLine("fp1", 1000, "\n");            // the same channel again
    const std::string fillers[] = {"F1", "F2", "F5", "F6"};
    for (std::size_t n = 0; data.size() <= (std::size_t{8} << 20); ++n) data += channelLine(fillers[n % 4], points, "\n");
    const std::string header = writeRecording(headerText(6, points, 500), data);
    // The cast gives both elements the type const char*; a bare nullptr has a type of its own, and
    // the loop's list type could not be deduced.
    for (const char* list : {static_cast<const char*>(nullptr), "F4:fp2:F3:x:F1:fP1"}) {
        SCOPED_TRACE(list != nullptr ? list : "no list");
        setenv("RECREAD_THREADS", "1", 1);
        TextHandle handle(header);
        TextResult single = readWhole(handle, list);
        ASSERT_EQ(single.status, RECREAD_OK);
        setenv("RECREAD_THREADS", "5", 1);
        TextResult several = expectSameEverywhere(header, list);
        EXPECT_TRUE(sameBits(single.values, several.values));
        // A last cell other than zero shows that values reached the end of the matrix. With the
        // list it is the last value of the Fp1 line, since the later fp1 line replaces only the
        // first 1000 rows.
        EXPECT_NE(several.values[several.values.size() - 1], 0.0);
    }
}

// Row r of the time column is the sum of r steps, not r x step: for these
// intervals the two part from row 6 or 10 on.
TEST_F(CoreTextReadTest, TimeColumnIsARepeatedSum) {
    for (int interval : {3, 1, 7, 2000, -250}) {
        SCOPED_TRACE("interval " + std::to_string(interval));
        const int points = 40;
        const std::string header = writeRecording(headerText(1, points, interval), "A 1 \n");
        TextHandle handle(header);
        ASSERT_EQ(handle.status, RECREAD_OK);
        // Keep both divisions in this order: the next check compares exactly, and interval /
        // 1000.0 can round differently. An interval of 2000 gives 1000 / 500 = 2, and -250 gives
        // 1000 / -4000 = -0.25.
        const double step = 1000.0 / (1000000.0 / interval);
        EXPECT_EQ(handle.info().step_ms, step);
        std::vector<double> sum(points);
        double t = 0.0;
        bool partsFromProduct = false;
        for (int r = 0; r < points; ++r) {
            sum[static_cast<std::size_t>(r)] = t;
            partsFromProduct = partsFromProduct || t != r * step;
            t += step;
        }
        // Steps of 2 and -0.25 are exact in binary, so 40 additions of them never round and the
        // sum equals the product. The other steps are rounded, and this makes sure that the test
        // really tells the two methods apart.
        EXPECT_EQ(partsFromProduct, interval != 2000 && interval != -250);
        EXPECT_TRUE(sameBits(readColumn(handle, nullptr, 0), sum));
        TextResult whole = expectSameEverywhere(header, nullptr);
        EXPECT_TRUE(sameBits(whole.column(0), sum));
    }
}

// Serves as the user pointer of the progress callback. It takes the thread that constructs it as
// the expected caller, so build it on the thread that makes the read.
struct ProgressLog {
    std::thread::id caller = std::this_thread::get_id();
    std::uint64_t calls = 0;
    std::uint64_t last = 0;
    std::uint64_t total = 0;
    bool ordered = true;  // done grows, total stays, done never beyond total
    bool onCaller = true;
    std::uint64_t stopAt = 0;  // 0: never stop

    static int report(void* user, std::uint64_t done, std::uint64_t total) {
        auto& log = *static_cast<ProgressLog*>(user);
        // The first call has nothing to be compared with. Reporting the same done twice is
        // accepted; only a step back or a changed total counts as disorder.
        if (log.calls > 0 && (done < log.last || total != log.total)) log.ordered = false;
        if (done > total) log.ordered = false;
        if (std::this_thread::get_id() != log.caller) log.onCaller = false;
        log.last = done;
        log.total = total;
        ++log.calls;
        // The current call is already counted, so stopAt = 1 cancels on the very first report. A
        // nonzero result asks the core to stop.
        return log.stopAt != 0 && log.calls >= log.stopAt;
    }
};

TEST_F(CoreTextReadTest, ProgressOnTheCallingThreadAndCancelling) {
    std::string data;
    char value[16];
    for (int line = 0; line < 4; ++line) {
        data.append(1, 'C').append(std::to_string(line));
        for (int i = 0; i < 500'000; ++i) {
            // Values stay between 1000 and 9999, so each takes exactly 5 bytes with its blank. A
            // line is then 2,500,004 bytes and the file 10,000,016, above the 8 MiB asserted
            // below.
            data.append(value, static_cast<std::size_t>(std::snprintf(value, sizeof value, " %d", 1000 + i % 9000)));
        }
        data += " \n";
    }
    ASSERT_GT(data.size(), std::size_t{8} << 20);
    const std::string header = writeRecording(headerText(4, 500'000, 1000), data);
    const auto fileBytes = static_cast<std::uint64_t>(data.size());
    // Room for the time column and all four channels, the largest result this recording has
    // without a list; the calls below need less.
    std::vector<double> cells(500'000 * 5);
    for (const char* threads : {"1", "4"}) {
        SCOPED_TRACE(std::string("threads ") + threads);
        setenv("RECREAD_THREADS", threads, 1);
        struct Call {
            const char* label;
            int (*run)(recread_text*, double*);
            std::uint64_t total;
        };
        // The lambdas capture nothing, so they convert to plain function pointers. The column read
        // on a handle not yet scanned reports a total of twice the file size, and that total has
        // to hold from the first report to the last.
        const Call calls[] = {
              {"scan", [](recread_text* h, double*) { return recread_text_scan(h, nullptr, nullptr); }, fileBytes},
              {"read", [](recread_text* h, double* d) { return recread_text_read(h, "C2:C0", d); }, fileBytes},
              {"column with a scan", [](recread_text* h, double* d) { return recread_text_read_column(h, "C3", 1, d); },
               2 * fileBytes},
        };
        for (const Call& call : calls) {
            SCOPED_TRACE(call.label);
            TextHandle handle(header);
            ProgressLog log;
            recread_text_set_progress(handle.handle, &ProgressLog::report, &log);
            ASSERT_EQ(call.run(handle.handle, cells.data()), RECREAD_OK);
            EXPECT_GT(log.calls, 0u);
            EXPECT_TRUE(log.ordered);
            EXPECT_TRUE(log.onCaller);
            EXPECT_EQ(log.total, call.total);
            EXPECT_EQ(log.last, log.total);

            ProgressLog stop;
            stop.stopAt = 1;
            // A new handle, because the first one has already been through the call, and a column
            // read on it could skip the scan whose cancelling is tested here.
            TextHandle fresh(header);
            recread_text_set_progress(fresh.handle, &ProgressLog::report, &stop);
            EXPECT_EQ(call.run(fresh.handle, cells.data()), RECREAD_E_CANCELLED);
            EXPECT_EQ(fresh.error().status, RECREAD_E_CANCELLED);
            // No report may follow the one that asked to stop, with four threads as with one.
            EXPECT_EQ(stop.calls, 1u);
            // Without the callback the same handle reads again.
            recread_text_set_progress(fresh.handle, nullptr, nullptr);
            EXPECT_EQ(call.run(fresh.handle, cells.data()), RECREAD_OK);
        }
    }
    // A column read after a scan parses only its lines: about a quarter of the file.
    TextHandle handle(header);
    ASSERT_EQ(recread_text_scan(handle.handle, nullptr, nullptr), RECREAD_OK);
    ProgressLog log;
    recread_text_set_progress(handle.handle, &ProgressLog::report, &log);
    ASSERT_EQ(recread_text_read_column(handle.handle, nullptr, 2, cells.data()), RECREAD_OK);
    // Column 2 without a list is the second channel, whose values all stand on line C1. Its
    // 2,500,004 bytes lie between the bounds 2,000,003 and 3,333,338.
    EXPECT_GT(log.total, fileBytes / 5);
    EXPECT_LT(log.total, fileBytes / 3);
    // The last row: 499,999 % 9000 is 4999, so the cell holds 5999.
    EXPECT_EQ(cells[499'999], 1000 + 499'999 % 9000);
    ProgressLog stop;
    stop.stopAt = 1;
    recread_text_set_progress(handle.handle, &ProgressLog::report, &stop);
    EXPECT_EQ(recread_text_read_column(handle.handle, nullptr, 3, cells.data()), RECREAD_E_CANCELLED);
    EXPECT_EQ(stop.calls, 1u);
}

}  // namespace
