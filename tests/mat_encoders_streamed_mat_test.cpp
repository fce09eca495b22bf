// MAT-files 7.3 written piece by piece (matOpenStreamed): read back by
// matio, h5py and Octave as the in-memory 7.3 save of the same matrix; every
// failure, limit and signal leaves the old file as it was and nothing
// behind, and what a killed writer leaves is swept by the next save.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <hdf5.h>
#include <matio.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/private_mounts.h"
#include "file_writer/atomic_file.h"
#include "mat_encoders/level5_writer.h"
#include "support/test_support.h"

using namespace testing_support;

namespace {

const std::string previous = "the previous contents of this file, which must survive";

// rows x columns values (column-major) with the awkward ones among them.
std::vector<double> valuesOf(std::size_t rows, std::size_t columns) {
    const double awkward[] = {-0.0, 1.0 / 3.0, -2.5e-310, 1.7976931348623157e308, std::numeric_limits<double>::infinity(),
                              5e-324, -std::numeric_limits<double>::infinity(), std::nan("0x5a5a")};
    std::vector<double> values(rows * columns);
    for (std::size_t i = 0; i < values.size(); ++i) {
        values[i] = i % 97 < std::size(awkward) ? awkward[i % 97] : static_cast<double>(i) * 0.001 - 0.1;
    }
    return values;
}

// Doubles of random bits (finite ones), which deflate does not shrink.
std::vector<double> noiseOf(std::size_t count) {
    std::vector<double> values(count);
    std::uint64_t state = 0x2545F4914F6CDD1Dull;
    for (double& value : values) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        const std::uint64_t bits = state & ~(std::uint64_t{0x400} << 52);  // exponent below all ones
        std::memcpy(&value, &bits, sizeof value);
    }
    return values;
}

// How a case is written: windows of rows (all columns), or column by column.
struct Shape {
    const char* label;
    std::uint64_t rows;
    std::uint64_t columns;
    std::uint64_t chunkRows;
    std::uint64_t windowRows;  // 0: by columns
    bool compressed = false;
    bool noise = false;  // values that deflate does not shrink
};

// Streams values (rows x columns) to path; the console it printed, "" when saved.
std::string stream(const std::string& path, const Shape& s, const std::vector<double>& values) {
    std::string console;
    standalone::captureConsole(&console);
    standalone::StreamedMatFile* file =
          standalone::matOpenStreamed(path.c_str(), "data", s.rows, s.columns, s.chunkRows, s.compressed);
    bool written = file != nullptr;
    if (s.windowRows == 0) {
        for (std::uint64_t c = 0; written && c < s.columns; ++c) {
            written = standalone::matWriteColumn(file, c, values.data() + c * s.rows) == 0;
        }
    } else {
        // Each window copied out on its own, as a reader's window buffer is.
        for (std::uint64_t first = 0; written && first < s.rows; first += s.windowRows) {
            const std::uint64_t count = std::min(s.windowRows, s.rows - first);
            std::vector<double> window(count * s.columns);
            for (std::uint64_t c = 0; c < s.columns; ++c) {
                std::memcpy(window.data() + c * count, values.data() + c * s.rows + first, count * sizeof(double));
            }
            written = standalone::matWriteRows(file, first, count, window.data(), count) == 0;
        }
    }
    if (written) {
        EXPECT_EQ(standalone::matStreamedBytes(file), s.rows * s.columns * sizeof(double));
    }
    const int closed = standalone::matCloseStreamed(file);
    standalone::captureConsole(nullptr);
    return written && closed == 0 ? std::string() : console + "(failed)";
}

int saveInMemory(const std::string& path, std::size_t rows, std::size_t columns, const std::vector<double>& values) {
    mxArray* matrix = mxCreateDoubleMatrix(rows, columns, 0);
    std::memcpy(mxGetPr(matrix), values.data(), values.size() * sizeof(double));
    MATFile* file = matOpen(path.c_str(), "w");
    int put = matPutVariable(file, "data", matrix);
    int closed = matClose(file);
    mxDestroyArray(matrix);
    return put != 0 ? put : closed;
}

