// MAT-files written by the stand-in, read back by matio and by independent
// readers (scipy for Level 5, h5py for 7.3).
#include <gtest/gtest.h>
#include <matio.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "mat_encoders/level5_writer.h"
#include "support/test_support.h"

using namespace testing_support;

namespace {

// Saves host matrices as Level 5 and 7.3 MAT-files, plain and compressed, and has matio, Python
// and Octave confirm that shape and bits survive. The fixture supplies building, saving and
// reading back; its helpers are public and static because the free function
// expectCompressedSavesReadBack() calls them too. That function runs a table of cases for either
// format: it saves and inspects each file in a loop, then gives all of them to Python and Octave
// at once. Format, compression and faults are chosen through settings outside the fixture, so
// resetHost() has to run between uses.
class MatFileTest : public ::testing::Test {
public:
    void SetUp() override { resetHost(); }
    void TearDown() override { resetHost(); }

    // A rows x columns host matrix holding values (column-major).
    static mxArray* makeMatrix(std::int32_t rows, std::int32_t columns, const std::vector<double>& values) {
        mxArray* matrix = mxCreateDoubleMatrix(rows, columns, 0);
        // values is laid out column by column, as the host stores it, and must not exceed rows *
        // columns numbers. The test for empty keeps a possibly null data() away from memcpy.
        if (!values.empty()) std::memcpy(mxGetPr(matrix), values.data(), values.size() * sizeof(double));
        return matrix;
    }

    // Gives 0 for success and -1 for a file that does not open. After that matClose runs whatever
    // the put returned, and the put's error is reported in preference to the close's.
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
        // A failed ASSERT leaves this helper, not the calling test, which goes on to its next
        // check.
        ASSERT_NE(mat, nullptr);
        matvar_t* variable = Mat_VarRead(mat, "data");
        ASSERT_NE(variable, nullptr);
        EXPECT_EQ(variable->class_type, MAT_C_DOUBLE);
        ASSERT_EQ(variable->rank, 2);
        EXPECT_EQ(variable->dims[0], rows);
        EXPECT_EQ(variable->dims[1], columns);
        if (!values.empty()) {
            ASSERT_NE(variable->data, nullptr);
            // A bytewise comparison tells -0.0 from 0.0 and accepts a NaN whose payload is
            // unchanged, neither of which == would do.
            EXPECT_EQ(std::memcmp(variable->data, values.data(), values.size() * sizeof(double)), 0);
        }
        Mat_VarFree(variable);
        Mat_Close(mat);
    }

    // Asks a Python reader for the variables, shape and exact values (as hex floats).
    static std::string pythonDescribes(const std::string& reader, const std::string& path) {
        std::string output;
        // Error output joins the normal output, so it is shown when the status is not 0 and also
        // spoils the comparison with describe().
        int status = runCommand("/usr/bin/python3 '" + sourceDir() + "/tests/read_mat.py' " + reader + " '" + path + "' 2>&1",
                                &output);
        EXPECT_EQ(status, 0) << output;
        return output;
    }

    // The expected answer of pythonDescribes(): a line with name and shape, then a hex float per
    // value in column order. A 1 x 1 matrix holding 3.0 gives "data 1x1" and "0x1.8p+1". Hex
    // digits show every bit of the fraction, so equal text means equal numbers.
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

// The edges of the double range for one 4 x 3 matrix: signed zeros and infinities, the largest
// finite value, subnormals, and decimals that binary cannot hold exactly. NaN is left to
// mixedValues().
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
    // Quiet NaNs of both signs, then two with the quiet bit clear and a payload in the low bits.
    for (std::uint64_t bits : {0x7FF8000000000000ull, 0xFFF8000000000000ull, 0x7FF00000000007A2ull, 0x7FF4000000000001ull}) {
        double nan;
        std::memcpy(&nan, &bits, sizeof nan);
        special.push_back(nan);
    }
    std::vector<double> values(rows * columns);
    for (std::size_t i = 0; i < values.size(); ++i) {
        // Indexes divisible by 13 take the 16 special values in turn, so a full round needs 208
        // values and a 1 x 1 matrix gets just 0.0. Elsewhere a sine rounded to steps of 0.25 plus
        // 0 to 6 gives data that deflate can shrink; index 2 yields round(4.096) * 0.25 + 2 = 3.
        values[i] = i % 13 == 0 ? special[(i / 13) % special.size()]
                                : std::round(std::sin(static_cast<double>(i) * 0.001) * 2048.0) * 0.25 + static_cast<double>(i % 7);
    }
    return values;
}

// Values no deflate can shrink: every bit pattern as likely as any other.
std::vector<double> noiseValues(std::size_t count) {
    std::vector<double> values(count);
    // The fixed start makes each run produce the same values. It must not be zero, because the
    // shifts and xors below would then give zero for ever.
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
    for (double& value : values) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        // Copies the bits as they are, so NaNs, infinities and subnormals may occur among the
        // values.
        std::memcpy(&value, &state, sizeof value);
    }
    return values;
}

