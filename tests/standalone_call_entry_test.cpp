// The stand-in's C entry point (a fatal error comes back as a status and a
// message, a caller's doubles are saved as a MAT-file) and host-supplied
// matrix storage.
#include <gtest/gtest.h>
#include <matio.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "standalone/call_entry.h"
#include "standalone/matrix_storage.h"
#include "support/test_support.h"

namespace {

using testing_support::LoadedLibrary;

// The entry point as a host loads it: by name, at run time.
struct Entry {
    // Must stay the first member: the initialisers below look functions up through it, and members
    // are initialised in declaration order.
    LoadedLibrary library{"libcallentry.so"};
    // The type is spelled out for the lookup by name, while the member's own type comes from the
    // header, so a signature changed in only one of the two places does not compile.
    decltype(&callEntryRun) run = library.function<int(void*, const char*, const CallArgument*, mxArray**)>("callEntryRun");
    decltype(&callEntryMessage) message = library.function<const char*()>("callEntryMessage");
    decltype(&callEntryCaptureConsole) capture = library.function<void(int)>("callEntryCaptureConsole");
    decltype(&callEntryConsole) console = library.function<const char*(size_t*)>("callEntryConsole");
    decltype(&callEntrySave) save = library.function<int(const char*, double*, size_t, size_t)>("callEntrySave");
    decltype(&callEntryNamesInput) namesInput =
          library.function<int(const char*, const char* const*, size_t)>("callEntryNamesInput");