class StreamedMatTest : public ::testing::Test {
protected:
    void SetUp() override { resetHost(); }
    void TearDown() override { resetHost(); }
    TempDir dir;
};

TEST_F(StreamedMatTest, ReadsBackAsTheInMemorySaveInMatioH5pyAndOctave) {
    const Shape shapes[] = {
          {"one chunk, one window", 100, 3, 100, 100},
          {"windows of two chunks, the last one and a half", 1000, 4, 64, 128},
          {"chunks of one row", 7, 2, 1, 3},
          {"a single row", 1, 4, 1, 1},
          {"many columns", 10, 300, 4, 8},
          {"by columns, the last chunk partial", 1000, 5, 300, 0},
          {"by columns, one chunk each", 50, 3, 50, 0},
          {"compressed windows, the last one partial", 1000, 4, 64, 128, true},
          {"compressed windows of more chunks than the writer keeps in flight", 20000, 3, 64, 6400, true},
          {"compressed columns, chunks of one row", 5, 3, 1, 0, true},
          {"compressed columns of values that do not shrink", 3000, 2, 1000, 0, true, true},
    };
    std::string pythonArguments, expectedPython, octaveChecks, expectedOctave;
    standalone::setMat73Threshold(1);
    for (std::size_t i = 0; i < std::size(shapes); ++i) {
        const Shape& s = shapes[i];
        SCOPED_TRACE(s.label);
        const std::vector<double> values = s.noise ? noiseOf(s.rows * s.columns) : valuesOf(s.rows, s.columns);
        const std::string streamed = dir.file("s" + std::to_string(i) + ".mat");
        const std::string inMemory = dir.file("m" + std::to_string(i) + ".mat");
        const std::string raw = dir.file("r" + std::to_string(i) + ".raw");
        ASSERT_EQ(stream(streamed, s, values), "");
        standalone::setMatCompression(s.compressed);
        ASSERT_EQ(saveInMemory(inMemory, s.rows, s.columns, values), 0);
        standalone::setMatCompression(false);
        writeBytes(raw, std::string(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(double)));

        mat_t* mat = Mat_Open(streamed.c_str(), MAT_ACC_RDONLY);
        ASSERT_NE(mat, nullptr);
        EXPECT_EQ(Mat_GetVersion(mat), MAT_FT_MAT73);
        matvar_t* variable = Mat_VarRead(mat, "data");
        ASSERT_NE(variable, nullptr);
        EXPECT_EQ(variable->class_type, MAT_C_DOUBLE);
        ASSERT_EQ(variable->rank, 2);
        EXPECT_EQ(variable->dims[0], s.rows);
        EXPECT_EQ(variable->dims[1], s.columns);
        EXPECT_EQ(std::memcmp(variable->data, values.data(), values.size() * sizeof(double)), 0);
        Mat_VarFree(variable);
        Mat_Close(mat);

        pythonArguments += " '" + inMemory + "' '" + streamed + "'";
        expectedPython += std::to_string(s.rows) + "x" + std::to_string(s.columns) + " same chunks=(1, " +
                          std::to_string(s.chunkRows) + ")" + (s.compressed ? " gzip\n" : "\n");
        octaveChecks += "check_same('" + inMemory + "', '" + streamed + "', '" + raw + "');";
        expectedOctave += streamed + " 1\n";
    }
    std::string python;
    EXPECT_EQ(runCommand("/usr/bin/python3 '" + sourceDir() + "/tests/compare_mat73.py'" + pythonArguments + " 2>&1",
                         &python),
              0);
    EXPECT_EQ(python, expectedPython);
    // Bit patterns compared as integers: NaN payloads and -0.0 count.
    writeBytes(dir.file("check_same.m"),
               std::string("function check_same(expected, actual, raw)\n"
                           "  e = load(expected); a = load(actual);\n"
                           "  f = fopen(raw); r = fread(f, Inf, 'uint64=>uint64'); fclose(f);\n"
                           "  same = isequal(fieldnames(a), {'data'}) && isequal(size(a.data), size(e.data)) && ...\n"
                           "         strcmp(class(a.data), 'double') && isequal(typecast(a.data(:), 'uint64'), r) && ...\n"
                           "         isequal(typecast(e.data(:), 'uint64'), r);\n"
                           "  printf('%s %d\\n', actual, same);\n"
                           "end\n"));
    std::string octave;
    EXPECT_EQ(runOctave(dir.path(), octaveChecks, &octave), 0);
    EXPECT_EQ(octave, expectedOctave) << readBytes(dir.file("octave.err"));
}

