// recread convert's workers that die: a worker ended by a signal fails its
// recording alone, with the signal named, and leaves nothing in the output
// folder; the other recordings are converted.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "samples/sample_recording.h"
#include "support/test_support.h"

using namespace testing_support;

namespace {

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// recread convert with the read that raises signal on a recording of 777
// rows preloaded; its standard output and exit status.
std::string convertWithSignal(const TempDir& dir, int signal, const std::vector<std::string>& arguments, int& status) {
    const std::string outPath = dir.file("convert-output");
    const pid_t child = fork();
    if (child == 0) {
        const int output = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (output < 0 || dup2(output, 1) < 0) _exit(127);
        setenv("LD_PRELOAD", (binDir() + "/libsignal_reader.so").c_str(), 1);
        setenv("RECREAD_TEST_SIGNAL", std::to_string(signal).c_str(), 1);
        // Under the sanitizers their runtime then is not the first library, which is meant here, and a
        // segmentation fault is to end the worker as it does elsewhere.
        const char* sanitizer = std::getenv("ASAN_OPTIONS");
        setenv("ASAN_OPTIONS",
               (std::string(sanitizer != nullptr ? sanitizer : "") + ":verify_asan_link_order=0:handle_segv=0").c_str(), 1);
        std::vector<std::string> words{binDir() + "/recread", "convert"};
        words.insert(words.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& word : words) argv.push_back(word.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int how = 0;
    waitpid(child, &how, 0);
    status = WIFEXITED(how) ? WEXITSTATUS(how) : -1;
    return readBytes(outPath);
}

TEST(ConvertWorkersTest, AWorkerEndedByASignalFailsItsRecordingAlone) {
    TempDir dir;
    std::filesystem::create_directories(dir.file("in"));
    ASSERT_TRUE(writeSampleRecording(dir.file("in/a.bin"), 3, 1000, 75, 1));
    ASSERT_TRUE(writeSampleRecording(dir.file("in/b.bin"), 3, 777, 75, 2));
    ASSERT_TRUE(writeSampleRecording(dir.file("in/c.bin"), 3, 1200, 75, 3));
    struct Case {
        int signal;
        const char* named;
    };
    for (const Case& c : {Case{SIGKILL, "signal 9 (Killed)"}, Case{SIGSEGV, "signal 11 (Segmentation fault)"},
                          Case{SIGTERM, "signal 15 (Terminated)"}}) {
        SCOPED_TRACE(c.named);
        const std::string out = dir.file("out" + std::to_string(c.signal));
        int status = -1;
        const std::string output = convertWithSignal(dir, c.signal, {dir.file("in"), "-o", out, "-j", "2"}, status);
        EXPECT_EQ(status, 1) << output;
        EXPECT_TRUE(contains(output, "\nconverted 2, skipped 0, failed 1 of 3 recordings in ")) << output;
        EXPECT_TRUE(contains(output, "\nfailed: " + dir.file("in/b.bin") + ": the worker was killed by " + c.named + "\n"))
              << output;
        EXPECT_EQ(folderListing(out), "a.mat\nc.mat\n");
    }
}

}  // namespace
