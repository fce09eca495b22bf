// MAT-files written by the stand-in, read back by matio and by independent
// readers (scipy for Level 5, h5py for 7.3).
#include <gtest/gtest.h>
#include <matio.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "standalone/level5_writer.h"
#include "support/test_support.h"

using namespace testing_support;

namespace {

// Saves host matrices through matOpen, matPutVariable and matClose and compares what matio, Python
// and Octave read from the files with the values that went in. A typical test fills a matrix,
// saves it as "data" in its temporary directory, destroys it and hands the path to the readers.
// Values are compared by bit pattern or as hex floats, so rounding or a lost sign of zero shows
// up. Compression, piece size, the 7.3 threshold and injected faults are set by free functions
// outside the fixture, which is why resetHost() runs before and after each test.
class MatFileTest : public ::testing::Test {
protected:
    void SetUp() override { resetHost(); }
    void TearDown() override { resetHost(); }

    // A rows x columns host matrix holding values (column-major).
    static mxArray* makeMatrix(std::int32_t rows, std::int32_t columns, const std::vector<double>& values) {
        mxArray* matrix = mxCreateDoubleMatrix(rows, columns, 0);
        // The copy takes its length from values, so values must hold no more than rows * columns
        // numbers. An empty vector may have a null data(), which memcpy must not be given even for
        // zero bytes.
        if (!values.empty()) std::memcpy(mxGetPr(matrix), values.data(), values.size() * sizeof(double));
        return matrix;
    }

    // Returns 0 when the whole save succeeds, -1 when the file cannot be opened, and otherwise the
    // first failure. The file is closed even after a failed put, so the handle is not left open,
    // and the put's status wins over that of the close.
    static int save(const std::string& path, const mxArray* matrix) {
        MATFile* file = matOpen(path.c_str(), "w");
        if (file == nullptr) return -1;
        int put = matPutVariable(file, "data", matrix);
        int closed = matClose(file);
        return put != 0 ? put : closed;
    }

    // Reads "data" back with matio; the bit patterns must survive exactly.
    static void expectMatioReads(const std::string& path, std::size_t rows, std::size_t columns,
                                 const std::vector<double>& values) {
        mat_t* mat = Mat_Open(path.c_str(), MAT_ACC_RDONLY);
        ASSERT_NE(mat, nullptr);
        matvar_t* variable = Mat_VarRead(mat, "data");
        ASSERT_NE(variable, nullptr);
        EXPECT_EQ(variable->class_type, MAT_C_DOUBLE);
        // Must stop here on another rank, since dims[1] is read below.
        ASSERT_EQ(variable->rank, 2);
        EXPECT_EQ(variable->dims[0], rows);
        EXPECT_EQ(variable->dims[1], columns);
        if (!values.empty()) {
            ASSERT_NE(variable->data, nullptr);
            // Compares bytes because == would take -0.0 for 0.0 and would reject a NaN that came
            // back unchanged.
            EXPECT_EQ(std::memcmp(variable->data, values.data(), values.size() * sizeof(double)), 0);
        }
        Mat_VarFree(variable);
        Mat_Close(mat);
    }

    // Asks a Python reader for the variables, shape and exact values (as hex floats).
    static std::string pythonDescribes(const std::string& reader, const std::string& path) {
        std::string output;
        // The reader's error output is merged into its normal output, so a Python traceback
        // appears in the failure message below.
        int status = runCommand("/usr/bin/python3 '" + sourceDir() + "/tests/read_mat.py' " + reader + " '" + path + "' 2>&1",
                                &output);
        // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_EQ(status, 0) << output;
        return output;
    }

    // Builds the text the Python reader has to print, in storage order. For 2 x 1 with 7.0 and 9.0
    // it is "data 2x1", "0x1.cp+2" and "0x1.2p+3", each on its own line; %a writes a double
    // without rounding.
    static std::string describe(std::size_t rows, std::size_t columns, const std::vector<double>& values) {
        std::string text = "data " + std::to_string(rows) + "x" + std::to_string(columns) + "\n";
        char hex[64];
        for (double v : values) {
            std::snprintf(hex, sizeof hex, "%a\n", v);
            text += hex;
        }
        return text;
    }