    // Builds the string from the reported length, so a zero byte in the captured text would not
    // cut it short.
    std::string consoleText() {
        size_t length = 0;
        const char* text = console(&length);
        return std::string(text, length);
    }
};

// Written by the functions run through the entry point and read by the tests; a test that expects
// nothing to run has to clear it first.
std::string seen;

// Leaves the arguments in three places, each checked by the caller: seen, the console and the
// returned matrix.
mxArray* echoArguments(const char* text, std::int32_t first, std::int32_t second) {
    seen = std::string(text == nullptr ? "(null)" : text) + " " + std::to_string(first) + " " + std::to_string(second);
    mexPrintf("got %s\n", seen.c_str());
    mxArray* matrix = mxCreateDoubleMatrix(2, 1, 0);
    mxGetPr(matrix)[0] = first;
    mxGetPr(matrix)[1] = second;
    return matrix;
}

// Only the middle text may be null. Returning no matrix still counts as a completed call.
mxArray* threeTexts(const char* a, const char* b, const char* c) {
    seen = std::string(a) + "|" + (b == nullptr ? "(null)" : b) + "|" + c;
    return nullptr;
}

// The matrix's pointer is dropped at once, so only the entry point's clean-up can free it.
// mexErrMsgTxt does not return, hence no return statement.
mxArray* failAfterCreating(const char* message) {
    mxCreateDoubleMatrix(1000, 1000, 0);
    mexPrintf("before the error\n");
    mexErrMsgTxt(message);
}

// Each TEST_P below runs once per error mode, on a new fixture with its own Entry.
class CallEntryTest : public ::testing::TestWithParam<standalone::ErrorMode> {
protected:
    void SetUp() override {
        testing_support::resetHost();
        standalone::setErrorMode(GetParam());
    }
    void TearDown() override { testing_support::resetHost(); }
    Entry entry;
};

TEST_P(CallEntryTest, ArgumentsPassByTheSignatureAndTheResultComesBack) {
    entry.capture(1);
    CallArgument arguments[3];
    arguments[0].text = "abc";
    arguments[1].integer = -7;
    arguments[2].integer = INT32_MAX;
    mxArray* result = nullptr;
    // The function travels as an untyped pointer, so the signature alone tells how to call it: s
    // takes a text, i an integer. It must match the function's real parameters.
    ASSERT_EQ(entry.run(reinterpret_cast<void*>(&echoArguments), "sii", arguments, &result), CALL_COMPLETED);
    EXPECT_EQ(seen, "abc -7 2147483647");
    auto copy = testing_support::takeMatrix(result);
    EXPECT_EQ(copy.values, (std::vector<double>{-7, 2147483647}));
    std::size_t length = 0;
    EXPECT_EQ(std::string(entry.console(&length)), "got abc -7 2147483647\n");
    // 4 for "got ", 4 for "abc ", 3 for "-7 ", 10 digits and the newline make 22.
    EXPECT_EQ(length, 22u);

    arguments[0].text = "x";
    arguments[1].text = nullptr;
    arguments[2].text = "z";
    ASSERT_EQ(entry.run(reinterpret_cast<void*>(&threeTexts), "sss", arguments, &result), CALL_COMPLETED);
    EXPECT_EQ(seen, "x|(null)|z");
    EXPECT_EQ(result, nullptr);
    entry.capture(0);
}

TEST_P(CallEntryTest, AFatalErrorIsAStatusAndItsMatricesAreFreed) {
    entry.capture(1);
    std::size_t before = standalone::liveMatrices();
    CallArgument argument;
    // The literal is split because a hex escape takes in every hex digit that follows: unsplit,
    // the two f's would become part of it.
    argument.text = "DatFile konnte nicht ge\xf6" "ffnet werden!\n";
    // A non-null start value, never dereferenced, so that the null check in the first round proves
    // the failed call writes the result.
    mxArray* result = reinterpret_cast<mxArray*>(&argument);
    // Repeating the call shows that nothing piles up: the console holds one line each round, and
    // the count of live matrices returns to its start.
    for (int round = 0; round < 3; ++round) {
        ASSERT_EQ(entry.run(reinterpret_cast<void*>(&failAfterCreating), "s", &argument, &result), CALL_FAILED);
        EXPECT_STREQ(entry.message(), argument.text);
        EXPECT_EQ(result, nullptr);
        EXPECT_EQ(standalone::liveMatrices(), before);
        EXPECT_STREQ(entry.console(nullptr), "before the error\n");
    }
    entry.capture(0);
}

TEST_P(CallEntryTest, AnUnsupportedSignatureRunsNothing) {
    seen.clear();
    // Five elements, as many as the longest signature tried below, "siiii".
    CallArgument arguments[5] = {};
    mxArray* result = nullptr;
    for (const char* signature : {"sd", "siiii", "x"}) {
        EXPECT_EQ(entry.run(reinterpret_cast<void*>(&echoArguments), signature, arguments, &result), CALL_BAD_SIGNATURE);
    }
    EXPECT_EQ(entry.run(reinterpret_cast<void*>(&echoArguments), nullptr, arguments, &result), CALL_BAD_SIGNATURE);
    // "s" is a signature accepted elsewhere, so here the null function alone causes the refusal.
    EXPECT_EQ(entry.run(nullptr, "s", arguments, &result), CALL_BAD_SIGNATURE);
    EXPECT_TRUE(seen.empty());
}

TEST_P(CallEntryTest, TheCallersDoublesAreSavedAndStayTheCallers) {
    testing_support::TempDir dir;
    // Six values for 3 x 2, among them a negative zero, the smallest subnormal and fractions that
    // binary cannot hold exactly.
    std::vector<double> values = {1.0 / 3.0, -0.0, 5e-324, 42.0, -1e300, 0.1};
    const std::vector<double> original = values;
    const std::string target = dir.file("saved.mat");
    entry.capture(1);
    ASSERT_EQ(entry.save(target.c_str(), values.data(), 3, 2), CALL_COMPLETED);
    EXPECT_EQ(values, original);
    EXPECT_EQ(standalone::liveMatrices(), 0u);  // the matrix over the caller's doubles is gone, they are not
    mat_t* mat = Mat_Open(target.c_str(), MAT_ACC_RDONLY);
    ASSERT_NE(mat, nullptr);
    matvar_t* variable = Mat_VarRead(mat, "data");
    ASSERT_NE(variable, nullptr);
    EXPECT_EQ(variable->dims[0], 3u);
    EXPECT_EQ(variable->dims[1], 2u);
    // Compares bytes, since == would take -0.0 and 0.0 as equal.
    EXPECT_EQ(std::memcmp(variable->data, original.data(), original.size() * sizeof(double)), 0);
    Mat_VarFree(variable);
    Mat_Close(mat);

    // A folder cannot be written: the hand-off's message, the writer's cause, nothing left behind.
    ASSERT_EQ(entry.save(dir.path().c_str(), values.data(), 3, 2), CALL_FAILED);
    EXPECT_STREQ(entry.message(), "Error using matPutVariable on line\n");
    EXPECT_EQ(entry.consoleText(), "MAT-file: cannot write " + dir.path() + ": Is a directory\n");
    EXPECT_EQ(standalone::liveMatrices(), 0u);
    std::string listing;
    // With -A the listing includes dot files, so a hidden temporary file left behind would show
    // too.
    testing_support::runCommand("ls -A '" + dir.path() + "'", &listing);
    EXPECT_EQ(listing, "saved.mat\n");
}

TEST(CallEntryNamesInputTest, AnOutputIsAnInputByDeviceAndInode) {
    Entry entry;
    testing_support::TempDir dir;
    testing_support::writeBytes(dir.file("rec.bin"), std::string("recording"));
    testing_support::writeBytes(dir.file("other.bin"), std::string("other"));
    ASSERT_EQ(symlink(dir.file("rec.bin").c_str(), dir.file("link.bin").c_str()), 0);
    ASSERT_EQ(link(dir.file("rec.bin").c_str(), dir.file("hard.bin").c_str()), 0);
    // Named strings, because inputs keeps bare pointers into them.
    const std::string other = dir.file("other.bin");
    const std::string input = dir.file("rec.bin");
    // The match is second, so the search has to go past the first input.
    const char* inputs[] = {other.c_str(), input.c_str()};
    for (const char* name : {"rec.bin", "link.bin", "hard.bin"}) {
        EXPECT_EQ(entry.namesInput(dir.file(name).c_str(), inputs, 2), 1) << name;
    }
    for (const char* name : {"new.mat", "other.bin"}) {
        // inputs + 1 with a count of 1 leaves only rec.bin. other.bin then exists but is no input,
        // and new.mat does not exist, which also gives 0.
        EXPECT_EQ(entry.namesInput(dir.file(name).c_str(), inputs + 1, 1), 0) << name;
    }
}

INSTANTIATE_TEST_SUITE_P(BothErrorModes, CallEntryTest,
                         ::testing::Values(standalone::ErrorMode::exception, standalone::ErrorMode::jump));

// A host storage that counts what it hands out and takes back.
struct CountingStorage {
    int allocated = 0;
    int released = 0;
    bool fail = false;
    static double* allocate(std::size_t rows, std::size_t columns, void* context) {
        auto* self = static_cast<CountingStorage*>(context);
        if (self->fail) return nullptr;
        ++self->allocated;
        // The extra element keeps the array from being empty: a 0 x 4 matrix gets 1 element, a 3 x
        // 2 one 7. The parentheses zero them.
        return new double[rows * columns + 1]();
    }
    static void release(double* data, void* context) {
        ++static_cast<CountingStorage*>(context)->released;
        delete[] data;
    }
    // Hands out this as the context, so the object must stay in place and outlive every matrix
    // made from it.
    StandaloneMatrixStorage storage() { return {allocate, release, this}; }
};

TEST(MatrixStorageTest, EachMatrixGoesBackToTheStorageThatMadeIt) {
    CountingStorage first;
    CountingStorage second;
    StandaloneMatrixStorage firstStorage = first.storage();
    StandaloneMatrixStorage secondStorage = second.storage();
    standaloneSetMatrixStorage(&firstStorage);
    mxArray* a = mxCreateDoubleMatrix(3, 2, 0);
    standaloneSetMatrixStorage(&secondStorage);
    mxArray* b = mxCreateDoubleMatrix(0, 4, 0);
    standaloneSetMatrixStorage(nullptr);
    mxArray* c = mxCreateDoubleMatrix(1000, 1000, 0);  // the stand-in's own, mapped
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(mxGetM(a), 3u);
    EXPECT_EQ(mxGetN(b), 4u);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(mxGetPr(a)[i], 0.0);
    EXPECT_EQ(first.allocated, 1);
    EXPECT_EQ(second.allocated, 1);
    mxDestroyArray(a);
    mxDestroyArray(c);
    // The first storage is current while the second's matrix is destroyed; releasing through the
    // current one would give counts of 2 and 0 instead of 1 and 1.
    standaloneSetMatrixStorage(&firstStorage);
    mxDestroyArray(b);
    EXPECT_EQ(first.released, 1);
    EXPECT_EQ(second.released, 1);

    first.fail = true;  // a storage that cannot allocate makes no matrix
    std::size_t live = standalone::liveMatrices();
    EXPECT_EQ(mxCreateDoubleMatrix(5, 5, 0), nullptr);
    EXPECT_EQ(standalone::liveMatrices(), live);
    // first and firstStorage end with this test, so they must not stay registered for later
    // matrices.
    standaloneSetMatrixStorage(nullptr);
}

}  // namespace
