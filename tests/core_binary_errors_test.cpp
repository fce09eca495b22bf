// Failures of binary recordings through the reading core's contract: each
// status from a small damaged file or a wrong call, with its detail (errno,
// file, channel, value, what); handles whose open failed; memory refused by
// the host's allocation hook; and what recread_identify makes of files.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>

#include "core_binary_fixture.h"
#include "support/child_process.h"

using namespace binrec_testing;
using namespace core_binary_testing;

namespace {

using CoreBinaryErrorsTest = BinrecTest;

// Each channel spans the same 8 rows, since its samples times its two dividers come to 8: 8 × 1 ×
// 1, 4 × 1 × 2 and 4 × 2 × 1. The three width codes differ, so a test can break one field of one
// channel and leave the other two valid.
SampleLayout threeChannels() {
    return makeLayout(75, {{1, 1, 1, counting(8, 0)}, {0, 1, 2, counting(4, 0)}, {2, 2, 1, counting(4, 0)}});
}

// The parts of a recread_error that change from case to case; expectError holds the others fixed.
struct Expected {
    int status;
    int systemError;
    // Counted from 1, with 0 for an error that belongs to no channel: breaking layout.channels[1]
    // is expected to name channel 2.
    int channel;
    long long value;
};

// Fits only errors that concern the recording and were met through a path: it demands
// RECREAD_FILE_RECORDING, a path, and neither key nor what. Argument errors, refused memory and
// handles opened from a descriptor carry no path, so their tests check the fields one by one. A
// failed ASSERT leaves this helper alone; the calling test goes on.
void expectError(const recread_error* error, const Expected& expected, const std::string& path) {
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->status, expected.status) << recread_strerror(error->status);
    EXPECT_EQ(error->system_error, expected.systemError);
    EXPECT_EQ(error->file, RECREAD_FILE_RECORDING);
    EXPECT_EQ(error->channel, expected.channel);
    EXPECT_EQ(error->value, expected.value);
    ASSERT_NE(error->path, nullptr);
    // Compares the text, not the pointers, because one side is a std::string.
    EXPECT_EQ(error->path, path);
    EXPECT_EQ(error->key, nullptr);
    EXPECT_EQ(error->what, nullptr);
}

