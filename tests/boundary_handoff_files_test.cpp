// The hand-off's MAT-file calls as the host sees them, on their way to the
// stand-in: a host's matPutVariable and matClose are never given a file that
// matOpen did not give (a real host's would crash on it). POSIX only: the
// calls are seen by interposing on the stand-in's functions.
#include <dlfcn.h>

#include <gtest/gtest.h>

#include <string>

#include "host_boundary/result_handoff.h"
#include "standalone/standalone_host.h"
#include "support/test_support.h"

namespace {

int nullFiles = 0;  // calls given no file

template <class Call>
Call* standIn(const char* name) {
    return reinterpret_cast<Call*>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" HOST_API_VISIBLE int matPutVariable(MATFile* file, const char* name, const mxArray* matrix) {
    using Call = int(MATFile*, const char*, const mxArray*);
    static Call* const next = standIn<Call>("matPutVariable");
    if (file == nullptr) ++nullFiles;
    return next(file, name, matrix);
}

extern "C" HOST_API_VISIBLE int matClose(MATFile* file) {
    using Call = int(MATFile*);
    static Call* const next = standIn<Call>("matClose");
    if (file == nullptr) ++nullFiles;
    return next(file);
}

namespace {

TEST(HandoffFilesTest, AFileThatCannotBeOpenedIsNeverPassedOn) {
    testing_support::TempDir dir;
    mxArray* matrix = mxCreateDoubleMatrix(2, 1, 0);
    ASSERT_NE(matrix, nullptr);
    for (const std::string& target : {dir.file("no-such-folder/out.mat"), dir.file("out.mat")}) {
        SCOPED_TRACE(target);
        nullFiles = 0;
        FatalError fatal{};
        saveToMatFile(target.c_str(), matrix, fatal);
        EXPECT_EQ(nullFiles, 0);
        const bool created = target == dir.file("out.mat");
        EXPECT_EQ(std::string(fatal.text), created ? "" : "Error using matPutVariable on line\n");
    }
    mxDestroyArray(matrix);
}

}  // namespace
