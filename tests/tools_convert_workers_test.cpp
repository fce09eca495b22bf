// recread convert's workers that die: a worker ended by a signal fails its
// recording alone, with the signal named, and leaves nothing in the output
// folder; the other recordings are converted. And the workers end with their
// run: however convert is ended, no worker runs on and nothing is committed
// after it.
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "samples/sample_recording.h"
#include "support/child_process.h"
#include "support/recread_process.h"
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

// The outputs in folder (its names but the hidden ones), one a line.
std::string outputsIn(const std::string& folder) {
    std::string outputs;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name[0] != '.') outputs += name + "\n";
    }
    return outputs;
}

// The children of process's main thread (convert forks its workers there).
std::vector<pid_t> childrenOf(pid_t process) {
    const std::string id = std::to_string(process);
    std::string listed;
    try {
        listed = readBytes("/proc/" + id + "/task/" + id + "/children");
    } catch (const std::exception&) {
        return {};  // ended meanwhile
    }
    std::vector<pid_t> children;
    std::istringstream words(listed);
    for (pid_t child; words >> child;) children.push_back(child);
    return children;
}

// convert ended by a signal once its workers run, SIGKILL included: no worker
// runs on (each is adopted by the test, which reaps them, with a time limit)
// and no output appears after the run has gone, nor is any temporary left
// (a named one, of a streamed 7.3 file, at the latest after the next save
// into the folder). A signal convert catches (SIGINT, SIGTERM, SIGHUP) ends
// it by that signal after its summary: the shell's 130, 143, 129.
TEST(ConvertWorkersTest, WorkersEndWithTheirRunHoweverItEnds) {
    TempDir dir;
    std::filesystem::create_directories(dir.file("in"));
    for (int i = 1; i <= 3; ++i)
        ASSERT_TRUE(writeSampleRecording(dir.file("in/r" + std::to_string(i) + ".bin"), 8, 1500000, 75, i));
    struct Case {
        const char* label;
        std::vector<std::string> options;
        std::size_t workers;
        int signal;
    };
    const Case cases[] = {
          {"MAT-files, 3 workers, SIGKILL", {"-j", "3"}, 3, SIGKILL},
          {"CSV, 1 worker, SIGKILL", {"--format", "csv", "-j", "1"}, 1, SIGKILL},
          {"streamed 7.3, 2 workers, SIGKILL", {"--stream", "--memory", "1M", "-j", "2"}, 2, SIGKILL},
          {"MAT-files, 3 workers, SIGUSR1", {"-j", "3"}, 3, SIGUSR1},
          {"MAT-files, 2 workers, SIGHUP", {"-j", "2"}, 2, SIGHUP},
          {"MAT-files, 3 workers, SIGTERM", {"-j", "3"}, 3, SIGTERM},
          {"CSV, 1 worker, SIGINT", {"--format", "csv", "-j", "1"}, 1, SIGINT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string out = dir.file("out");
        std::filesystem::remove_all(out);
        std::filesystem::create_directories(out);
        const ChildResult child = runInChild([&] {
            // Workers whose run died are adopted here, to be watched and reaped.
            if (prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) return std::string("no subreaper: ") + std::strerror(errno);
            const pid_t convert = fork();
            if (convert == 0) {
                const int quiet = open("/dev/null", O_RDWR);
                dup2(quiet, 0);
                dup2(quiet, 1);
                dup2(quiet, 2);
                std::vector<std::string> words{binDir() + "/recread", "convert", dir.file("in"), "-o", out, "--force"};
                words.insert(words.end(), c.options.begin(), c.options.end());
                std::vector<char*> argv;
                for (std::string& word : words) argv.push_back(word.data());
                argv.push_back(nullptr);
                execv(argv[0], argv.data());
                _exit(127);
            }
            if (convert < 0) return std::string("no fork");
            // Once the workers run, each at a moment of its own (before its request for the signal took hold, too).
            std::string report = "workers not started";
            for (int i = 0; i < 20000; ++i) {
                if (childrenOf(convert).size() == c.workers) {
                    report = "workers started";
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            kill(convert, c.signal);
            int status = 0;
            waitpid(convert, &status, 0);
            report += WIFSIGNALED(status) ? std::string("|ended by ") + strsignal(WTERMSIG(status))
                                          : "|exit status " + std::to_string(WEXITSTATUS(status));
            // What the run had committed by its end may stay; nothing may come after.
            const std::string committed = outputsIn(out);
            std::map<std::string, int> adopted;  // how the adopted workers ended
            for (const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);;) {
                int how = 0;
                const pid_t ended = waitpid(-1, &how, WNOHANG);
                if (ended < 0 && errno == ECHILD) break;
                // SIGTERM at the run's death, or (a worker that had not yet asked for it) status 1 from its
                // own look at its parent.
                if (ended > 0)
                    ++adopted[(WIFSIGNALED(how) && WTERMSIG(how) == SIGTERM) || (WIFEXITED(how) && WEXITSTATUS(how) == 1)
                                    ? std::string("ended with the run")
                              : WIFSIGNALED(how) ? std::string("ended by ") + strsignal(WTERMSIG(how))
                                                 : "exit status " + std::to_string(WEXITSTATUS(how))];
                if (std::chrono::steady_clock::now() > deadline) {
                    for (pid_t worker : childrenOf(getpid())) kill(worker, SIGKILL), ++adopted["ran on"];
                    while (waitpid(-1, nullptr, 0) > 0) {
                    }
                    break;
                }
                if (ended == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            report += "|adopted:";
            for (const auto& [how, count] : adopted) {
                report += ' ';
                report += std::to_string(count);
                report += ' ';
                report += how;
            }
            const std::string after = outputsIn(out);
            report += after == committed ? "|nothing committed after the run" : "|committed after the run: " + after;
            // A named temporary that a worker had no time to remove is swept by the next save into the folder.
            const RecreadRun next = runRecread({"read", dir.file("in/r1.bin"), "--count", "10", "-q", "-o", out + "/next.mat"},
                                               dir.path());
            std::filesystem::remove(out + "/next.mat");
            const std::string listing = folderListing(out);
            if (next.exitStatus != 0 || listing != after) report += "|next save " + next.err + ", left: " + listing;
            return report;
        }, 60);
        ASSERT_TRUE(child.completed) << child.how;
        // convert reaps the workers itself where it ends by a signal it catches.
        const bool caught = c.signal == SIGTERM || c.signal == SIGINT || c.signal == SIGHUP;
        EXPECT_EQ(child.report, std::string("workers started|ended by ") + strsignal(c.signal) + "|adopted:" +
                                      (caught ? "" : " " + std::to_string(c.workers) + " ended with the run") +
                                      "|nothing committed after the run");
    }
}

// What a writer killed outright in an earlier run left in an output folder
// (a temporary file whose lock file is gone) is gone after the next run
// into that folder, which sweeps it once for all its workers, top folder
// and subfolder alike.
TEST(ConvertWorkersTest, WhatAKilledRunLeftInTheOutputFoldersIsSwept) {
    TempDir dir;
    std::filesystem::create_directories(dir.file("in/sub"));
    ASSERT_TRUE(writeSampleRecording(dir.file("in/a.bin"), 3, 100, 75, 1));
    ASSERT_TRUE(writeSampleRecording(dir.file("in/b.bin"), 3, 100, 75, 2));
    ASSERT_TRUE(writeSampleRecording(dir.file("in/sub/c.bin"), 3, 100, 75, 3));
    const std::string out = dir.file("out");
    std::filesystem::create_directories(out + "/sub");
    writeBytes(out + "/.a.mat.tmp-Abc123", "left by a killed writer");
    writeBytes(out + "/sub/.old.mat.tmp-Xyz789", "left by a killed writer");
    const RecreadRun run = runRecread({"convert", dir.file("in"), "-o", out, "-r", "-j", "2", "-q"}, dir.path());
    EXPECT_EQ(run.exitStatus, 0) << run.out << run.err;
    EXPECT_EQ(folderListing(out), "a.mat\nb.mat\nsub\n");
    EXPECT_EQ(folderListing(out + "/sub"), "c.mat\n");
}

}  // namespace
