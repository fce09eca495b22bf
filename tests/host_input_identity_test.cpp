// Whether a MAT-file name refers to one of a call's input files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "runtime/input_identity.h"
#include "support/test_support.h"

using namespace testing_support;

namespace {

// Checks that refersToInputFile() recognises an output name that leads to one of the input files,
// however the name is spelled. The test makes one recording, a hard and a symbolic link to it and
// a second file with equal bytes, then runs a table of output names and input lists. The relative
// name in the table depends on the working directory, so the test moves into its own directory
// first and returns at the end.
TEST(InputIdentityTest, SameFileByDeviceAndInode) {
    TempDir dir;
    const std::string recording = dir.file("rec.bin");
    const std::string other = dir.file("other.bin");
    writeBytes(recording, std::string("same bytes"));
    writeBytes(other, std::string("same bytes"));
    ASSERT_EQ(link(recording.c_str(), dir.file("hard.bin").c_str()), 0);
    // The link target is relative, so it is resolved from the link's own directory and not from
    // the working directory.
    ASSERT_EQ(symlink("rec.bin", dir.file("soft.bin").c_str()), 0);
    const std::string gone = dir.file("gone.bin");
    char start[4096];
    ASSERT_NE(getcwd(start, sizeof start), nullptr);
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    struct Case {
        const char* label;
        std::string output;
        std::vector<const char*> inputs;
        bool expected;
    };
    // The input pointers lead into recording, other and gone, so those strings must outlive the
    // table and stay unchanged.
    const Case cases[] = {
          {"the same name", recording, {recording.c_str()}, true},
          {"a relative name", "rec.bin", {recording.c_str()}, true},
          {"a path with a detour", dir.file("./../") + dir.path().substr(dir.path().rfind('/') + 1) + "/rec.bin",
           {recording.c_str()},
           true},
          {"a hard link", dir.file("hard.bin"), {recording.c_str()}, true},
          {"a symbolic link", dir.file("soft.bin"), {recording.c_str()}, true},
          {"the second of two inputs", recording, {other.c_str(), recording.c_str()}, true},
          {"a different file with equal contents", other, {recording.c_str()}, false},
          {"a name that does not exist yet", dir.file("new.mat"), {recording.c_str()}, false},
          {"an input that does not exist", recording, {gone.c_str()}, false},
          {"null and empty inputs", recording, {nullptr, ""}, false},
          {"an empty output name", "", {recording.c_str()}, false},
          {"no inputs", recording, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(refersToInputFile(c.output.c_str(), c.inputs.data(), c.inputs.size()), c.expected);
    }
    // A null output name matches nothing, even beside an input that exists.
    EXPECT_FALSE(refersToInputFile(nullptr, cases[0].inputs.data(), 1));
    ASSERT_EQ(chdir(start), 0);
}

}  // namespace
