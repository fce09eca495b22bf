// recread convert when the machine is short of something: room on the
// output's disk, file descriptors, memory under a control group's limit,
// the right to make its output folder.
// Each conversion that can be done is done, as one worker at a time would
// do it, and what cannot be done names the system's reason.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "samples/sample_recording.h"
#include "support/child_process.h"
#include "support/memory_group.h"
#include "support/private_mounts.h"
#include "support/recread_process.h"
#include "support/test_support.h"

using namespace testing_support;

namespace {

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

class ConvertPressureTest : public ::testing::Test {
protected:
    // count recordings in/rN.bin of channels channels and rows rows.
    void makeRecordings(int count, int channels, int rows) {
        std::filesystem::create_directories(dir.file("in"));
        for (int i = 0; i < count; ++i) {
            ASSERT_TRUE(writeSampleRecording(dir.file("in/r" + std::to_string(i) + ".bin"), channels, rows, 75,
                                             static_cast<std::uint32_t>(i + 1)));
        }
    }

    // recread convert in -o out, after the shell commands before; its
    // standard output and exit status.
    std::string convert(const std::string& out, const std::string& options, const std::string& before = "",
                        int* status = nullptr) {
        std::string output;
        const int exit = runCommand(before + " '" + binDir() + "/recread' convert '" + dir.file("in") + "' -o '" + out +
                                        "' -q " + options + " 2>&1 </dev/null",
                                    &output);
        if (status != nullptr) *status = exit;
        return output;
    }

    // recread convert in -o out -q jobs with no descriptor open but its
    // standard streams and at most limit of them: its standard output (and
    // error) and exit status.
    std::string convertWithDescriptors(const std::string& out, const std::string& jobs, rlim_t limit, int& status) {
        const std::string outPath = dir.file("convert-output");
        const pid_t child = fork();
        if (child == 0) {
            const int in = open("/dev/null", O_RDONLY);
            const int output = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (in < 0 || output < 0 || dup2(in, 0) < 0 || dup2(output, 1) < 0 || dup2(output, 2) < 0) _exit(127);
            close_range(3, ~0u, 0);
            const rlimit descriptors{limit, limit};
            if (setrlimit(RLIMIT_NOFILE, &descriptors) != 0) _exit(126);
            const std::string program = binDir() + "/recread";
            std::vector<std::string> arguments{program, "convert", dir.file("in"), "-o", out, "-q", "-j", jobs};
            std::vector<char*> argv;
            for (std::string& argument : arguments) argv.push_back(argument.data());
            argv.push_back(nullptr);
            execv(program.c_str(), argv.data());
            _exit(127);
        }
        int how = 0;
        waitpid(child, &how, 0);
        status = WIFEXITED(how) ? WEXITSTATUS(how) : -1;
        return readBytes(outPath);
    }