    TempDir dir;
};

// Twelve values, enough for one 4 x 3 matrix: both zeros, both infinities, the largest finite
// double, two subnormals (5e-324 is the smallest there is) and fractions with no exact binary
// form.
const std::vector<double> awkward = {0.0,  -0.0, 1.0 / 3.0, -2.5e-310, 1.7976931348623157e308, std::numeric_limits<double>::infinity(),
                                     -1e-5, 42.0, 123456789.123, 5e-324,  -std::numeric_limits<double>::infinity(), 0.1};

TEST_F(MatFileTest, Level5RoundTripIsExactInMatioAndScipy) {
    std::string path = dir.file("out.mat");
    mxArray* matrix = makeMatrix(4, 3, awkward);
    ASSERT_EQ(save(path, matrix), 0);
    mxDestroyArray(matrix);
    expectMatioReads(path, 4, 3, awkward);
    EXPECT_EQ(pythonDescribes("scipy", path), describe(4, 3, awkward));
}

// Values of every kind (NaN with and without payload and sign, infinities,
// -0.0, subnormals) among ordinary samples, at rows x columns.
std::vector<double> mixedValues(std::size_t rows, std::size_t columns) {
    std::vector<double> special = awkward;
    for (std::uint64_t bits : {0x7FF8000000000000ull, 0xFFF8000000000000ull, 0x7FF00000000007A2ull, 0x7FF4000000000001ull}) {
        double nan;
        // The NaNs are built from their bits, since arithmetic or a numeric conversion could not
        // be relied on to give these payloads.
        std::memcpy(&nan, &bits, sizeof nan);
        special.push_back(nan);
    }
    std::vector<double> values(rows * columns);
    for (std::size_t i = 0; i < values.size(); ++i) {
        // Every 13th value is special, going round the 16 in turn: index 13 gives -0.0, index 156
        // the first NaN, and index 208 starts again at 0.0. The others are multiples of 0.25 that
        // repeat enough to compress; index 1 gives round(2.048) * 0.25 + 1 = 1.5.
        values[i] = i % 13 == 0 ? special[(i / 13) % special.size()]
                                : std::round(std::sin(static_cast<double>(i) * 0.001) * 2048.0) * 0.25 + static_cast<double>(i % 7);
    }
    return values;
}

// Compressed saves of several shapes, some in many pieces (down to a few KiB,
// so that pieces end at every bit position) and with one thread or all: the
// file holds one compressed variable, and matio, scipy and Octave read back
// exactly the values saved.
TEST_F(MatFileTest, CompressedSavesReadBackExactlyInMatioScipyAndOctave) {
    struct Case {
        const char* label;
        std::int32_t rows;
        std::int32_t columns;
        std::size_t pieceBytes;  // 0: the writer's choice
        const char* threads;     // RECREAD_THREADS, or null for all cores
    };
    // 3000 x 7 doubles are 168000 bytes, about 41 times the piece size of 4099, which is no
    // multiple of 8 and so does not line up with the doubles. The last two cases hold 6000000
    // bytes and differ in the number of threads alone.
    const Case cases[] = {
          {"0 rows", 0, 4, 0, nullptr},
          {"1 x 1", 1, 1, 0, nullptr},
          {"a column", 1000, 1, 0, nullptr},
          {"many pieces of 4099 bytes", 3000, 7, 4099, nullptr},
          {"larger than one piece, all threads", 150000, 5, 0, nullptr},
          {"larger than one piece, one thread", 150000, 5, 0, "1"},
    };
    // Case 0 gives c0.mat and c0.raw. Names differ per case because the files of all cases are
    // read together after the loop.
    auto named = [&](int index, const char* extension) {
        std::string name = "c";
        name += std::to_string(index);
        name += extension;
        return dir.file(name);
    };
    std::string scipyArguments;
    std::string octaveChecks;
    std::string expectedScipy;
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::vector<double> values = mixedValues(static_cast<std::size_t>(c.rows), static_cast<std::size_t>(c.columns));
        const std::string path = named(index, ".mat");
        const std::string raw = named(index, ".raw");
        ++index;
        // The plain bytes of the values in column order, the reference that Python and Octave
        // compare the MAT-file with.
        std::string rawBytes(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(double));
        writeBytes(raw, rawBytes);
        // Set again for each case, as every pass ends its save with resetHost().
        standalone::setMatCompression(true);
        standalone::setCompressedPieceBytes(c.pieceBytes);
        if (c.threads != nullptr) setenv("RECREAD_THREADS", c.threads, 1);
        mxArray* matrix = makeMatrix(c.rows, c.columns, values);
        EXPECT_EQ(save(path, matrix), 0);
        mxDestroyArray(matrix);
        // Removed so that the next case, if it names no thread count, does not inherit this one.
        unsetenv("RECREAD_THREADS");
        resetHost();
        const std::string bytes = readBytes(path);
        // The 128-byte header and the 8-byte tag of the first element.
        ASSERT_GE(bytes.size(), 136u);
        // The element type is a little-endian 32-bit number right after the header. The explicit
        // length 4 keeps the zero bytes, which would otherwise end the string.
        EXPECT_EQ(bytes.substr(128, 4), std::string("\x0F\0\0\0", 4)) << "not one compressed element";
        expectMatioReads(path, static_cast<std::size_t>(c.rows), static_cast<std::size_t>(c.columns), values);
        scipyArguments += " '" + path + "' '" + raw + "'";
        expectedScipy += std::to_string(c.rows) + "x" + std::to_string(c.columns) + " same\n";
        octaveChecks += "check_saved('" + path + "', '" + raw + "', [" + std::to_string(c.rows) + " " +
                        std::to_string(c.columns) + "]);";
    }
    std::string scipy;
    // One Python process checks all cases, given as pairs of a MAT-file and its raw bytes, and
    // prints a line such as "3000x7 same" for each in the order given.
    EXPECT_EQ(runCommand("/usr/bin/python3 '" + sourceDir() + "/tests/read_mat.py' scipy-same" + scipyArguments + " 2>&1",
                         &scipy),
              0);
    EXPECT_EQ(scipy, expectedScipy);
    // Bit patterns compared as integers: NaN payloads and -0.0 count.
    writeBytes(dir.file("check_saved.m"),
               std::string("function check_saved(mat, raw, shape)\n"
                           "  v = load(mat).data;\n"
                           "  f = fopen(raw); r = fread(f, Inf, 'uint64=>uint64'); fclose(f);\n"
                           "  same = isequal(size(v), shape) && (isempty(r) || isequal(typecast(v(:), 'uint64'), r));\n"
                           "  printf('%s %d\\n', mat, same);\n"
                           "end\n"));
    // Octave's messages go to a file: on a pipe it adds one of its own at exit.
    std::string output;
    // Octave finds check_saved by its file name in the current directory, hence the cd, which also
    // puts octave.err there.
    EXPECT_EQ(runCommand("cd '" + dir.path() + "' && octave-cli --no-gui --quiet --eval \"" + octaveChecks +
                               "\" 2>octave.err",
                         &output),
              0);
    std::string expectedOctave;
    // After the loop index is the number of cases. Each line is the path as it was passed to
    // Octave, then 1 for equal shape and bits.
    for (int i = 0; i < index; ++i) expectedOctave += named(i, ".mat") + " 1\n";
    EXPECT_EQ(output, expectedOctave) << readBytes(dir.file("octave.err"));
}

