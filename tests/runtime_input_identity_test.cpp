// Whether a MAT-file name refers to one of a call's input files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "runtime/input_identity.h"
#include "support/child_process.h"
#include "support/private_mounts.h"
#include "support/test_support.h"

using namespace testing_support;

namespace {

// Two files with equal bytes, a hard link and a symbolic link share one temporary folder, and each
// row asks whether an output name leads to one of the listed inputs. The answers depend on which
// file a name reaches, not on its spelling or contents.
TEST(InputIdentityTest, SameFileByDeviceAndInode) {
    TempDir dir;
    const std::string recording = dir.file("rec.bin");
    const std::string other = dir.file("other.bin");
    writeBytes(recording, std::string("same bytes"));
    writeBytes(other, std::string("same bytes"));
    ASSERT_EQ(link(recording.c_str(), dir.file("hard.bin").c_str()), 0);
    // A relative link target is resolved from the folder that holds the link, so this reaches
    // rec.bin whatever the working directory is.
    ASSERT_EQ(symlink("rec.bin", dir.file("soft.bin").c_str()), 0);
    const std::string gone = dir.file("gone.bin");
    // The working directory belongs to the whole process, so the starting one is kept here and set
    // again at the end for the tests that run afterwards.
    char start[4096];
    ASSERT_NE(getcwd(start, sizeof start), nullptr);
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    struct Case {
        const char* label;
        std::string output;
        // The pointers are borrowed from recording, other and gone, so those strings must outlive
        // the table.
        std::vector<const char*> inputs;
        bool expected;
    };
    // The detour row climbs out of the folder and comes back by its last path component: for a
    // folder /tmp/t1 the part after the last slash is t1, which leads down to t1/rec.bin again.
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
    // A null output cannot stand in the table, whose output field is a std::string.
    EXPECT_FALSE(refersToInputFile(nullptr, cases[0].inputs.data(), 1));
    ASSERT_EQ(chdir(start), 0);
}

// Two files with the same inode number on two file systems are two files.
// Fresh tmpfs instances number their inodes alike, so a file made in each
// finds its twin after a few tries.
TEST(InputIdentityTest, EqualInodesOnTwoFileSystemsAreDifferentFiles) {
    if (geteuid() != 0) GTEST_SKIP() << "two tmpfs mounts of the test's own need root";
    TempDir dir;
    ChildResult child = runInChild([&] {
        std::string why = enterPrivateMountNamespace();
        // Each mount is tried only while why is still empty, so the first failure is the reason
        // reported.
        if (why.empty()) why = mountTmpfs(dir.file("a"), "size=64k");
        if (why.empty()) why = mountTmpfs(dir.file("b"), "size=64k");
        if (!why.empty()) return "skip: " + why;
        const std::string recording = dir.file("a/rec.bin");
        writeBytes(recording, std::string("recording"));
        struct stat input {};
        if (stat(recording.c_str(), &input) != 0) return std::string("no recording");
        // Earlier outputs stay in place, so each try has another inode number to hold against the
        // recording's.
        for (int i = 0; i < 64; ++i) {
            const std::string output = dir.file("b/out" + std::to_string(i) + ".mat");
            writeBytes(output, std::string("output"));
            struct stat status {};
            if (stat(output.c_str(), &status) != 0) return std::string("no output");
            if (status.st_ino != input.st_ino) continue;
            const char* inputs[] = {recording.c_str()};
            const char* outputs[] = {output.c_str()};
            // The calls with a file as its own input are the counter-check: a function that
            // answered false to everything would also pass the first question.
            return std::string(status.st_dev != input.st_dev ? "two devices, " : "one device, ") + "inode " +
                   std::to_string(status.st_ino) + ": output is input " +
                   std::to_string(refersToInputFile(output.c_str(), inputs, 1)) + ", input is itself " +
                   std::to_string(refersToInputFile(recording.c_str(), inputs, 1)) + ", output is itself " +
                   std::to_string(refersToInputFile(output.c_str(), outputs, 1));
        }
        return std::string("skip: no two files with equal inode numbers on two fresh tmpfs mounts");
    });
    ASSERT_TRUE(child.completed) << child.how;
    if (child.report.rfind("skip: ", 0) == 0) GTEST_SKIP() << child.report.substr(6);
    // The prefix is 13 characters long. On a single device equal inode numbers would mean one
    // file, and the case would prove nothing.
    EXPECT_EQ(child.report.substr(0, 13), "two devices, ");
    EXPECT_NE(child.report.find(": output is input 0, input is itself 1, output is itself 1"), std::string::npos)
          << child.report;
}

}  // namespace