// Files that are no recording at all and recordings with one thing broken run through the same
// checks: the open's status, the error's detail, then what the failed handle answers to later
// calls.
TEST_F(CoreBinaryErrorsTest, EachDamagedRecordingHasItsStatusAndDetail) {
    ASSERT_EQ(::mkdir(dir.file("folder.bin").c_str(), 0700), 0);
    const std::string socketPath = dir.file("socket.bin");
    // bind alone puts the socket's file in the folder, so nothing needs to listen or connect. The
    // descriptor is kept until the cases are done.
    const int listening = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listening, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Copies the closing zero as well, so the folder's path plus the name must be shorter than
    // sun_path (108 bytes on Linux).
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
    ASSERT_EQ(::bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    struct Case {
        const char* what;
        std::size_t keepBytes;  // the file is cut to this length (0: kept whole)
        // -2 breaks no channel either but empties the file; keepBytes cannot ask for that, as its
        // 0 already means the whole file.
        int channel;            // channel (from 0) to break, -1 for none
        std::uint8_t widthCode, dividerA, dividerB;
        Expected expected;
        std::string path;  // instead of a damaged recording
    };
    // The cuts sit one byte before a boundary: the header takes 36 bytes, so 35 is too short, and
    // three table entries of 40 bytes end at 156, so 155 loses the last byte of the third. In the
    // width code cases value carries the code that was found. Only the missing file and the folder
    // come with an errno; the device and the socket are turned down with 0.
    const Case cases[] = {
          {"a missing file", 0, -1, 0, 0, 0, {RECREAD_E_OPEN, ENOENT, 0, 0}, dir.file("missing.bin")},
          {"a folder", 0, -1, 0, 0, 0, {RECREAD_E_NOT_REGULAR, EISDIR, 0, 0}, dir.file("folder.bin")},
          {"a device", 0, -1, 0, 0, 0, {RECREAD_E_NOT_REGULAR, 0, 0, 0}, "/dev/null"},
          {"a socket", 0, -1, 0, 0, 0, {RECREAD_E_NOT_REGULAR, 0, 0, 0}, socketPath},
          {"an empty file", 0, -2, 0, 0, 0, {RECREAD_E_HEADER_TRUNCATED, 0, 0, 0}, ""},
          {"a header one byte short", 35, -1, 0, 0, 0, {RECREAD_E_HEADER_TRUNCATED, 0, 0, 0}, ""},
          {"a table one byte short", 36 + 40 * 3 - 1, -1, 0, 0, 0, {RECREAD_E_TABLE_TRUNCATED, 0, 0, 3}, ""},
          {"width code 3", 0, 1, 3, 1, 2, {RECREAD_E_WIDTH_CODE, 0, 2, 3}, ""},
          {"width code 255", 0, 0, 255, 1, 1, {RECREAD_E_WIDTH_CODE, 0, 1, 255}, ""},
          {"divider A is 0", 0, 2, 2, 0, 1, {RECREAD_E_SCAN_DIVIDER, 0, 3, 0}, ""},
          {"divider B is 0", 0, 0, 1, 1, 0, {RECREAD_E_SCAN_DIVIDER, 0, 1, 0}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = c.path;
        // An empty path means the case describes damage, so the file is made here; the other cases
        // bring a path that is used as it stands.
        if (path.empty()) {
            SampleLayout layout = threeChannels();
            if (c.channel >= 0) {
                // All three fields are overwritten, so a case must repeat the valid values of
                // those it does not mean to break: width code 3 on the second channel keeps its
                // dividers 1 and 2.
                SampleChannel& broken = layout.channels[static_cast<std::size_t>(c.channel)];
                broken.widthCode = c.widthCode;
                broken.dividerA = c.dividerA;
                broken.dividerB = c.dividerB;
            }
            // Encoded whole first and cut afterwards, so the header still announces three channels
            // when the table or the header itself is short.
            std::vector<unsigned char> bytes = encodeRecording(layout);
            if (c.keepBytes > 0) bytes.resize(c.keepBytes);
            if (c.channel == -2) bytes.clear();
            path = dir.file("damaged.bin");
            testing_support::writeBytes(path, bytes);
        }
        BinaryHandle recording(path);
        EXPECT_EQ(recording.status, c.expected.status);
        // A failed open must still hand out a handle, because the error is read from it.
        ASSERT_NE(recording.handle, nullptr);
        expectError(recread_binary_error(recording.handle), c.expected, path);

        // A handle whose open failed answers every other call with that status and keeps its error.
        recread_binary_info info{};
        recread_channel_info channel{};
        // The cell and rows start with values no call should leave as they are or change by
        // accident: the cell must keep its mark, and rows must go from -1 to 0, which shows that
        // the failed read did write it.
        double cell = untouched();
        std::int64_t rows = -1;
        EXPECT_EQ(recread_binary_info_get(recording.handle, &info), c.expected.status);
        EXPECT_EQ(recread_binary_channel(recording.handle, 0, &channel), c.expected.status);
        EXPECT_EQ(recread_binary_read(recording.handle, 0, 1, nullptr, 0, &cell, 1, RECREAD_TIME_WINDOW, &rows),
                  c.expected.status);
        EXPECT_EQ(rows, 0);
        EXPECT_TRUE(isUntouched(cell));
        // Returns no status, so the only thing to check is that the call is harmless on a failed
        // handle and that the error below is still the one from the open.
        recread_binary_set_progress(recording.handle, nullptr, nullptr);
        expectError(recread_binary_error(recording.handle), c.expected, path);
        EXPECT_EQ(recread_identify(path.c_str()), RECREAD_KIND_UNKNOWN);
    }
    ::close(listening);
}

// Opening a FIFO for reading normally waits until a writer comes, and none ever does here. The
// open therefore runs in a child process, so that a wait would fail this test rather than hang the
// whole program.
TEST_F(CoreBinaryErrorsTest, AFifoIsNoRecordingAndOpeningItDoesNotBlock) {
    const std::string fifo = dir.file("fifo.bin");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    testing_support::ChildResult child = testing_support::runInChild(
          [&] {
              // The child's results come back as one line of text: the open's status, its errno
              // and the kind, each a number. recread_identify is called in the child too, since it
              // must not wait on the FIFO either.
              BinaryHandle recording(fifo);
              const recread_error* error = recread_binary_error(recording.handle);
              return std::to_string(recording.status) + " " + std::to_string(error->system_error) + " " +
                     std::to_string(recread_identify(fifo.c_str()));
          },
          10);
    ASSERT_TRUE(child.completed) << child.how;
    EXPECT_EQ(child.report, std::to_string(RECREAD_E_NOT_REGULAR) + " 0 " + std::to_string(RECREAD_KIND_UNKNOWN));
}

// The file shrinks under an open handle, so the layout in memory promises samples that the file no
// longer has. A read fails only if it needs one of those, and the error names the first such
// channel in the order of the columns asked for, not in the order of the file.
TEST_F(CoreBinaryErrorsTest, ABlockThatCannotBeReadNamesTheFirstChannelListed) {
    // Blocks of 100 and 200 two-byte samples; the file is cut after the handle read the layout.
    const std::vector<unsigned char> bytes =
          encodeRecording(makeLayout(75, {{1, 1, 1, counting(100, 0)}, {1, 1, 1, counting(200, 7)}}));
    struct Case {
        const char* what;
        std::size_t keepBytes;
        std::int64_t first, count;
        std::vector<std::int32_t> columns;
        int channel;  // named, 0: the read succeeds
    };
    // The blocks start at 36 + 2 × 40 + 2 = 118 and, after 200 bytes, at 318. Cut at 418, channel
    // 2 keeps samples 0 to 49: rows 0 to 199 fail, rows 10 to 29 do not. Cut at 168, both channels
    // are short and the list {2, 1} makes it channel 2. Cut at 268, channel 1 keeps 75 of its 100
    // samples; rows 150 to 159 lie past its end, yet filling them still takes a sample that is
    // gone.
    const Case cases[] = {
          {"a block cut in its middle", 118 + 200 + 100, 0, 200, {0, 1, 2}, 2},
          {"both blocks cut, the second listed first", 118 + 50, 0, 200, {2, 1}, 2},
          {"the padding sample of a channel gone", 118 + 150, 150, 10, {1}, 1},
          {"only the time column: no sample is read", 118, 0, 200, {0}, 0},
          {"rows whose samples are still there", 118 + 200 + 100, 10, 20, {1, 2}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir.file("vanishing.bin");
        testing_support::writeBytes(path, bytes);
        BinaryHandle recording(path);
        ASSERT_EQ(recording.status, RECREAD_OK);
        // Must come after the open: a handle opened on the shorter file would take its layout from
        // that file and have nothing to miss.
        ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(c.keepBytes)), 0);
        const WindowRead read = readWindow(recording.handle, c.first, c.count, &c.columns, RECREAD_TIME_WINDOW);
        if (c.channel == 0) {
            EXPECT_EQ(read.status, RECREAD_OK);
            EXPECT_EQ(read.rows, c.count);
            // A read that succeeds leaves the handle's error at RECREAD_OK, even though the file
            // has changed.
            EXPECT_EQ(recread_binary_error(recording.handle)->status, RECREAD_OK);
            continue;
        }
        // The samples are gone because the file changed since it was opened: that is what is reported.
        EXPECT_EQ(read.status, RECREAD_E_CHANGED);
        EXPECT_EQ(read.rows, 0);
        // For RECREAD_E_CHANGED the error's value is the size of the file now, not the size it had
        // when opened.
        const auto now = static_cast<long long>(c.keepBytes);
        expectError(recread_binary_error(recording.handle), {RECREAD_E_CHANGED, 0, c.channel, now}, path);
        char line[256];
        recread_describe_error(recread_binary_error(recording.handle), line, sizeof line);
        EXPECT_EQ(std::string(line), "channel " + std::to_string(c.channel) +
                                           ": its samples are gone: the file changed since it was opened (" +
                                           std::to_string(now) + " bytes now)");
        recread_file_state opened{};
        recread_file_state current{};
        // Starts at -1, which is neither answer, so the 1 below must have been written by the
        // call.
        int changed = -1;
        EXPECT_EQ(recread_binary_file_state(recording.handle, &opened, &current, &changed), RECREAD_OK);
        EXPECT_EQ(changed, 1);
        EXPECT_EQ(opened.size, static_cast<std::int64_t>(bytes.size()));
        EXPECT_EQ(current.size, now);
        // truncate cuts the file in place, so the inode stays the same and it is the size that
        // tells the two states apart.
        EXPECT_EQ(current.inode, opened.inode);
    }
}

// One handle records the file's state, a second opens the file after the cut and is told that
// state. It then counts rows as the first did, reads those whose samples are left, and refuses
// windows that reach past the cut.
TEST_F(CoreBinaryErrorsTest, AHandleExpectingTheFileAsItWasReadsTheRowsStillThereAndNoOthers) {
    // Blocks of 100 and 200 two-byte samples at 118 and 318; cut at 418, the second holds 50.
    const std::vector<unsigned char> bytes =
          encodeRecording(makeLayout(75, {{1, 1, 1, counting(100, 0)}, {1, 1, 1, counting(200, 7)}}));
    const std::string path = dir.file("cut.bin");
    // An uncut copy, whose reads give the values the shortened file must still deliver.
    const std::string pristine = dir.file("pristine.bin");
    testing_support::writeBytes(path, bytes);
    testing_support::writeBytes(pristine, bytes);
    // Declared outside the block so that the state outlives the handle it was taken from.
    recread_file_state asOpened{};
    {
        BinaryHandle first(path);
        ASSERT_EQ(first.status, RECREAD_OK);
        int changed = -1;
        // The current state may be left out by passing null; changed is still answered.
        EXPECT_EQ(recread_binary_file_state(first.handle, &asOpened, nullptr, &changed), RECREAD_OK);
        EXPECT_EQ(changed, 0);
        EXPECT_EQ(asOpened.size, static_cast<std::int64_t>(bytes.size()));
    }
    ASSERT_EQ(::truncate(path.c_str(), 418), 0);

    BinaryHandle later(path);  // opened after the cut, as a task elsewhere opens it by its path
    ASSERT_EQ(later.status, RECREAD_OK);
    recread_binary_info info{};
    ASSERT_EQ(recread_binary_info_get(later.handle, &info), RECREAD_OK);
    // Taken from the shorter file alone, the longest channel is the first with its 100 samples, as
    // the second has only 50 left.
    EXPECT_EQ(info.rows, 100);
    ASSERT_EQ(recread_binary_expect(later.handle, &asOpened), RECREAD_OK);
    ASSERT_EQ(recread_binary_info_get(later.handle, &info), RECREAD_OK);
    // The expected state brings back the 200 rows of the full second block, and truncated stays 0
    // because the recording is measured against that state, not against the bytes left.
    EXPECT_EQ(info.rows, 200);
    EXPECT_EQ(info.truncated, 0);

    BinaryHandle whole(pristine);
    const std::vector<std::int32_t> columns = {0, 1, 2};
    // Rows 10 to 49 end exactly at the cut: sample 49 of channel 2 takes bytes 416 and 417 of the
    // 418.
    const WindowRead there = readWindow(later.handle, 10, 40, &columns, RECREAD_TIME_RECORDING);
    const WindowRead expected = readWindow(whole.handle, 10, 40, &columns, RECREAD_TIME_RECORDING);
    ASSERT_EQ(there.status, RECREAD_OK);
    ASSERT_EQ(there.cells.size(), expected.cells.size());
    // Compared byte by byte, so the values must be identical and not merely close; the sizes were
    // asserted equal first, which keeps memcmp within both buffers.
    EXPECT_EQ(std::memcmp(there.cells.data(), expected.cells.data(), there.cells.size() * sizeof(double)), 0);

    // Rows 40 to 59 start before the cut and end after it. The whole window fails; the ten rows
    // still there are not returned as a shorter result.
    const WindowRead gone = readWindow(later.handle, 40, 20, &columns, RECREAD_TIME_RECORDING);
    EXPECT_EQ(gone.status, RECREAD_E_CHANGED);
    expectError(recread_binary_error(later.handle), {RECREAD_E_CHANGED, 0, 2, 418}, path);

    // Another file by the same name: nothing of it stands for the one expected.
    const std::string replacement = dir.file("replacement.bin");
    // Written under another name while the old file still exists, so it cannot take over the old
    // inode; the rename then puts it in place. Its bytes and size equal those of the first
    // opening, so neither can be what gives it away.
    testing_support::writeBytes(replacement, bytes);
    ASSERT_EQ(::rename(replacement.c_str(), path.c_str()), 0);
    BinaryHandle replaced(path);
    ASSERT_EQ(replaced.status, RECREAD_OK);
    EXPECT_EQ(recread_binary_expect(replaced.handle, &asOpened), RECREAD_E_CHANGED);
    EXPECT_EQ(recread_binary_error(replaced.handle)->status, RECREAD_E_CHANGED);
}

TEST_F(CoreBinaryErrorsTest, AMissingFileIsDescribedWithTheSystemsReason) {
    const std::string path = dir.file("missing.bin");
    BinaryHandle recording(path);
    char line[512];
    // The length returned leaves out the closing zero, as strlen would.
    const std::size_t length = recread_describe_error(recread_binary_error(recording.handle), line, sizeof line);
    const std::string expected = "cannot open the recording " + path + ": No such file or directory";
    EXPECT_EQ(std::string(line), expected);
    EXPECT_EQ(length, expected.size());
}

// Each case breaks one argument of a valid call. The read must report no rows, leave the whole
// destination alone and put the offending argument into the error's value; calls that look odd but
// are allowed follow.
TEST_F(CoreBinaryErrorsTest, WrongCallsAreArgumentErrorsThatWriteNothing) {
    const std::string path = writeRecording("three.bin", threeChannels());  // 3 channels, 8 rows
    BinaryHandle recording(path);
    ASSERT_EQ(recording.status, RECREAD_OK);
    // Column 0 is the time and columns 1 to 3 are the channels, so 3 is the last valid column and
    // 4 the first beyond.
    const std::int32_t good[] = {0, 3};
    const std::int32_t below[] = {0, -1};
    const std::int32_t beyond[] = {4};
    struct Case {
        const char* what;
        std::int64_t first, count;
        const std::int32_t* columns;
        std::int32_t columnCount;
        bool destination;
        std::size_t stride;
        int time;
        long long value;
    };
    // A stride is the distance between the starts of two columns, counted in cells: with 5 rows to
    // write, a stride of 4 would make the columns overlap. With no destination there is no number
    // to blame, so value is 0.
    const Case cases[] = {
          {"a negative first row", -1, 5, good, 2, true, 10, RECREAD_TIME_WINDOW, -1},
          {"a negative count", 0, -1, good, 2, true, 10, RECREAD_TIME_WINDOW, -1},
          {"an unknown time mode", 0, 5, good, 2, true, 10, 2, 2},
          {"a column below 0", 0, 5, below, 2, true, 10, RECREAD_TIME_WINDOW, -1},
          {"a column beyond the channels", 0, 5, beyond, 1, true, 10, RECREAD_TIME_WINDOW, 4},
          {"a negative column count", 0, 5, good, -1, true, 10, RECREAD_TIME_WINDOW, -1},
          {"no destination", 0, 5, good, 2, false, 10, RECREAD_TIME_WINDOW, 0},
          {"a stride below the rows", 0, 5, good, 2, true, 4, RECREAD_TIME_RECORDING, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Room for 2 columns at a stride of 10, filled anew for each case so that a stray write is
        // seen in the case that made it.
        std::vector<double> cells(20, untouched());
        std::int64_t rows = -1;
        EXPECT_EQ(recread_binary_read(recording.handle, c.first, c.count, c.columns, c.columnCount,
                                      c.destination ? cells.data() : nullptr, c.stride, c.time, &rows),
                  RECREAD_E_ARGUMENT);
        EXPECT_EQ(rows, 0);
        EXPECT_TRUE(std::all_of(cells.begin(), cells.end(), isUntouched));
        const recread_error* error = recread_binary_error(recording.handle);
        EXPECT_EQ(error->status, RECREAD_E_ARGUMENT);
        EXPECT_EQ(error->value, c.value);
        // The fault lies in the call and not in the file, so no path is given.
        EXPECT_EQ(error->path, nullptr);
    }
    // Not wrong: nothing to write needs no memory, and a cut window needs a stride of only the rows written.
    std::int64_t rows = -1;
    // Row 8 is one past the last, which is a valid start of an empty window.
    EXPECT_EQ(recread_binary_read(recording.handle, 8, 5, good, 2, nullptr, 0, RECREAD_TIME_WINDOW, &rows), RECREAD_OK);
    EXPECT_EQ(rows, 0);
    EXPECT_EQ(recread_binary_error(recording.handle)->status, RECREAD_OK);
    // Without columns nothing is written, but rows still tells how many rows the window has.
    EXPECT_EQ(recread_binary_read(recording.handle, 0, 5, good, 0, nullptr, 0, RECREAD_TIME_WINDOW, &rows), RECREAD_OK);
    EXPECT_EQ(rows, 5);
    double cut[4];
    // 100 rows are asked for from row 6 and only rows 6 and 7 exist, so 2 rows of 2 columns fill
    // the 4 cells exactly.
    EXPECT_EQ(recread_binary_read(recording.handle, 6, 100, good, 2, cut, 2, RECREAD_TIME_WINDOW, &rows), RECREAD_OK);
    EXPECT_EQ(rows, 2);
    // With a stride of 2 the second column begins at index 2. Channel 3 has one sample for every 2
    // rows, so row 6 shows sample 6 / 2 = 3.
    EXPECT_EQ(cut[2], 3.0);  // channel 3's sample 3, on rows 6 and 7
    // The row count may be left out by passing null.
    EXPECT_EQ(recread_binary_read(recording.handle, 0, 1, good, 2, cut, 1, RECREAD_TIME_WINDOW, nullptr), RECREAD_OK);

    // The info calls.
    recread_channel_info channel{};
    EXPECT_EQ(recread_binary_info_get(recording.handle, nullptr), RECREAD_E_ARGUMENT);
    // This call counts channels from 0, unlike the columns of a read and the channel in an error,
    // so 3 is already beyond the last of the three.
    EXPECT_EQ(recread_binary_channel(recording.handle, 3, &channel), RECREAD_E_ARGUMENT);
    EXPECT_EQ(recread_binary_error(recording.handle)->value, 3);
    EXPECT_EQ(recread_binary_channel(recording.handle, -1, &channel), RECREAD_E_ARGUMENT);
    EXPECT_EQ(recread_binary_channel(recording.handle, 0, nullptr), RECREAD_E_ARGUMENT);
    EXPECT_EQ(recread_binary_channel(recording.handle, 2, &channel), RECREAD_OK);
    EXPECT_EQ(recread_binary_error(recording.handle)->status, RECREAD_OK);

    // No handle.
    recread_binary_info info{};
    EXPECT_EQ(recread_binary_open(path.c_str(), nullptr), RECREAD_E_ARGUMENT);
    EXPECT_EQ(recread_binary_info_get(nullptr, &info), RECREAD_E_ARGUMENT);
    EXPECT_EQ(recread_binary_channel(nullptr, 0, &channel), RECREAD_E_ARGUMENT);
    EXPECT_EQ(recread_binary_read(nullptr, 0, 1, nullptr, 0, cut, 1, RECREAD_TIME_WINDOW, &rows), RECREAD_E_ARGUMENT);
    // Neither this call nor the close returns anything; coming back from them without a handle is
    // the whole check.
    recread_binary_set_progress(nullptr, nullptr, nullptr);
    recread_binary_close(nullptr);
    // Even without a handle there is an error to look at, which is what lets a caller ask why an
    // open gave no handle.
    EXPECT_NE(recread_binary_error(nullptr), nullptr);
}

TEST_F(CoreBinaryErrorsTest, DescriptorsThatHoldNoRecording) {
    const std::string folder = dir.file("folder");
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    recread_binary* handle = nullptr;
    // A descriptor that is not open still yields a handle carrying EBADF, and that handle has to
    // be closed like any other.
    EXPECT_EQ(recread_binary_open_fd(-1, 0, &handle), RECREAD_E_OPEN);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(recread_binary_error(handle)->system_error, EBADF);
    recread_binary_close(handle);
    for (int closeFd : {0, 1}) {
        SCOPED_TRACE(closeFd);
        const int fd = ::open(folder.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(recread_binary_open_fd(fd, closeFd, &handle), RECREAD_E_NOT_REGULAR);
        EXPECT_EQ(recread_binary_error(handle)->system_error, EISDIR);
        // Opened from a descriptor, the handle has no path to report.
        EXPECT_EQ(recread_binary_error(handle)->path, nullptr);
        // Closed with the failed open when the handle was to close it; else left to the caller.
        EXPECT_EQ(::fcntl(fd, F_GETFD) == -1, closeFd != 0);
        recread_binary_close(handle);
        if (closeFd == 0) {
            EXPECT_NE(::fcntl(fd, F_GETFD), -1);
            ::close(fd);
        }
    }
}

// Refusals at two points: for the handle itself, where the open leaves no handle and the error is
// found under null, and for a read's samples, where the handle holds the error and stays usable.
TEST_F(CoreBinaryErrorsTest, RefusedMemoryIsNamed) {
    const std::string path = writeRecording("three.bin", threeChannels());
    // The handle itself.
    standalone::failAfter(standalone::Fault::allocateMemory, 0);
    // Starts as a pointer that is not null and is never followed, so the null found after the open
    // must have been written by it.
    recread_binary* handle = reinterpret_cast<recread_binary*>(&handle);
    EXPECT_EQ(recread_binary_open(path.c_str(), &handle), RECREAD_E_REFUSED);
    EXPECT_EQ(handle, nullptr);
    const recread_error* error = recread_binary_error(nullptr);
    EXPECT_EQ(error->status, RECREAD_E_REFUSED);
    EXPECT_STREQ(error->what, "the handle");
    EXPECT_GT(error->value, static_cast<long long>(path.size()));
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // The descriptor is handed over with the call and not with its success: the caller must not
    // close it again, even though no handle came of it.
    EXPECT_EQ(recread_binary_open_fd(fd, 1, &handle), RECREAD_E_REFUSED);
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(::fcntl(fd, F_GETFD), -1);  // closed all the same
    standalone::clearFaults();

    // The samples of a window: one allocation per read, none for the time column alone.
    BinaryHandle recording(path);
    ASSERT_EQ(recording.status, RECREAD_OK);
    // Restarts the count of requests after the open, so that the single one expected below belongs
    // to the read alone.
    standalone::clearFaults();
    readWindow(recording.handle, 0, 8, nullptr, RECREAD_TIME_WINDOW);
    EXPECT_EQ(standalone::allocationRequests(), 1u);
    standalone::failAfter(standalone::Fault::allocateMemory, 0);
    const WindowRead refused = readWindow(recording.handle, 0, 8, nullptr, RECREAD_TIME_WINDOW);
    EXPECT_EQ(refused.status, RECREAD_E_REFUSED);
    error = recread_binary_error(recording.handle);
    EXPECT_EQ(error->status, RECREAD_E_REFUSED);
    EXPECT_STREQ(error->what, "the samples of a window");
    EXPECT_GT(error->value, 0);
    // Refused memory concerns no file, so the error names neither a file nor a path.
    EXPECT_EQ(error->file, RECREAD_FILE_NONE);
    EXPECT_EQ(error->path, nullptr);
    const std::vector<std::int32_t> time = {0};
    // Comes before the faults are cleared: a read of the time column succeeds here because it asks
    // for no memory.
    EXPECT_EQ(readWindow(recording.handle, 0, 8, &time, RECREAD_TIME_WINDOW).status, RECREAD_OK);
    standalone::clearFaults();
    // The same handle reads normally again, so a refusal is not lasting, unlike a failed open.
    EXPECT_EQ(readWindow(recording.handle, 0, 8, nullptr, RECREAD_TIME_WINDOW).status, RECREAD_OK);
}

// Covers the ways a kind is found: by a name ending in .hdr in any case, even with no file there;
// by the content, as a recording or as header text; and, for a data file, through the header of
// the same name beside it.
TEST_F(CoreBinaryErrorsTest, IdentifyTellsHeadersAndRecordingsApart) {
    const std::string recording = writeRecording("rec.bin", threeChannels());
    ASSERT_EQ(::mkdir(dir.file("folder.HDR").c_str(), 0700), 0);
    struct Case {
        const char* what;
        std::string name;
        const char* text;  // written to the file; null: nothing written
        int kind;
    };
    // In header text, lines in brackets are skipped and the first other line decides: it must
    // start with a known key followed at once by its equals sign, apart from leading equals signs.
    // So e.txt fails on Version=1 although DataFile comes next, and an empty line or a leading
    // blank is enough to fail. x.bin is named by a complete header, yet its own content makes it a
    // binary recording.
    const Case cases[] = {
          {"a binary recording", "rec.bin", nullptr, RECREAD_KIND_BINARY},
          {"a header by its name alone", "absent.Hdr", nullptr, RECREAD_KIND_TEXT_HEADER},
          {"a folder named as a header", "folder.HDR", nullptr, RECREAD_KIND_TEXT_HEADER},
          {"a missing file", "absent.bin", nullptr, RECREAD_KIND_UNKNOWN},
          {"a header key first", "a.txt", "DataFile=a.dat\n", RECREAD_KIND_TEXT_HEADER},
          {"keys in any case after sections", "b.txt", "[Common Infos]\r\n[More]\nnumberOFchannels=3\r\n",
           RECREAD_KIND_TEXT_HEADER},
          {"leading equals signs", "c.txt", "==DataPoints=5", RECREAD_KIND_TEXT_HEADER},
          {"the first key of all", "d.txt", "DATAFORMAT=ASCII\n", RECREAD_KIND_TEXT_HEADER},
          {"another key first", "e.txt", "Version=1\nDataFile=a.dat\n", RECREAD_KIND_UNKNOWN},
          {"a key without its equals sign", "f.txt", "SamplingInterval\n", RECREAD_KIND_UNKNOWN},
          {"a blank before the key", "g.txt", " DataFile=a.dat\n", RECREAD_KIND_UNKNOWN},
          {"an empty line first", "h.txt", "\nDataFile=a.dat\n", RECREAD_KIND_UNKNOWN},
          {"only sections", "i.txt", "[a]\n[b]\n", RECREAD_KIND_UNKNOWN},
          {"an empty file", "j.txt", "", RECREAD_KIND_UNKNOWN},
          {"the data file its header names", "s.dat", "Fp1 1 2\n", RECREAD_KIND_TEXT_DATA},
          {"a data file beside a header in capitals", "t.txt", "Fp1 1 2\n", RECREAD_KIND_TEXT_DATA},
          {"a data file of a header elsewhere", "u.dat", "Fp1 1 2\n", RECREAD_KIND_UNKNOWN},
          {"a file its namesake header does not name", "v.dat", "Fp1 1 2\n", RECREAD_KIND_UNKNOWN},
          {"a data file of a header that lacks a key", "w.dat", "Fp1 1 2\n", RECREAD_KIND_UNKNOWN},
          {"a binary recording its namesake header names", "x.bin", nullptr, RECREAD_KIND_BINARY},
    };
    // The headers of the data files above, the same name beside them or not.
    const std::string keys = "NumberOfChannels=1\nDataPoints=2\nSamplingInterval=1000\n";
    // All headers are in place before the first case runs, because a data file's kind depends on
    // the header beside it.
    testing_support::writeBytes(dir.file("s.hdr"), "DataFile=s.dat\n" + keys);
    testing_support::writeBytes(dir.file("t.HDR"), "DataFile=t.txt\n" + keys);
    ASSERT_EQ(::mkdir(dir.file("elsewhere").c_str(), 0700), 0);
    // Names u.dat correctly from where it stands, but it is not in the same folder, so u.dat stays
    // unknown.
    testing_support::writeBytes(dir.file("elsewhere/u.hdr"), "DataFile=../u.dat\n" + keys);
    testing_support::writeBytes(dir.file("v.hdr"), "DataFile=s.dat\n" + keys);
    // Names its data file but lacks DataPoints and SamplingInterval, so being named is not enough:
    // the header must be complete.
    testing_support::writeBytes(dir.file("w.hdr"), "DataFile=w.dat\nNumberOfChannels=1\n");
    writeRecording("x.bin", threeChannels());
    testing_support::writeBytes(dir.file("x.hdr"), "DataFile=x.bin\n" + keys);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir.file(c.name);
        // Cases without text rely on what is there already: a recording, a folder, or nothing.
        if (c.text != nullptr) testing_support::writeBytes(path, std::string(c.text));
        EXPECT_EQ(recread_identify(path.c_str()), c.kind);
    }
    EXPECT_EQ(recread_identify(nullptr), RECREAD_KIND_UNKNOWN);
}

}  // namespace

// Defined in C and declared outside the unnamed namespace, which is closed above and opened again
// below for it, so that the name means the external C function.
extern "C" int recreadFromC(const char* path, double* row);

namespace {

// The status the C function returns shows how far it got: it ends cancelled on a good recording,
// and with the open's own status when the file is missing.
TEST_F(CoreBinaryErrorsTest, ACProgramOpensReadsAndIsStopped) {
    double row[256];
    const std::string path = writeRecording("three.bin", threeChannels());
    EXPECT_EQ(recreadFromC(path.c_str(), row), RECREAD_E_CANCELLED);
    EXPECT_EQ(recreadFromC(dir.file("missing.bin").c_str(), row), RECREAD_E_OPEN);
}

}  // namespace