// With no values to compare, the shape is all that can be lost: a 0 x 4 matrix must not come back
// as 0 x 0.
TEST_F(MatFileTest, EmptyMatrixKeepsItsColumns) {
    std::string path = dir.file("empty.mat");
    mxArray* matrix = makeMatrix(0, 4, {});
    ASSERT_EQ(save(path, matrix), 0);
    mxDestroyArray(matrix);
    expectMatioReads(path, 0, 4, {});
    EXPECT_EQ(pythonDescribes("scipy", path), describe(0, 4, {}));
}

TEST_F(MatFileTest, AnExistingFileIsReplacedByOneHoldingOnlyData) {
    std::string path = dir.file("out.mat");
    writeBytes(path, std::string("an older file that is not a MAT-file at all"));
    mxArray* matrix = makeMatrix(2, 1, {7.0, 9.0});
    ASSERT_EQ(save(path, matrix), 0);
    mxDestroyArray(matrix);
    EXPECT_EQ(pythonDescribes("scipy", path), describe(2, 1, {7.0, 9.0}));
}

TEST_F(MatFileTest, AFailedSaveLeavesTheExistingFileAndNoLitter) {
    std::string path = dir.file("keep.mat");
    const std::string previous = "previous contents";
    mxArray* matrix = makeMatrix(2, 1, {7.0, 9.0});
    for (auto fault : {standalone::Fault::putVariable, standalone::Fault::closeFile}) {
        // Written anew for each fault, so the second round does not depend on how the first one
        // left the file.
        writeBytes(path, previous);
        standalone::failAfter(fault, 0);
        // save() reports a failure of either step, so one check serves both faults.
        EXPECT_NE(save(path, matrix), 0);
        standalone::clearFaults();
        EXPECT_EQ(readBytes(path), previous);
        std::string listing;
        runCommand("ls -A '" + dir.path() + "'", &listing);
        // ls -A also lists names that begin with a dot, so a hidden temporary file would be
        // noticed too.
        EXPECT_EQ(listing, "keep.mat\n");
    }
    mxDestroyArray(matrix);
}

TEST_F(MatFileTest, LargeVariablesGoToTheHdf5Format) {
    // The threshold is lowered so that a small matrix takes the path of a 2 GiB one.
    standalone::setMat73Threshold(64);
    std::vector<double> values(300);
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<double>(i) * 0.001 - 0.1;
    std::string path = dir.file("big.mat");
    mxArray* matrix = makeMatrix(100, 3, values);
    ASSERT_EQ(save(path, matrix), 0);
    mxDestroyArray(matrix);
    // A 7.3 file keeps its first 512 bytes for the MAT header, and the HDF5 signature follows
    // them.
    EXPECT_EQ(readBytes(path).substr(512, 4), "\x89HDF");
    expectMatioReads(path, 100, 3, values);
    EXPECT_EQ(pythonDescribes("h5py", path), describe(100, 3, values));
}

TEST_F(MatFileTest, SmallVariablesStayLevel5) {
    std::string path = dir.file("small.mat");
    mxArray* matrix = makeMatrix(1, 1, {3.0});
    ASSERT_EQ(save(path, matrix), 0);
    mxDestroyArray(matrix);
    std::string bytes = readBytes(path);
    // The Level 5 header is 128 bytes long; without it the substrings below could be short or
    // throw.
    ASSERT_GE(bytes.size(), 128u);
    EXPECT_EQ(bytes.substr(0, 6), "MATLAB");
    EXPECT_EQ(bytes.substr(126, 2), "IM");  // Level 5, little-endian marker
}

}  // namespace