    TempDir dir;
};

// A disk with room for about half the outputs (9 of 10 compressed ones): every worker whose output
// does not fit while others hold room waits for them, so that as many are
// converted with 8 workers as with one; those that do not fit fail with
// the system's reason and leave nothing behind.
TEST_F(ConvertPressureTest, AFullDiskGetsAllThatFitWithManyWorkers) {
    if (geteuid() != 0) GTEST_SKIP() << "the small disk needs root for a tmpfs mount";
    makeRecordings(10, 8, 300000);  // outputs of 21.6 MB each, 6.9 MB compressed
    struct Case {
        const char* options;
        const char* size;
        const char* extension;
    };
    // In memory, then saved; compressed; streamed piece by piece (all
    // workers' files grow at once) as MAT-files and as CSV.
    for (const Case& c : {Case{"", "size=110m", ".mat\n"}, Case{"--compress", "size=36m", ".mat\n"},
                          Case{"--stream", "size=110m", ".mat\n"}, Case{"--stream --format csv", "size=110m", ".csv\n"}}) {
        SCOPED_TRACE(c.options);
        const std::string disk = dir.file("disk");
        const ChildResult child = runInChild([&] {
            std::string why = enterPrivateMountNamespace();
            std::string report;
            for (const char* jobs : {"-j 1", "-j 8"}) {
                if (why.empty()) why = mountTmpfs(disk, c.size);
                if (!why.empty()) return "skip: " + why;
                report += convert(disk + "/out", std::string(c.options) + " " + jobs) + "|";
                report += folderListing(disk + "/out") + "|";
                umount(disk.c_str());
            }
            return report;
        }, 120);
        ASSERT_TRUE(child.completed) << child.how;
        if (child.report.rfind("skip: ", 0) == 0) GTEST_SKIP() << child.report;
        const std::string& report = child.report;
        const std::size_t half = report.find('|', report.find('|') + 1) + 1;
        const std::string one = report.substr(0, half), eight = report.substr(half);
        const std::size_t converted = occurrences(one, c.extension);
        EXPECT_GE(converted, 3u) << one;
        EXPECT_LE(converted, 9u) << one;
        EXPECT_EQ(occurrences(eight, c.extension), converted) << eight;
        EXPECT_TRUE(contains(eight, "converted " + std::to_string(converted) + ", skipped 0, failed " +
                                        std::to_string(10 - converted) + " of 10 recordings"))
              << eight;
        EXPECT_EQ(occurrences(eight, ": No space left on device"), 10 - converted) << eight;
        EXPECT_FALSE(contains(eight, ".tmp-")) << eight;  // no temporary file left in the listing
    }
}

// Few file descriptors: no worker holds its siblings' report pipes (which
// would take its room for files), and a worker that cannot get a pipe
// waits for a running one to end instead of failing its recording.
TEST_F(ConvertPressureTest, FewDescriptorsStillConvertEveryRecording) {
    makeRecordings(18, 4, 20000);
    struct Case {
        rlim_t limit;
        const char* jobs;
    };
    // 14: the 8 workers' pipes and the standard streams fit in recread, so
    // that only the siblings' pipes could take a worker's room. 10: recread
    // cannot have 16 pipes at once.
    for (const Case& c : {Case{14, "8"}, Case{10, "16"}}) {
        SCOPED_TRACE("at most " + std::to_string(c.limit) + " descriptors, -j " + c.jobs);
        const std::string out = dir.file(std::string("out") + c.jobs);
        int status = -1;
        const std::string output = convertWithDescriptors(out, c.jobs, c.limit, status);
        EXPECT_EQ(status, 0) << output;
        EXPECT_TRUE(contains(output, "converted 18, skipped 0, failed 0 of 18 recordings in ")) << output;
        EXPECT_EQ(occurrences(folderListing(out), ".mat\n"), 18u);
    }
}

// Under a control group's memory limit that holds one conversion at a time
// (each needs about 65 MiB; the plan counts 170 MiB), 8 workers are not
// started at once: none is killed for memory.
TEST_F(ConvertPressureTest, AMemoryLimitBoundsTheWorkersAtOnce) {
    makeRecordings(6, 32, 200000);
    const GroupResult group = runInMemoryGroup(std::uint64_t{200} << 20, [&] {
        int status = -1;
        std::string output = convert(dir.file("out"), "-j 8", "", &status);
        return std::to_string(status) + "|" + output;
    }, 120);
    if (!group.skipped.empty()) GTEST_SKIP() << group.skipped;
    ASSERT_TRUE(group.child.completed) << group.child.how;
    EXPECT_EQ(group.child.report.substr(0, 2), "0|") << group.child.report;
    EXPECT_TRUE(contains(group.child.report, "converted 6, skipped 0, failed 0 of 6 recordings in ")) << group.child.report;
    EXPECT_EQ(occurrences(folderListing(dir.file("out")), ".mat\n"), 6u);
}

// An output folder that cannot be made is refused with the system's reason
// for the part that failed: a file in the way, a folder the user may not
// write to (as user nobody when the test runs as root).
TEST_F(ConvertPressureTest, AnOutputFolderThatCannotBeMadeNamesTheSystemsReason) {
    makeRecordings(1, 2, 100);
    writeBytes(dir.file("plain"), "a file");
    std::filesystem::create_directories(dir.file("locked"));
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    ASSERT_EQ(chmod(dir.file("locked").c_str(), 0555), 0);
    std::string asUser;
    std::string program = binDir() + "/recread";
    if (geteuid() == 0) {
        if (runCommand("command -v setpriv >/dev/null", nullptr) != 0) GTEST_SKIP() << "setpriv(1) is not installed";
        asUser = "setpriv --reuid=65534 --regid=65534 --clear-groups";
        program = recreadCopyIn(dir.file("bin"));  // the checkout may be out of nobody's reach
    }
    struct Case {
        std::string out;
        std::string before;
        const char* reason;
    };
    for (const Case& c : {Case{dir.file("plain/sub"), "", "Not a directory"},
                          Case{dir.file("locked/a/b"), asUser, "Permission denied"}}) {
        SCOPED_TRACE(c.out);
        std::string output;
        const int status = runCommand(c.before + " '" + program + "' convert '" + dir.file("in") + "' -o '" + c.out +
                                "' -q 2>&1 </dev/null",
                            &output);
        EXPECT_EQ(status, 1);
        EXPECT_EQ(output, "recread: cannot create " + c.out + ": " + c.reason + "\n");
    }
}

}  // namespace
