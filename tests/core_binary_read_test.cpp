// Binary recordings through the reading core's contract: windows of any
// columns hold, bit for bit, the cells of libbinrec's full and windowed
// reads (through the stand-in), whatever the window, the column list, the
// time mode, the way the file was opened and the number of threads; the
// info records hold what the file declares; progress and cancelling.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <thread>

#include "core_binary_fixture.h"

using namespace binrec_testing;
using namespace core_binary_testing;

namespace {

// Rows of the recording: channel 0's sample count, at one row per sample. Samples that reach
// further are dropped: channel 4 has 25,001 samples of 8 rows each, enough for 200,008 rows, and
// the last 5 of those do not appear.
constexpr std::int64_t longest = 200'003;
// Channel 10's block is cut by the end of the file: 59,999 of its 70,000 samples are present.
constexpr std::int64_t cutBytes = 40'001;

// Rate divisor 7: 10971 rows per second, a step in milliseconds that is no
// binary fraction, so that summed times differ from products in the last
// bits. Every sample width, scan dividers 1, 2, 3, 4, 8 and odd ones (5, 7, 9),
// channels whose samples reach past the longest (dropped) or end before it
// (padded), one without samples and one truncated by the end of the file.
SampleLayout mixedLayout() {
    // An entry gives the width code (a sample takes 1 << code bytes), two dividers whose product
    // is the rows a sample spans, and the samples. Product times count decides the padding: 4 x
    // 50,000 and 5 x 40,000 both end at 200,000, so rows 200,000 to 200,002 are padded there. The
    // last entry must stay last, since SetUp cuts the file from its end.
    return makeLayout(7, {{1, 1, 1, counting(longest, 10)},
                           {0, 1, 2, counting(100'002, 3)},
                           {2, 3, 1, counting(66'668, -40'000)},
                           {1, 2, 2, counting(50'000, 7)},
                           {0, 4, 2, counting(25'001, 0)},
                           {1, 5, 1, counting(40'000, 100)},
                           {2, 7, 1, counting(28'572, -3)},
                           {0, 3, 3, counting(22'223, 1)},
                           {0, 1, 1, {}},
                           {2, 1, 3, counting(70'000, 9)}});
}

// Writes the cut recording anew for a test and holds what the core reads from it against what the
// export reads from the same file. expectWindow makes that comparison, with fullRead as the
// reference for channels and recording times and windowedTimes for window times.
class CoreBinaryReadTest : public BinrecTest {
protected:
    void SetUp() override {
        BinrecTest::SetUp();
        std::vector<unsigned char> bytes = encodeRecording(mixedLayout());
        // The last channel's 280,000 bytes lose 40,001, which leaves 239,999: 59,999 whole samples
        // of 4 bytes and 3 bytes of a broken one. At 3 rows per sample its padding starts at row
        // 179,997.
        bytes.resize(bytes.size() - cutBytes);
        path = dir.file("mixed.bin");
        testing_support::writeBytes(path, bytes);
    }
    void TearDown() override {
        // The variable belongs to the process, so a thread count set by one test would reach the
        // next. GoogleTest runs TearDown after a failed assertion too, which a line at the end of
        // the test would miss.
        unsetenv("RECREAD_THREADS");
        BinrecTest::TearDown();
    }

    // The export's full read, once per test.
    const MatrixCopy& fullRead() {
        // No rows means not read yet. GoogleTest builds a new fixture object for a test, so the
        // copy lasts as long as the test's file, and the 180 comparisons of the window test share
        // one read.
        if (full.rows == 0) {
            HostCallResult result = callReadFile(path, nullptr);
            full = returned(result);
        }
        return full;
    }

    // The window's time column as the export's windowed read gives it.
    std::vector<double> windowedTimes(std::int64_t first, std::int64_t rows) {
        if (rows == 0) return {};
        HostCallResult result = callReadFileEx(path, static_cast<std::int32_t>(first), static_cast<std::int32_t>(rows));
        return returned(result).column(0);
    }

    // Checks read against the export: each listed column's rows bit for
    // bit, the memory after them untouched.
    void expectWindow(const WindowRead& read, std::int64_t first, std::int64_t count,
                      const std::vector<std::int32_t>& columns, int time) {
        const MatrixCopy& reference = fullRead();
        // The rows the file can give: 10 from row 200,000 become 3, and 5 from row 200,103 become
        // min(5, -100), raised to 0. A failed assertion below leaves this helper, not the test
        // that called it.
        const std::int64_t rows = std::max<std::int64_t>(0, std::min<std::int64_t>(count, longest - first));
        ASSERT_EQ(read.status, RECREAD_OK);
        ASSERT_EQ(read.rows, rows);
        const std::vector<double> times =
              time == RECREAD_TIME_WINDOW ? windowedTimes(first, rows) : std::vector<double>{};
        for (std::size_t k = 0; k < columns.size(); ++k) {
            const double* column = read.column(k);
            for (std::int64_t r = 0; r < rows; ++r) {
                // In window mode row r of the time column is compared with row r of the export's
                // windowed read; channels and recording times are looked up at row first + r of
                // the full read.
                const double expected = columns[k] == 0 && time == RECREAD_TIME_WINDOW
                                              ? times[static_cast<std::size_t>(r)]
                                              : reference.at(static_cast<std::size_t>(first + r),
                                                             static_cast<std::size_t>(columns[k]));
                ASSERT_TRUE(sameBits(column[r], expected)) << "column " << columns[k] << ", row " << first + r << ": "
                                                           << column[r] << " instead of " << expected;
            }
            // Starts at the rows delivered, not at the count, so rows cut off by the file's end
            // are checked along with the spare ones: of 10 rows asked from 200,000, cells 3 to 12
            // must keep their mark.
            for (std::size_t r = static_cast<std::size_t>(rows); r < read.stride; ++r) {
                ASSERT_TRUE(isUntouched(column[r])) << "column " << columns[k] << " written past the window at " << r;
            }
        }
    }

    std::string path;
    MatrixCopy full;
};

std::vector<std::int32_t> allColumns() {
    // Column 0 is the time and column c is channel c - 1, so 10 channels make 11 columns.
    std::vector<std::int32_t> columns(11);
    for (std::int32_t c = 0; c < 11; ++c) columns[static_cast<std::size_t>(c)] = c;
    return columns;
}

TEST_F(CoreBinaryReadTest, WindowsOfColumnListsAreTheExportsCells) {
    ASSERT_EQ(fullRead().rows, static_cast<std::size_t>(longest));
    ASSERT_EQ(fullRead().columns, 11u);
    BinaryHandle recording(path);
    ASSERT_EQ(recording.status, RECREAD_OK);
    struct Window {
        const char* what;
        std::int64_t first;
        std::int64_t count;
    };
    // Row 12,347 is no multiple of 2, 3, 4, 5, 7, 8 or 9, so that window starts inside a sample's
    // run in each channel with a divider above 1. The window from 65,535 starts one row before a
    // multiple of 65,536 and is longer than a piece.
    const Window windows[] = {
          {"the first row", 0, 1},
          {"the start", 0, 10},
          {"everything", 0, longest},
          {"across pieces of 65536 rows", 65'535, 70'000},
          {"inside sample runs", 12'347, 131'075},
          {"where the truncated channel starts padding", 179'990, 20},
          {"where channels of dividers 4 and 5 pad", 199'999, 4},
          {"the end", longest - 5, 5},
          {"past the end", longest - 3, 10},
          {"at the end", longest, 5},
          {"far past the end", longest + 100, 5},
          {"no rows", 1, 0},
    };
    std::vector<std::int32_t> reversed = allColumns();
    std::reverse(reversed.begin(), reversed.end());
    const std::vector<std::int32_t> lists[] = {
          allColumns(), {0}, {10}, {5, 0, 2}, {3, 3, 3}, {8, 9}, reversed,
    };
    for (const Window& window : windows) {
        for (const std::vector<std::int32_t>& columns : lists) {
            for (int time : {RECREAD_TIME_WINDOW, RECREAD_TIME_RECORDING}) {
                SCOPED_TRACE(std::string(window.what) + ", " + std::to_string(columns.size()) + " columns from " +
                             std::to_string(columns[0]) + (time == RECREAD_TIME_WINDOW ? ", window" : ", recording") +
                             " times");
                expectWindow(readWindow(recording.handle, window.first, window.count, &columns, time), window.first,
                             window.count, columns, time);
            }
        }
        // No list: every column in order.
        SCOPED_TRACE(window.what);
        expectWindow(readWindow(recording.handle, window.first, window.count, nullptr, RECREAD_TIME_WINDOW),
                     window.first, window.count, allColumns(), RECREAD_TIME_WINDOW);
    }
}

TEST_F(CoreBinaryReadTest, ALongColumnListIsReadInSeveralBatches) {
    // 128 columns: a batch holds 65536 rows of each.
    std::vector<std::int32_t> columns(128);
    // 7 and 11 share no factor, so 11 neighbouring entries name the 11 columns once each, in the
    // order 0, 7, 3, 10, 6 and so on; the time column comes up 12 times.
    for (std::size_t k = 0; k < columns.size(); ++k) columns[k] = static_cast<std::int32_t>((k * 7) % 11);
    BinaryHandle recording(path);
    for (int time : {RECREAD_TIME_WINDOW, RECREAD_TIME_RECORDING}) {
        expectWindow(readWindow(recording.handle, 130'000, 70'003, &columns, time), 130'000, 70'003, columns, time);
    }
}

TEST_F(CoreBinaryReadTest, ConsecutiveWindowsContinueTheFullReadsTimes) {
    const MatrixCopy& reference = fullRead();
    BinaryHandle recording(path);
    const std::vector<std::int32_t> columns = {0, 3};
    // The sizes are used in turn: six windows cover 167,544 rows, and the seventh, asking for
    // 65,536, gets the 32,459 that are left.
    const std::int64_t sizes[] = {1000, 65'536, 7, 100'000, 1};
    std::vector<double> times;
    std::vector<double> channel;
    for (std::size_t i = 0; static_cast<std::int64_t>(times.size()) < longest; ++i) {
        const std::int64_t first = static_cast<std::int64_t>(times.size());
        // A windowed read in between must not disturb the sum carried over.
        if (i % 2 == 1) {
            ASSERT_EQ(readWindow(recording.handle, 5, 3, &columns, RECREAD_TIME_WINDOW).status, RECREAD_OK);
        }
        WindowRead read = readWindow(recording.handle, first, sizes[i % 5], &columns, RECREAD_TIME_RECORDING, 0);
        ASSERT_EQ(read.status, RECREAD_OK);
        // The next start follows from the rows collected so far, so a read that gave none would
        // repeat without end.
        ASSERT_GT(read.rows, 0);
        times.insert(times.end(), read.column(0), read.column(0) + read.rows);
        channel.insert(channel.end(), read.column(1), read.column(1) + read.rows);
    }
    ASSERT_EQ(times.size(), reference.rows);
    EXPECT_TRUE(std::equal(times.begin(), times.end(), reference.column(0).begin(), sameBits));
    EXPECT_TRUE(std::equal(channel.begin(), channel.end(), reference.column(3).begin(), sameBits));

    // Backwards, the sum starts again from row 0 and still gives the full read's times.
    for (std::int64_t first : {longest - 10, std::int64_t{150'000}, std::int64_t{3}}) {
        SCOPED_TRACE(first);
        expectWindow(readWindow(recording.handle, first, 10, &columns, RECREAD_TIME_RECORDING), first, 10, columns,
                     RECREAD_TIME_RECORDING);
    }
    // The full read's late times differ from the windowed read's in the last bits.
    const std::vector<double> windowed = windowedTimes(longest - 10, 10);
    // Guards the test itself: if both time modes gave the same bits, the comparisons above could
    // not tell one from the other.
    EXPECT_FALSE(std::equal(windowed.begin(), windowed.end(), reference.column(0).end() - 10, sameBits));
}

TEST_F(CoreBinaryReadTest, SeveralThreadsWriteWhatOneWrites) {
    std::vector<std::int32_t> columns = allColumns();
    columns.push_back(4);
    columns.push_back(0);
    setenv("RECREAD_THREADS", "1", 1);
    BinaryHandle recording(path);
    const WindowRead single = readWindow(recording.handle, 12'347, 187'000, &columns, RECREAD_TIME_RECORDING);
    ASSERT_EQ(single.status, RECREAD_OK);
    expectWindow(single, 12'347, 187'000, columns, RECREAD_TIME_RECORDING);
    for (const char* threads : {"2", "3", "8", "16"}) {
        SCOPED_TRACE(threads);
        // The handle stays open while the variable changes, and the read goes back to row 12,347,
        // so the summed times are built up again for this thread count.
        setenv("RECREAD_THREADS", threads, 1);
        const WindowRead several = readWindow(recording.handle, 12'347, 187'000, &columns, RECREAD_TIME_RECORDING);
        ASSERT_EQ(several.status, RECREAD_OK);
        EXPECT_EQ(std::memcmp(single.cells.data(), several.cells.data(), single.cells.size() * sizeof(double)), 0);
    }
}

TEST_F(CoreBinaryReadTest, ADescriptorReadsAsThePathDoesWithoutItsOffset) {
    BinaryHandle byPath(path);
    const WindowRead expected = readWindow(byPath.handle, 0, longest, nullptr, RECREAD_TIME_WINDOW);
    ASSERT_EQ(expected.status, RECREAD_OK);
    for (int closeFd : {0, 1}) {
        SCOPED_TRACE(closeFd);
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        // A position other than 0 shows whether the reads depend on the descriptor's offset or
        // move it: it must still be 123 after the whole file was read.
        ASSERT_EQ(::lseek(fd, 123, SEEK_SET), 123);
        recread_binary* handle = nullptr;
        ASSERT_EQ(recread_binary_open_fd(fd, closeFd, &handle), RECREAD_OK);
        const WindowRead read = readWindow(handle, 0, longest, nullptr, RECREAD_TIME_WINDOW);
        EXPECT_EQ(read.status, RECREAD_OK);
        ASSERT_EQ(read.cells.size(), expected.cells.size());
        EXPECT_EQ(std::memcmp(read.cells.data(), expected.cells.data(), read.cells.size() * sizeof(double)), 0);
        EXPECT_EQ(recread_binary_error(handle)->path, nullptr);
        EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 123);
        recread_binary_close(handle);
        if (closeFd != 0) {
            // F_GETFD fails on a closed descriptor, which tells whether closing the handle took
            // the descriptor with it or left it to the caller.
            EXPECT_EQ(::fcntl(fd, F_GETFD), -1);
        } else {
            EXPECT_NE(::fcntl(fd, F_GETFD), -1);
            ::close(fd);
        }
    }
}

TEST_F(CoreBinaryReadTest, InfoRecordsHoldWhatTheFileDeclares) {
    const SampleLayout layout = mixedLayout();
    const std::int64_t fileSize = static_cast<std::int64_t>(encodeRecording(layout).size()) - cutBytes;
    BinaryHandle recording(path);
    recread_binary_info info{};
    ASSERT_EQ(recread_binary_info_get(recording.handle, &info), RECREAD_OK);
    EXPECT_EQ(info.base_rate, 10971);
    EXPECT_EQ(info.rate_divisor, 7);
    EXPECT_EQ(info.channels, 10);
    EXPECT_EQ(info.truncated, 1);
    EXPECT_EQ(info.rows, longest);
    EXPECT_EQ(info.file_size, fileSize);
    // The summary export agrees.
    HostCallResult summary = callGetFileInfo(path);
    EXPECT_EQ(returned(summary).values,
              (std::vector<double>{10971, 10, static_cast<double>(longest)}));

    const std::int64_t samples[] = {longest, 100'002, 66'668, 50'000, 25'001, 40'000, 28'572, 22'223, 0, 59'999};
    for (std::int32_t i = 0; i < 10; ++i) {
        SCOPED_TRACE(i);
        const SampleChannel& stored = layout.channels[static_cast<std::size_t>(i)];
        recread_channel_info channel{};
        ASSERT_EQ(recread_binary_channel(recording.handle, i, &channel), RECREAD_OK);
        EXPECT_EQ(channel.width_code, stored.widthCode);
        EXPECT_EQ(channel.width, 1 << stored.widthCode);
        EXPECT_EQ(channel.divider_a, stored.dividerA);
        EXPECT_EQ(channel.divider_b, stored.dividerB);
        EXPECT_EQ(channel.scan_divider, stored.dividerA * stored.dividerB);
        EXPECT_EQ(channel.rate, 10971.0 / (stored.dividerA * stored.dividerB));
        EXPECT_EQ(channel.data_offset, stored.dataOffset);
        EXPECT_EQ(channel.data_length, stored.dataLength);
        // The data begin after 36 bytes of header, 40 for each of the 10 channels and 2 more, at
        // byte 438; the stored offset counts from there.
        EXPECT_EQ(channel.data_position, 36 + 40 * 10 + 2 + std::int64_t{stored.dataOffset});
        // Shifting by the width code divides the bytes by the sample width: 280,000 >> 2 is 70,000
        // for the last channel, whose declared length the cut does not change.
        EXPECT_EQ(channel.declared_samples, std::int64_t{stored.dataLength} >> stored.widthCode);
        EXPECT_EQ(channel.samples, samples[i]);
        EXPECT_EQ(channel.truncated, i == 9 ? 1 : 0);
    }
}

// A progress callback that records its calls and may stop the read.
struct ProgressLog {
    // Counts calls from 1. The comparison comes after the call is logged, when the size is at
    // least 1, so 0 matches no call.
    int stopAtCall = 0;  // 0: never
    std::vector<std::uint64_t> done;
    std::vector<std::uint64_t> total;
    bool otherThread = false;
    std::thread::id caller = std::this_thread::get_id();

    // Static, so that its address can serve as the callback, with the log passed as user.
    // Returning 1 makes the read end with RECREAD_E_CANCELLED; otherThread stays set once a call
    // came from elsewhere.
    static int report(void* user, std::uint64_t done, std::uint64_t total) {
        auto* log = static_cast<ProgressLog*>(user);
        log->done.push_back(done);
        log->total.push_back(total);
        log->otherThread = log->otherThread || std::this_thread::get_id() != log->caller;
        return static_cast<int>(log->done.size()) == log->stopAtCall ? 1 : 0;
    }
};

TEST_F(CoreBinaryReadTest, ProgressCountsBytesAndCellsAndCanStopTheRead) {
    BinaryHandle recording(path);
    // Channel 0 holds 2-byte samples, one per row: 1000 rows of time and channel are 2000 cells and 2000 bytes.
    ProgressLog small;
    recread_binary_set_progress(recording.handle, &ProgressLog::report, &small);
    const std::vector<std::int32_t> timeAndFirst = {0, 1};
    ASSERT_EQ(readWindow(recording.handle, 100, 1000, &timeAndFirst, RECREAD_TIME_WINDOW).status, RECREAD_OK);
    EXPECT_EQ(small.done, (std::vector<std::uint64_t>{4000}));
    EXPECT_EQ(small.total, (std::vector<std::uint64_t>{4000}));

    // Two batches of 128 columns, on several threads.
    setenv("RECREAD_THREADS", "8", 1);
    std::vector<std::int32_t> columns(128);
    for (std::size_t k = 0; k < columns.size(); ++k) columns[k] = static_cast<std::int32_t>(k % 11);
    ProgressLog whole;
    recread_binary_set_progress(recording.handle, &ProgressLog::report, &whole);
    expectWindow(readWindow(recording.handle, 0, 70'000, &columns, RECREAD_TIME_WINDOW), 0, 70'000, columns,
                 RECREAD_TIME_WINDOW);
    // 70,000 rows make a batch of 65,536 and one of 4,464, with one call for each; the total is
    // known in full at the first.
    ASSERT_EQ(whole.done.size(), 2u);
    EXPECT_LT(whole.done[0], whole.done[1]);
    EXPECT_EQ(whole.done[1], whole.total[1]);
    EXPECT_EQ(whole.total[0], whole.total[1]);
    // Even with 8 threads asked for, the callback runs on the thread that called the read.
    EXPECT_FALSE(whole.otherThread);

    ProgressLog stopped;
    stopped.stopAtCall = 1;
    recread_binary_set_progress(recording.handle, &ProgressLog::report, &stopped);
    const WindowRead cancelled = readWindow(recording.handle, 0, 70'000, &columns, RECREAD_TIME_WINDOW);
    EXPECT_EQ(cancelled.status, RECREAD_E_CANCELLED);
    // WindowRead starts with rows at -1, so the read itself set the 0: a stopped read counts no
    // rows, though progress had been reported for the first batch.
    EXPECT_EQ(cancelled.rows, 0);
    EXPECT_EQ(recread_binary_error(recording.handle)->status, RECREAD_E_CANCELLED);
    EXPECT_EQ(stopped.done.size(), 1u);
    // Batch 2 was never read: the last rows are as they were.
    EXPECT_TRUE(isUntouched(cancelled.column(0)[69'999]));

    // Without a callback the handle reads on.
    recread_binary_set_progress(recording.handle, nullptr, nullptr);
    EXPECT_EQ(readWindow(recording.handle, 0, 70'000, &columns, RECREAD_TIME_WINDOW).status, RECREAD_OK);
    EXPECT_EQ(stopped.done.size(), 1u);
}

}  // namespace
