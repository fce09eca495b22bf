// recread convert shares the cores between the children it runs at once:
// each child's RECREAD_THREADS is the cores over the children (at least 1),
// unless the user set a valid count of their own. Read from the children
// themselves: recread runs with a binary read preloaded that fills the
// result with the RECREAD_THREADS it sees, and convert writes it to each
// output.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "support/cpu_affinity.h"
#include "support/test_support.h"
#include "samples/sample_recording.h"

using namespace testing_support;

namespace {

// recread with the reporting read preloaded, under the first cores cores,
// RECREAD_THREADS set to threads (nullptr: unset); its exit status.
int runConvert(unsigned cores, const char* threads, const std::vector<std::string>& arguments) {
    pid_t child = fork();
    if (child == 0) {
        int quiet = open("/dev/null", O_WRONLY);
        if (quiet < 0 || !keepFirstCores(cores)) _exit(126);
        dup2(quiet, 1);
        dup2(quiet, 2);
        setenv("LD_PRELOAD", (binDir() + "/libthread_share_reader.so").c_str(), 1);
        // Under the sanitizers their runtime then is not the first library, which is meant here.
        const char* sanitizer = std::getenv("ASAN_OPTIONS");
        setenv("ASAN_OPTIONS", (std::string(sanitizer != nullptr ? sanitizer : "") + ":verify_asan_link_order=0").c_str(), 1);
        if (threads == nullptr) {
            unsetenv("RECREAD_THREADS");
        } else {
            setenv("RECREAD_THREADS", threads, 1);
        }
        std::vector<std::string> words{binDir() + "/recread", "convert"};
        words.insert(words.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& word : words) argv.push_back(word.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ConvertThreadsTest, EachChildGetsItsShareOfTheCores) {
    // Two cores are enough; a third, where there is one, shows the share rounded down.
    const unsigned available = affinityCoreCount();
    if (available < 2) GTEST_SKIP() << "needs 2 cores or more in the affinity mask";
    TempDir dir;
    struct Case {
        const char* name;
        unsigned cores;       // the affinity mask's
        int recordings;
        const char* jobs;     // nullptr: the default (the cores)
        const char* threads;  // the user's RECREAD_THREADS, nullptr: unset
        double share;         // what each child sees
    };
    const Case cases[] = {
          {"-j 1", 2, 2, "1", nullptr, 2},
          {"-j 2", 2, 2, "2", nullptr, 1},
          {"-j 1 on one core", 1, 2, "1", nullptr, 1},
          {"-j 3: more children than cores, one thread each", 2, 3, "3", nullptr, 1},
          {"-j 8 with one recording: one at once", 2, 1, "8", nullptr, 2},
          {"default -j, one recording", 2, 1, nullptr, nullptr, 2},
          {"default -j, six recordings: two at once", 2, 6, nullptr, nullptr, 1},
          {"-j 2, the user's count kept", 2, 2, "2", "7", 7},
          {"-j 2, the user's invalid count replaced", 2, 2, "2", "lots", 1},
          {"-j 2, the user's 0 replaced", 2, 2, "2", "0", 1},
          {"-j 1 on three cores", 3, 2, "1", nullptr, 3},
          {"-j 2 on three cores: rounded down", 3, 2, "2", nullptr, 1},
    };
    int run = 0;
    for (const Case& c : cases) {
        if (c.cores > available) continue;
        SCOPED_TRACE(c.name);
        const std::string in = dir.file("in" + std::to_string(run)), out = dir.file("out" + std::to_string(run));
        ++run;
        std::filesystem::create_directory(in);
        for (int r = 0; r < c.recordings; ++r) {
            ASSERT_TRUE(writeSampleRecording(in + "/r" + std::to_string(r) + ".bin", 2, 100, 75, 1));
        }
        std::vector<std::string> arguments{in, "-o", out, "--format", "csv", "--quiet"};
        if (c.jobs != nullptr) arguments.insert(arguments.end(), {"-j", c.jobs});
        ASSERT_EQ(runConvert(c.cores, c.threads, arguments), 0);
        std::set<std::string> seen;
        for (const auto& entry : std::filesystem::directory_iterator(out)) seen.insert(readBytes(entry.path().string()));
        ASSERT_EQ(std::distance(std::filesystem::directory_iterator(out), std::filesystem::directory_iterator()),
                  c.recordings);
        // Every cell of each output (100 rows, time and two channels) holds the share.
        std::string expected = "time_ms,channel_1,channel_2\n";
        char row[64];
        std::snprintf(row, sizeof row, "%g,%g,%g\n", c.share, c.share, c.share);
        for (int r = 0; r < 100; ++r) expected += row;
        EXPECT_EQ(seen, std::set<std::string>{expected});
    }
}

}  // namespace
