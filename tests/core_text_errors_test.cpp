// The reading core's text recordings when something is wrong: each status
// code from a small damaged recording, with its errno, key, file role and
// path; what a handle whose open failed still answers; arguments outside
// the recording; memory refused by the host at every allocation in turn.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "core_text_fixture.h"
#include "support/unix_socket.h"

using namespace core_text_test;
using namespace testing_support;
using txtrec_test::headerText;

namespace {

class CoreTextErrorTest : public CoreTextTest {};

// Lets EXPECT_EQ compare C strings by content even when one is null, since building a std::string
// from a null pointer is undefined.
std::string text(const char* value) { return value != nullptr ? value : "(null)"; }

// Each case opens one bad header and checks the whole error record, then asks the same handle
// again through the other calls.
TEST_F(CoreTextErrorTest, EachHeaderProblemHasItsCodeAndDetail) {
    const std::string rest = "NumberOfChannels=1\nDataPoints=2\n";
    // A blocking open of a FIFO for reading waits for a writer, and none comes here, so an open
    // that blocked would hang this test rather than fail it.
    ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
    ASSERT_EQ(std::filesystem::create_directory(dir.file("folder.hdr")), true);
    const UnixSocket socket(dir.file("socket.hdr"));
    ASSERT_TRUE(socket.bound());
    struct Case {
        const char* label;
        const char* header;  // header text, or null: the path is given as it is
        std::string path;
        int status;
        int systemError;
        const char* key;
    };
    // /proc/self/mem passes for a regular file and opens, but nothing is mapped at address 0, so
    // it is the first read that fails, with EIO. The order of the key checks is fixed here too:
    // the SamplingInterval=0 header also lacks NumberOfChannels and DataPoints, yet
    // SamplingInterval is the key reported.
    const Case cases[] = {
          {"header missing", nullptr, dir.file("absent.hdr"), RECREAD_E_OPEN, ENOENT, nullptr},
          {"header is a folder", nullptr, dir.file("folder.hdr"), RECREAD_E_NOT_REGULAR, EISDIR, nullptr},
          {"header is a FIFO", nullptr, dir.file("fifo"), RECREAD_E_NOT_REGULAR, 0, nullptr},
          {"header is a device", nullptr, "/dev/null", RECREAD_E_NOT_REGULAR, 0, nullptr},
          {"header is a socket", nullptr, socket.path(), RECREAD_E_NOT_REGULAR, 0, nullptr},
          {"header cannot be read", nullptr, "/proc/self/mem", RECREAD_E_READ, EIO, nullptr},
          {"no DataFile line", "NumberOfChannels=1\nDataPoints=2\nSamplingInterval=1000\n", "", RECREAD_E_NO_DATA_FILE,
           0, "DataFile"},
          {"DataFile and SamplingInterval missing: DataFile first", "NumberOfChannels=1\nDataPoints=2\n", "",
           RECREAD_E_NO_DATA_FILE, 0, "DataFile"},
          {"SamplingInterval=0", "DataFile=x.dat\nSamplingInterval=0\n", "", RECREAD_E_SAMPLING_INTERVAL, 0,
           "SamplingInterval"},
          {"DataPoints=abc", "DataFile=x.dat\nNumberOfChannels=1\nDataPoints=abc\nSamplingInterval=1000\n", "",
           RECREAD_E_DATA_POINTS, 0, "DataPoints"},
          {"DataPoints negative", "DataFile=x.dat\nNumberOfChannels=1\nDataPoints=-2\nSamplingInterval=1000\n", "",
           RECREAD_E_DATA_POINTS, 0, "DataPoints"},
          {"NumberOfChannels missing", "DataFile=x.dat\nDataPoints=2\nSamplingInterval=1000\n", "",
           RECREAD_E_NUMBER_OF_CHANNELS, 0, "NumberOfChannels"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::string path = c.path;
        // Cases with header text leave their path empty; the path of the file written here takes
        // its place and is the one the error must name.
        if (c.header != nullptr) path = writeRecording(c.header, "A 1 2 \n");
        TextHandle handle(path);
        // Without a handle there is no error record to look at, and error() dereferences what it
        // gets, so the test stops here.
        ASSERT_NE(handle.handle, nullptr);
        EXPECT_EQ(handle.status, c.status);
        const recread_error& error = handle.error();
        EXPECT_EQ(error.status, c.status);
        EXPECT_EQ(error.system_error, c.systemError);
        EXPECT_EQ(error.file, RECREAD_FILE_HEADER);
        EXPECT_EQ(text(error.path), path);
        EXPECT_EQ(text(error.key), text(c.key));
        // Set when memory is refused, as the last test of this file checks; a bad header leaves it
        // null.
        EXPECT_EQ(error.what, nullptr);
        // A handle whose open failed gives its open status again, and keeps its error.
        recread_text_info info{};
        EXPECT_EQ(recread_text_info_get(handle.handle, &info), c.status);
        EXPECT_EQ(recread_text_scan(handle.handle, nullptr, nullptr), c.status);
        double cell = 0;
        EXPECT_EQ(recread_text_read(handle.handle, nullptr, &cell), c.status);
        EXPECT_EQ(recread_text_read_column(handle.handle, nullptr, 0, &cell), c.status);
        // These two return a count and not a status, so the failed open shows as 0 lines and as -1
        // columns.
        EXPECT_EQ(recread_text_line_count(handle.handle), 0);
        EXPECT_EQ(recread_text_columns(handle.handle, nullptr), -1);
        // Asked for afresh after the calls above: none of them may have replaced the open's error
        // with one of its own.
        EXPECT_EQ(handle.error().status, c.status);
        EXPECT_EQ(text(handle.error().path), path);
    }
}

TEST_F(CoreTextErrorTest, DescriptionNamesTheFileAndTheReason) {
    const std::string header = writeRecording("DataFile=x.dat\nNumberOfChannels=1\nSamplingInterval=1000\n", "A 1 2 \n");
    // One case for each source of the reason: the system's text for an errno, and the core's own
    // wording with the header key.
    const std::pair<std::string, std::string> cases[] = {
        {dir.file("absent.hdr"), "cannot open the header file " + dir.file("absent.hdr") + ": No such file or directory"},
        {header, header + ": the header has no valid number of data points (key DataPoints)"},
    };
    for (const auto& [path, expected] : cases) {
        TextHandle handle(path);
        char line[512];
        // The result is the text's length without its terminating null. The buffer has to hold the
        // full path as well, because the whole text is compared.
        EXPECT_EQ(recread_describe_error(&handle.error(), line, sizeof line), expected.size());
        EXPECT_EQ(std::string(line), expected);
    }
}

// The header is fine; the data file is not there, is a folder (an empty
// DataFile value names the header's own folder) or cannot be read (this
// process's memory from address 0). Every call that reads the data file
// says so, with the data file's path; the handle stays usable.
TEST_F(CoreTextErrorTest, DataFileProblemsConcernTheDataFile) {
    // A data file's name is taken relative to the header's folder, so a link inside that folder
    // leads to the unreadable file. The error must name the link and not its target.
    ASSERT_EQ(::symlink("/proc/self/mem", dir.file("mem.dat").c_str()), 0);
    const UnixSocket socket(dir.file("socket.dat"));
    ASSERT_TRUE(socket.bound());
    struct Case {
        const char* label;
        std::string dataFile;
        int status;
        int systemError;
        std::string path;
    };
    // The folder case expects a path ending in a slash: the folder joined with an empty name.
    const Case cases[] = {
          {"data file missing", "absent.dat", RECREAD_E_OPEN, ENOENT, dir.file("absent.dat")},
          {"data file is a folder", "", RECREAD_E_NOT_REGULAR, EISDIR, dir.path() + "/"},
          {"data file is a socket", "socket.dat", RECREAD_E_NOT_REGULAR, 0, socket.path()},
          {"data file cannot be read", "mem.dat", RECREAD_E_READ, EIO, dir.file("mem.dat")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TextHandle handle(writeRecording(headerText(1, 2, 1000, c.dataFile), "A 1 2 \n"));
        // Opening reads the header alone, so a bad data file goes unnoticed until a call needs its
        // contents.
        ASSERT_EQ(handle.status, RECREAD_OK);
        EXPECT_EQ(text(handle.info().data_path), c.path);
        EXPECT_EQ(text(handle.info().data_file), c.dataFile);
        double cells[4] = {};
        // The three calls share one handle, so each has to meet the problem and report it anew
        // after the one before has failed.
        for (int call = 0; call < 3; ++call) {
            SCOPED_TRACE(call == 0 ? "scan" : call == 1 ? "read" : "read column");
            int status = call == 0   ? recread_text_scan(handle.handle, nullptr, nullptr)
                         : call == 1 ? recread_text_read(handle.handle, nullptr, cells)
                                     : recread_text_read_column(handle.handle, nullptr, 1, cells);
            EXPECT_EQ(status, c.status);
            const recread_error& error = handle.error();
            EXPECT_EQ(error.status, c.status);
            EXPECT_EQ(error.system_error, c.systemError);
            EXPECT_EQ(error.file, RECREAD_FILE_DATA);
            EXPECT_EQ(text(error.path), c.path);
            EXPECT_EQ(error.key, nullptr);
        }
        // The time column needs no data file; a call that succeeds clears the error.
        EXPECT_EQ(recread_text_read_column(handle.handle, nullptr, 0, cells), RECREAD_OK);
        EXPECT_EQ(handle.error().status, RECREAD_OK);
        // The second of the two points: at a sampling interval of 1000 its time is 1.0, where the
        // array started with 0.
        EXPECT_EQ(cells[1], 1.0);
    }
}

// libtxtrec's export has no message of its own for a file it cannot read:
// it names it as one it cannot open, as it always did.
TEST_F(CoreTextErrorTest, TheExportNamesAReadErrorAsBefore) {
    ASSERT_EQ(::symlink("/proc/self/mem", dir.file("mem.dat").c_str()), 0);
    // The same unreadable file is given first as the header and then, through the link, as the
    // data file, since the export has a different message for each.
    EXPECT_EQ(failure("/proc/self/mem"), "Datei konnte nicht geladen werden!\n");
    // The message is in Latin-1, where F6 is the o with two dots. The literal is split after it
    // because the following letters f are hexadecimal digits and would be taken into the escape.
    EXPECT_EQ(failure(writeRecording(headerText(1, 2, 1000, "mem.dat"), "")),
              "DatFile konnte nicht ge\xF6" "ffnet werden!\n");
}

TEST_F(CoreTextErrorTest, ArgumentsOutsideTheRecording) {
    TextHandle handle(writeRecording(headerText(2, 3, 1000), "A 1 2 3 \nB 4 5 6 \n"));
    ASSERT_EQ(handle.status, RECREAD_OK);
    // Room for the whole result: the time column and two channels of three points each.
    double cells[9] = {};
    recread_text_line line{};
    struct Case {
        const char* label;
        int status;
    };
    // The calls run here, in the order written, while the array is filled; the loop below only
    // compares their results. The line query thus comes before any scan. Column 0 is the time, so
    // the list A:B:A has columns 1 to 3 and 4 is the first beyond it, while without a list the
    // header's two channels make 3 the first beyond.
    const Case cases[] = {
          {"column past the last", recread_text_read_column(handle.handle, "A:B:A", 4, cells)},
          {"column past the header's channels", recread_text_read_column(handle.handle, nullptr, 3, cells)},
          {"negative column", recread_text_read_column(handle.handle, nullptr, -1, cells)},
          {"no destination for a column", recread_text_read_column(handle.handle, nullptr, 1, nullptr)},
          {"no destination for the result", recread_text_read(handle.handle, nullptr, nullptr)},
          {"line before any scan", recread_text_line_get(handle.handle, 0, &line)},
          {"no info record", recread_text_info_get(handle.handle, nullptr)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(c.status, RECREAD_E_ARGUMENT);
    }
    // Left by the last call in the array, the one without an info record.
    EXPECT_EQ(handle.error().status, RECREAD_E_ARGUMENT);
    ASSERT_EQ(recread_text_scan(handle.handle, nullptr, nullptr), RECREAD_OK);
    // The scan found two lines, counted from 0, so 2 is the first index outside and 1 the last
    // inside.
    EXPECT_EQ(recread_text_line_get(handle.handle, 2, &line), RECREAD_E_ARGUMENT);
    EXPECT_EQ(recread_text_line_get(handle.handle, 1, &line), RECREAD_OK);
    EXPECT_EQ(recread_text_line_get(handle.handle, 0, nullptr), RECREAD_E_ARGUMENT);
    // No handle at all.
    recread_text* none = nullptr;
    EXPECT_EQ(recread_text_open("x.hdr", nullptr), RECREAD_E_ARGUMENT);
    EXPECT_EQ(recread_text_scan(none, nullptr, nullptr), RECREAD_E_ARGUMENT);
    EXPECT_EQ(recread_text_read(none, nullptr, cells), RECREAD_E_ARGUMENT);
    EXPECT_EQ(recread_text_columns(none, nullptr), -1);
    // Closing no handle has to be harmless, as TextHandle's destructor closes whatever the open
    // left, null included.
    recread_text_close(none);
    // The cast chooses the constructor that hands the pointer on as it is, not the one taking a
    // std::string. Even a null path yields a handle, so that the error can be asked for.
    TextHandle nullPath(static_cast<const char*>(nullptr));
    ASSERT_NE(nullPath.handle, nullptr);
    EXPECT_EQ(nullPath.status, RECREAD_E_ARGUMENT);
    EXPECT_EQ(nullPath.error().file, RECREAD_FILE_HEADER);
    EXPECT_EQ(nullPath.error().path, nullptr);
}

// Every allocation of a handle's life (open, scan with issues, whole read,
// column read, with a channel list) refused in turn by the host's hook:
// the call that asked fails with RECREAD_E_REFUSED naming what the memory
// was for, later calls on a usable handle work again, nothing leaks.
TEST_F(CoreTextErrorTest, EveryRefusedAllocationIsReported) {
    const std::string header = writeRecording(headerText(2, 3, 1000), "A 1,5 2 3 \nB 4 5 6x\n 7 \n");
    // One handle's whole life, closed on return; refusals receives what the memory was for, once
    // for each call that failed. It is run first without faults, then once for each allocation
    // counted in that run.
    auto life = [&](std::vector<std::string>& refusals) {
        TextHandle handle(header);
        // Gives true for a call that succeeded. A failed one may only have been refused memory,
        // and its purpose is noted.
        auto note = [&](int status) {
            if (status == RECREAD_OK) return true;
            EXPECT_EQ(status, RECREAD_E_REFUSED);
            EXPECT_EQ(handle.error().status, RECREAD_E_REFUSED);
            EXPECT_NE(handle.error().what, nullptr);
            EXPECT_GT(handle.error().value, 0);
            refusals.push_back(text(handle.error().what));
            return false;
        };
        // The handle itself was refused, so there is no error record to ask; the label is the
        // test's own and stands in the expected set below.
        if (handle.handle == nullptr) {
            EXPECT_EQ(handle.status, RECREAD_E_REFUSED);
            refusals.push_back("the handle");
            return;
        }
        // After a failed open the later calls would only give the open's status again, so this
        // life ends here.
        if (!note(handle.status)) return;
        auto ignore = [](void*, const recread_text_issue*) { return 0; };
        // Three rows of three columns: the time, B and A.
        std::vector<double> cells(9);
        // The results of note are not used from here on: a refused call must not keep the next
        // from running, and each has to succeed or be refused itself.
        note(recread_text_scan(handle.handle, ignore, nullptr));
        note(recread_text_read(handle.handle, "B:A", cells.data()));
        note(recread_text_read_column(handle.handle, "B:A", 2, cells.data()));
    };
    std::vector<std::string> clean;
    standalone::clearFaults();
    life(clean);
    EXPECT_TRUE(clean.empty());
    const std::size_t allocations = standalone::allocationRequests();
    // Guards the loop below, which would pass without testing anything if no allocation were
    // counted.
    ASSERT_GT(allocations, 5u);
    std::set<std::string> seen;
    // With 0 granted the very first request is refused, and with allocations - 1 the last one of
    // the clean life, so each has its turn.
    for (std::size_t granted = 0; granted < allocations; ++granted) {
        SCOPED_TRACE("allocations granted: " + std::to_string(granted));
        standalone::clearFaults();
        standalone::failAfter(standalone::Fault::allocateMemory, static_cast<int>(granted));
        std::vector<std::string> refusals;
        life(refusals);
        // A round without a refusal noted means that a call met the failed allocation and still
        // reported success.
        EXPECT_FALSE(refusals.empty());
        // Several allocations can serve the same purpose, so the purposes are gathered as a set.
        seen.insert(refusals.begin(), refusals.end());
    }
    // The faults belong to the process and not to this test, so they are cleared before another
    // test runs.
    standalone::clearFaults();
    // Compared as a whole: a purpose never reached fails the test, and so does a new or reworded
    // one in the core until it is listed here.
    const std::set<std::string> expected = {"the handle",           "the header's read block", "the data file's name",
                                            "the data file's path", "the channel list",        "the data file's read block",
                                            "the data file's line table", "a name or value of the data file"};
    EXPECT_EQ(seen, expected);
}

}  // namespace