// One row of the tables given to expectCompressedSavesReadBack(). Rows and columns may be zero,
// and label appears in the trace of a failed check.
struct CompressedCase {
    const char* label;
    std::int32_t rows;
    std::int32_t columns;
    std::size_t pieceBytes;  // Level 5 only; 0: the writer's choice
    const char* threads;     // RECREAD_THREADS, or null for all cores
    bool noise;              // values that do not compress
};

// Saves each case compressed (7.3 with the threshold lowered); matio, the
// Python reader of the format and Octave must read back exactly the values.
void expectCompressedSavesReadBack(const TempDir& dir, const std::vector<CompressedCase>& cases, bool mat73) {
    // The index keeps the files of the cases apart, such as c2.mat and c2.raw, as all of them must
    // still exist when Python and Octave run after the loop.
    auto named = [&](std::size_t index, const char* extension) {
        std::string name = "c";
        name += std::to_string(index);
        name += extension;
        return dir.file(name);
    };
    std::string pythonArguments;
    std::string expectedPython;
    std::string octaveChecks;
    std::string expectedOctave;
    for (std::size_t index = 0; index < cases.size(); ++index) {
        const CompressedCase& c = cases[index];
        SCOPED_TRACE(c.label);
        const auto rows = static_cast<std::size_t>(c.rows);
        const auto columns = static_cast<std::size_t>(c.columns);
        const std::vector<double> values = c.noise ? noiseValues(rows * columns) : mixedValues(rows, columns);
        const std::string path = named(index, ".mat");
        const std::string raw = named(index, ".raw");
        // Holds the values without any format around them, so the outside readers have something
        // to compare with that never went through the MAT writer.
        writeBytes(raw, std::string(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(double)));
        standalone::setMatCompression(true);
        // 64 bytes is less than any matrix in the 7.3 table, the smallest being 100 x 3 doubles or
        // 2400 bytes.
        if (mat73) standalone::setMat73Threshold(64);
        standalone::setCompressedPieceBytes(c.pieceBytes);
        // The variable is set just for this save and removed after it; a case with null therefore
        // runs with it unset.
        if (c.threads != nullptr) setenv("RECREAD_THREADS", c.threads, 1);
        mxArray* matrix = MatFileTest::makeMatrix(c.rows, c.columns, values);
        EXPECT_EQ(MatFileTest::save(path, matrix), 0);
        mxDestroyArray(matrix);
        unsetenv("RECREAD_THREADS");
        // Puts the settings back before the file is examined, which is why they are made again at
        // the top of each pass.
        resetHost();
        const std::string bytes = readBytes(path);
        // Enough for the checks below: 512 bytes and the 8-byte HDF5 signature, or the 128-byte
        // Level 5 header and an 8-byte element tag.
        ASSERT_GE(bytes.size(), mat73 ? 520u : 136u);
        if (mat73) {
            EXPECT_EQ(bytes.substr(512, 4), "\x89HDF");
            // The room reserved for the variable uncompressed is given back.
            struct stat status {};
            ASSERT_EQ(stat(path.c_str(), &status), 0);
            // st_blocks counts units of 512 bytes actually allocated, which the file's length
            // alone does not reveal. Up to 1 MiB beyond the length is accepted; the 600000 x 2
            // cases take 9600000 bytes uncompressed, so room still held for them would exceed
            // that.
            EXPECT_LE(static_cast<std::uint64_t>(status.st_blocks) * 512, bytes.size() + (1u << 20));
        } else
            EXPECT_EQ(bytes.substr(128, 4), std::string("\x0F\0\0\0", 4)) << "not one compressed element";
        MatFileTest::expectMatioReads(path, rows, columns, values);
        pythonArguments += " '" + path + "' '" + raw + "'";
        // For 7.3 the reader also names the filter, so a line reads "600000x2 same gzip"; for
        // Level 5 it ends after "same".
        expectedPython += std::to_string(rows) + "x" + std::to_string(columns) + " same" + (mat73 ? " gzip\n" : "\n");
        octaveChecks += "check_saved('" + path + "', '" + raw + "', [" + std::to_string(rows) + " " +
                        std::to_string(columns) + "]);";
        expectedOctave += path + " 1\n";
    }
    std::string python;
    // The mode becomes h5py-same or scipy-same, followed by the pairs of paths collected above.
    EXPECT_EQ(runCommand("/usr/bin/python3 '" + sourceDir() + "/tests/read_mat.py' " + (mat73 ? "h5py" : "scipy") +
                               "-same" + pythonArguments + " 2>&1",
                         &python),
              0);
    EXPECT_EQ(python, expectedPython);
    // Bit patterns compared as integers: NaN payloads and -0.0 count.
    writeBytes(dir.file("check_saved.m"),
               std::string("function check_saved(mat, raw, shape)\n"
                           "  v = load(mat).data;\n"
                           "  f = fopen(raw); r = fread(f, Inf, 'uint64=>uint64'); fclose(f);\n"
                           "  same = isequal(size(v), shape) && (isempty(r) || isequal(typecast(v(:), 'uint64'), r));\n"
                           "  printf('%s %d\\n', mat, same);\n"
                           "end\n"));
    std::string octave;
    // check_saved.m has to be written before this call, since the collected commands call that
    // function once per case.
    EXPECT_EQ(runOctave(dir.path(), octaveChecks, &octave), 0);
    EXPECT_EQ(octave, expectedOctave) << readBytes(dir.file("octave.err"));
}