// The chunks of "data" in a 7.3 file as its chunk index holds them, in the
// index's order: each one's place in the dataset, filter mask, address and
// size, and its bytes in the file; and the file's size.
struct ChunkLayout {
    hsize_t chunks = 0;
    std::string text;
};

ChunkLayout chunkLayout(const std::string& path) {
    const std::string bytes = readBytes(path);
    std::string layout = std::to_string(bytes.size()) + " bytes\n";
    hid_t file = H5Fopen(path.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
    hid_t dataset = file >= 0 ? H5Dopen2(file, "data", H5P_DEFAULT) : H5I_INVALID_HID;
    hid_t space = dataset >= 0 ? H5Dget_space(dataset) : H5I_INVALID_HID;
    hsize_t count = 0;
    if (space < 0 || H5Dget_num_chunks(dataset, space, &count) < 0) layout += "no chunk index";
    for (hsize_t i = 0; i < count; ++i) {
        hsize_t at[2] = {0, 0};
        unsigned mask = 0;
        haddr_t address = 0;
        hsize_t size = 0;
        if (H5Dget_chunk_info(dataset, space, i, at, &mask, &address, &size) < 0) {
            layout += "no chunk " + std::to_string(i);
            break;
        }
        // Addresses count from the end of the 512-byte user block.
        layout += std::to_string(at[0]) + "," + std::to_string(at[1]) + " mask " + std::to_string(mask) + " at " +
                  std::to_string(address) + " size " + std::to_string(size) + ": " +
                  bytes.substr(std::min<std::size_t>(bytes.size(), 512 + address), size) + "\n";
    }
    if (space >= 0) H5Sclose(space);
    if (dataset >= 0) H5Dclose(dataset);
    if (file >= 0) H5Fclose(file);
    return {count, layout};
}

// Both compressed 7.3 writers store their chunks in order whatever the
// threads that compress them: the chunks lie in the file alike, byte for
// byte, on 1 thread as on several (more than the chunks of a ring's length,
// so that many are ready at once). (The files as a whole differ in their
// creation times.)
TEST_F(StreamedMatTest, CompressedFilesAreTheSameOnAnyNumberOfThreads) {
    // From memory: 8 chunks of 4 MiB (two to a column); streamed: 120 chunks in windows of 24.
    const std::size_t rows = std::size_t{1} << 20, columns = 4;
    const std::vector<double> inMemory = valuesOf(rows, columns);
    const Shape streamed{"windows", 20000, 3, 500, 4000, true};
    const std::vector<double> streamedValues = valuesOf(streamed.rows, streamed.columns);
    ChunkLayout firstInMemory, firstStreamed;
    for (const char* threads : {"1", "3", "8"}) {
        SCOPED_TRACE(std::string(threads) + " threads");
        setenv("RECREAD_THREADS", threads, 1);
        standalone::setMat73Threshold(1);
        standalone::setMatCompression(true);
        const std::string memoryPath = dir.file(std::string("m") + threads + ".mat");
        const std::string streamedPath = dir.file(std::string("s") + threads + ".mat");
        const int saved = saveInMemory(memoryPath, rows, columns, inMemory);
        const std::string console = stream(streamedPath, streamed, streamedValues);
        unsetenv("RECREAD_THREADS");
        resetHost();
        ASSERT_EQ(saved, 0);
        ASSERT_EQ(console, "");
        const ChunkLayout memoryLayout = chunkLayout(memoryPath);
        const ChunkLayout streamedLayout = chunkLayout(streamedPath);
        ASSERT_EQ(memoryLayout.chunks, 8u);
        ASSERT_EQ(streamedLayout.chunks, 120u);
        if (firstInMemory.text.empty()) {
            firstInMemory = memoryLayout;
            firstStreamed = streamedLayout;
            continue;
        }
        EXPECT_TRUE(memoryLayout.text == firstInMemory.text) << "the save from memory differs";
        EXPECT_TRUE(streamedLayout.text == firstStreamed.text) << "the streamed save differs";
    }
}

// A failure at any step leaves the old file byte for byte and no temporary
// file; each is told on the console (an injected fault of the writer's own
// is not).
TEST_F(StreamedMatTest, AFailedSaveLeavesTheOldFileAndNothingElse) {
    const std::string path = dir.file("keep.mat");
    const std::string cannot = "MAT-file: cannot write " + path + ": ";
    struct Case {
        const char* label;
        void (*arm)();
        Shape shape;
        const char* console;  // after cannot, or "" for none
    };
    const Shape windows{"windows", 1000, 3, 100, 200};
    const Case cases[] = {
          {"a write refused mid-way", [] { standalone::failAfter(standalone::Fault::putVariable, 2); }, windows, nullptr},
          {"the close refused", [] { standalone::failAfter(standalone::Fault::closeFile, 0); }, windows, nullptr},
          {"a window that does not start a chunk", [] {}, {"windows", 1000, 3, 300, 200}, "Invalid argument\n"},
          {"no room reserved", [] { standalone::failFileCall(standalone::FileCall::fallocate, ENOSPC); }, windows,
           "No space left on device\n"},
          {"the finished file cannot be looked at", [] { standalone::failFileCall(standalone::FileCall::fstat, EIO); },
           windows, "Input/output error\n"},
          {"the finished file lost its end",
           [] { standalone::beforeFileCall(standalone::FileCall::fstat, [](int fd) { (void)!ftruncate(fd, 4096); }); },
           windows, "the file was written incompletely\n"},
          {"the finished file lost its end on a device that fails its writes",
           [] {
               standalone::beforeFileCall(standalone::FileCall::fstat, [](int fd) { (void)!ftruncate(fd, 4096); });
               standalone::failFileCall(standalone::FileCall::pwrite, EIO);
           },
           windows, "Input/output error\n"},
          {"fsync fails", [] { standalone::failFileCall(standalone::FileCall::fsync, EIO); }, windows,
           "Input/output error\n"},
          {"rename fails", [] { standalone::failFileCall(standalone::FileCall::rename, EXDEV); }, windows,
           "Invalid cross-device link\n"},
          {"a compressed chunk reads back changed", [] { standalone::corruptCompressedPiece(4); },
           {"windows", 1000, 3, 100, 200, true}, "the file does not read back as written\n"},
          {"a compressed chunk reads back changed among more than the writer keeps in flight",
           [] { standalone::corruptCompressedPiece(250); }, {"windows", 20000, 3, 64, 6400, true},
           "the file does not read back as written\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        writeBytes(path, previous);
        c.arm();
        const std::string console = stream(path, c.shape, valuesOf(c.shape.rows, c.shape.columns));
        resetHost();
        EXPECT_EQ(console, (c.console != nullptr ? cannot + c.console : std::string()) + "(failed)");
        EXPECT_TRUE(readBytes(path) == previous) << "the old file was changed";
        EXPECT_EQ(folderListing(dir.path()), "keep.mat\n");
    }
    // A file given up before its end is removed without a word.
    standalone::StreamedMatFile* partial = standalone::matOpenStreamed(path.c_str(), "data", 100, 2, 50);
    ASSERT_NE(partial, nullptr);
    const std::vector<double> values = valuesOf(100, 2);
    EXPECT_EQ(standalone::matWriteColumn(partial, 0, values.data()), 0);
    EXPECT_EQ(standalone::matCloseStreamed(partial), 1);
    EXPECT_TRUE(readBytes(path) == previous);
    EXPECT_EQ(folderListing(dir.path()), "keep.mat\n");
}

// A file-size limit and a full disk are found before the first write.
TEST_F(StreamedMatTest, LimitsAndAFullDiskAreFoundBeforeWriting) {
    const Shape shape{"windows", 40000, 3, 10000, 10000};  // 960000 bytes of data
    struct Case {
        const char* label;
        rlim_t sizeLimit;     // RLIM_INFINITY: none
        const char* tmpfs;    // the folder on a tmpfs of these options, or null
        const char* reason;
    };
    const Case cases[] = {
          {"a limit far below", 64 << 10, nullptr, "File too large"},
          {"a limit that only HDF5's structures cross", 960000 + 512 + 600, nullptr, "File too large"},
          {"a disk smaller than the file", RLIM_INFINITY, "size=256k", "No space left on device"},
    };
    std::string untried;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        if (c.tmpfs != nullptr && geteuid() != 0) {
            untried += std::string(c.label) + " (needs root for a tmpfs mount) ";
            continue;
        }
        ChildResult child = runInChild([&] {
            std::string folder = dir.path();
            if (c.tmpfs != nullptr) {
                std::string failure = enterPrivateMountNamespace();
                if (failure.empty()) failure = mountTmpfs(dir.file("disk"), c.tmpfs);
                if (!failure.empty()) return "skip: " + failure;
                folder = dir.file("disk");
            }
            const std::string path = folder + "/keep.mat";
            writeBytes(path, previous);
            std::signal(SIGXFSZ, SIG_IGN);
            struct rlimit limit {c.sizeLimit, c.sizeLimit};
            if (c.sizeLimit != RLIM_INFINITY && setrlimit(RLIMIT_FSIZE, &limit) != 0) return std::string("no limit");
            const std::string console = stream(path, shape, valuesOf(shape.rows, shape.columns));
            const bool kept = readBytes(path) == previous;
            return console + (kept ? "kept " : "changed ") + folderListing(folder);
        }, 20, true);
        if (child.report.rfind("skip: ", 0) == 0) {
            untried += std::string(c.label) + " (" + child.report + ") ";
            continue;
        }
        ASSERT_TRUE(child.completed) << child.how;
        const std::string path = (c.tmpfs != nullptr ? dir.file("disk") : dir.path()) + "/keep.mat";
        EXPECT_EQ(child.report, "MAT-file: cannot write " + path + ": " + c.reason + "\n(failed)kept keep.mat\n");
    }
    // The other cases have run; the test counts as skipped for those it could not try.
    if (!untried.empty()) GTEST_SKIP() << "not tried here: " << untried;
}

// Whether the file system of folder reserves space (fallocate).
bool canReserve(const std::string& folder) {
    const std::string probe = folder + "/.reserve-probe";
    const int descriptor = open(probe.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    if (descriptor < 0) return false;
    const bool reserves = fallocate(descriptor, FALLOC_FL_KEEP_SIZE, 0, 1 << 20) == 0;
    close(descriptor);
    unlink(probe.c_str());
    return reserves;
}

// A write that HDF5 meets failing (the file-size limit lowered once the
// file is open, SIGXFSZ ignored: a write beyond it fails with EFBIG, as a
// failing device's would) fails the save with its cause, and the process
// still ends cleanly: HDF5's clean-up at exit finds no file left open.
// Right after the open, the temporary file's blocks hold the whole
// reservation, which HDF5's own open of the file must not undo.
TEST_F(StreamedMatTest, AWriteHdf5MeetsFailingEndsTheSaveAndTheProcessCleanly) {
    for (const bool compressed : {false, true}) {
        SCOPED_TRACE(compressed ? "compressed" : "uncompressed");
        const std::string path = dir.file("keep.mat");
        writeBytes(path, previous);
        ChildResult child = runInChild([&] {
            const std::uint64_t rows = 40000, columns = 3;
            const std::vector<double> values = valuesOf(rows, columns);
            standalone::StreamedMatFile* file =
                  standalone::matOpenStreamed(path.c_str(), "data", rows, columns, 10000, compressed);
            if (file == nullptr) return std::string("not opened");
            std::string temporary;
            std::uint64_t bytes = 0;
            struct stat status {};
            if (!standalone::temporaryFileOf(path, temporary, bytes) || stat(temporary.c_str(), &status) != 0)
                return std::string("no temporary file");
            std::string report;
            const std::uint64_t held = static_cast<std::uint64_t>(status.st_blocks) * 512;
            if (held < rows * columns * sizeof(double) && canReserve(dir.path()))
                report += "reservation lost (" + std::to_string(held) + " bytes held) ";
            std::signal(SIGXFSZ, SIG_IGN);
            struct rlimit limit {};
            getrlimit(RLIMIT_FSIZE, &limit);
            limit.rlim_cur = 64 << 10;
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return std::string("no limit");
            std::string console;
            standalone::captureConsole(&console);
            const int failed = standalone::matWriteRows(file, 0, rows, values.data(), rows) |
                               standalone::matCloseStreamed(file);
            standalone::captureConsole(nullptr);
            return report + console + (failed != 0 ? "(failed)" : "(saved)");
        }, 20, true);
        ASSERT_TRUE(child.completed) << child.how;
        EXPECT_EQ(child.report, "MAT-file: cannot write " + path + ": File too large\n(failed)");
        EXPECT_TRUE(readBytes(path) == previous);
        EXPECT_EQ(folderListing(dir.path()), "keep.mat\n");
    }
}

// A writer ended by a signal removes its temporary file; one killed outright
// leaves it, and the next save into the folder removes it, but never the
// file of a writer that is still alive.
TEST_F(StreamedMatTest, SignalsRemoveTheTemporaryAndTheNextSaveSweepsAKilledOne) {
    const std::string path = dir.file("keep.mat");
    const Shape shape{"windows", 1000, 3, 100, 100};
    const std::vector<double> values = valuesOf(shape.rows, shape.columns);
    // A child that writes one window and waits to be ended; its pid.
    auto startWriter = [&]() -> pid_t {
        int ready[2];
        if (pipe(ready) != 0) return -1;
        pid_t child = fork();
        if (child == 0) {
            close(ready[0]);
            standalone::StreamedMatFile* file = standalone::matOpenStreamed(path.c_str(), "data", shape.rows, shape.columns, 100);
            if (file == nullptr || standalone::matWriteRows(file, 0, 100, values.data(), shape.rows) != 0) _exit(3);
            (void)!write(ready[1], "w", 1);
            for (;;) pause();
        }
        close(ready[1]);
        char byte = 0;
        const bool started = child > 0 && read(ready[0], &byte, 1) == 1;
        close(ready[0]);
        return started ? child : -1;
    };
    auto endWith = [](pid_t child, int signal) {
        kill(child, signal);
        int status = 0;
        waitpid(child, &status, 0);
        return WIFSIGNALED(status) ? WTERMSIG(status) : -1;
    };
    writeBytes(path, previous);
    for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) {
        SCOPED_TRACE(strsignal(signal));
        pid_t child = startWriter();
        ASSERT_GT(child, 0);
        EXPECT_NE(folderListing(dir.path()), "keep.mat\n") << "no temporary file while it writes";
        EXPECT_EQ(endWith(child, signal), signal) << "not ended by the signal itself";
        EXPECT_EQ(folderListing(dir.path()), "keep.mat\n");
        EXPECT_TRUE(readBytes(path) == previous);
    }
    // Killed outright: its temporary file and lock file stay until a sweep
    // finds the lock unheld; a temporary file without its lock file has lost
    // its writer too.
    pid_t alive = startWriter();
    pid_t killed = startWriter();
    ASSERT_GT(alive, 0);
    ASSERT_GT(killed, 0);
    EXPECT_EQ(endWith(killed, SIGKILL), SIGKILL);
    writeBytes(dir.file(".keep.mat.tmp-Stray0"), "left by a writer whose lock file is gone");
    std::string names = folderListing(dir.path());
    EXPECT_EQ(std::count(names.begin(), names.end(), '\n'), 6) << names;
    EXPECT_EQ(standalone::removeAbandonedTemporaries(dir.path()), 2u) << "only the dead writers' files";
    names = folderListing(dir.path());
    EXPECT_EQ(std::count(names.begin(), names.end(), '\n'), 3) << names;
    EXPECT_TRUE(names.find(".lock\n") != std::string::npos) << "the living writer's lock file";
    EXPECT_EQ(endWith(alive, SIGKILL), SIGKILL);
    // The next save into the folder sweeps the last one.
    EXPECT_EQ(stream(path, shape, values), "");
    EXPECT_EQ(folderListing(dir.path()), "keep.mat\n");
    EXPECT_EQ(readBytes(path).substr(0, 19), "MATLAB 7.3 MAT-file");
}

}  // namespace