// Level 5: several shapes, some in many pieces (down to a few KiB, so that
// pieces end at every bit position), with one thread or all; the file holds
// one compressed element.
TEST_F(MatFileTest, CompressedSavesReadBackExactlyInMatioScipyAndOctave) {
    // The cases run from no data at all to 6000000 bytes. The noise case has 480000 bytes, over
    // seven pieces of 65536, so incompressible data also crosses piece borders.
    expectCompressedSavesReadBack(dir,
                                  {
                                        {"0 rows", 0, 4, 0, nullptr, false},
                                        {"1 x 1", 1, 1, 0, nullptr, false},
                                        {"a column", 1000, 1, 0, nullptr, false},
                                        {"many pieces of 4099 bytes", 3000, 7, 4099, nullptr, false},
                                        {"larger than one piece, all threads", 150000, 5, 0, nullptr, false},
                                        {"larger than one piece, one thread", 150000, 5, 0, "1", false},
                                        {"values that do not compress", 20000, 3, 65536, nullptr, true},
                                  },
                                  false);
}

// 7.3: one partial chunk, columns longer than a chunk, many short columns
// per chunk, with one thread or all, and a chunk stored as it is because it
// does not shrink.
TEST_F(MatFileTest, CompressedLargeVariablesReadBackExactlyInMatioH5pyAndOctave) {
    // pieceBytes stays 0 here because it concerns Level 5 alone. A column of 600000 rows is
    // 4800000 bytes, while 200000 columns of 3 rows are 24 bytes each and the same 4800000 in
    // total, so columns are split in one case and gathered in the other.
    expectCompressedSavesReadBack(dir,
                                  {
                                        {"one partial chunk", 100, 3, 0, nullptr, false},
                                        {"columns of two chunks, all threads", 600000, 2, 0, nullptr, false},
                                        {"columns of two chunks, one thread", 600000, 2, 0, "1", false},
                                        {"short columns, many to a chunk", 3, 200000, 0, nullptr, false},
                                        {"values that do not compress", 70000, 1, 0, nullptr, true},
                                  },
                                  true);
}

// An empty matrix still has a shape to keep, so the expected text is the single line "data 0x4".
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
    // The reader's whole output is compared, so anything listed besides the new 2 x 1 variable
    // would fail the test.
    EXPECT_EQ(pythonDescribes("scipy", path), describe(2, 1, {7.0, 9.0}));
}

TEST_F(MatFileTest, AFailedSaveLeavesTheExistingFileAndNoLitter) {
    std::string path = dir.file("keep.mat");
    const std::string previous = "previous contents";
    mxArray* matrix = makeMatrix(2, 1, {7.0, 9.0});
    // The two faults strike at different moments, while the variable is written and when the file
    // is closed. The old file has to survive both.
    for (auto fault : {standalone::Fault::putVariable, standalone::Fault::closeFile}) {
        writeBytes(path, previous);
        standalone::failAfter(fault, 0);
        EXPECT_NE(save(path, matrix), 0);
        // Lifted before the next round, so that each save meets its own fault and no other.
        standalone::clearFaults();
        EXPECT_EQ(readBytes(path), previous);
        std::string listing;
        runCommand("ls -A '" + dir.path() + "'", &listing);
        // The directory must hold the old file and nothing else; -A makes ls show hidden names as
        // well.
        EXPECT_EQ(listing, "keep.mat\n");
    }
    mxDestroyArray(matrix);
}

TEST_F(MatFileTest, LargeVariablesGoToTheHdf5Format) {
    // The threshold is lowered so that a small matrix takes the path of a 2 GiB one.
    standalone::setMat73Threshold(64);
    std::vector<double> values(300);
    // Steps of 0.001 from -0.1 to about 0.199, few of them exact in binary, so a reader or writer
    // that rounds would be caught.
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<double>(i) * 0.001 - 0.1;
    std::string path = dir.file("big.mat");
    mxArray* matrix = makeMatrix(100, 3, values);
    ASSERT_EQ(save(path, matrix), 0);
    mxDestroyArray(matrix);
    // The signature stands at offset 512 because a 7.3 file begins with a 512-byte block for the
    // MAT header.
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
    ASSERT_GE(bytes.size(), 128u);
    EXPECT_EQ(bytes.substr(0, 6), "MATLAB");
    // These are the last two header bytes. The 16-bit mark "MI" is stored low byte first, which
    // turns it into "IM".
    EXPECT_EQ(bytes.substr(126, 2), "IM");  // Level 5, little-endian marker
}

}  // namespace
