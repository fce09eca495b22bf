// recread's streamed outputs, run as a user runs them: results written to a
// MAT-file 7.3 or CSV window by window (binary) or channel by channel (text)
// under memory budgets small enough to force many pieces, compared bit for
// bit with the same results made in memory (matio, h5py and Octave read
// them), and saves that fail or are killed leave the old file and nothing
// else.
#include <gtest/gtest.h>
#include <matio.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.h"
#include "support/memory_group.h"
#include "support/private_mounts.h"
#include "support/test_support.h"
#include "runtime/machine_resources.h"
#include "samples/sample_recording.h"
#include "samples/sample_text_recording.h"

using namespace testing_support;

namespace {

const std::string previous = "the previous contents of this file, which must survive";

struct ToolRun {
    int status = -1;
    std::string out;
    std::string err;
};

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// "data" of a MAT-file as matio reads it: rows, columns and the values' bytes.
struct Variable {
    std::size_t rows = 0;
    std::size_t columns = 0;
    std::string bytes;
    int version = 0;
};

Variable readVariable(const std::string& path) {
    Variable v;
    mat_t* mat = Mat_Open(path.c_str(), MAT_ACC_RDONLY);
    if (mat == nullptr) return v;
    v.version = Mat_GetVersion(mat);
    if (matvar_t* data = Mat_VarRead(mat, "data")) {
        if (data->rank == 2 && data->class_type == MAT_C_DOUBLE) {
            v.rows = data->dims[0];
            v.columns = data->dims[1];
            v.bytes.assign(static_cast<const char*>(data->data), v.rows * v.columns * sizeof(double));
        }
        Mat_VarFree(data);
    }
    Mat_Close(mat);
    return v;
}

// A binary recording with a channel at every scan divider 1 to 8 (of every
// width), and one truncated channel: its block runs past the end of the file.
std::vector<unsigned char> everyDividerRecording(std::int64_t rows) {
    SampleLayout layout;
    const std::uint8_t dividers[8][2] = {{1, 1}, {2, 1}, {3, 1}, {2, 2}, {5, 1}, {3, 2}, {7, 1}, {4, 2}};
    for (int k = 0; k < 8; ++k) {
        const std::int64_t g = dividers[k][0] * dividers[k][1];
        std::vector<std::int64_t> values(static_cast<std::size_t>((rows + g - 1) / g));
        for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<std::int64_t>((i * 37 + k * 11) % 200);
        addChannel(layout, static_cast<std::uint8_t>(k % 3), dividers[k][0], dividers[k][1], values);
    }
    // The last channel, 4-byte samples at divider 2, declares twice what the file holds.
    std::vector<std::int64_t> tail(static_cast<std::size_t>(rows / 4));
    for (std::size_t i = 0; i < tail.size(); ++i) tail[i] = -static_cast<std::int64_t>(i);
    addChannel(layout, 2, 2, 1, tail).dataLength *= 2;
    return encodeRecording(layout);
}

class StreamingTest : public ::testing::Test {
protected:
    void SetUp() override { resetHost(); }

    // recread with arguments (paths here hold no blanks); extra: shell words before it.
    ToolRun recread(const std::string& arguments, const std::string& before = "") {
        ToolRun run;
        const std::string errPath = dir.file("stderr.txt");
        run.status = runCommand(before + " '" + binDir() + "/recread' " + arguments + " 2>'" + errPath + "' </dev/null",
                                &run.out);
        run.err = readBytes(errPath);
        return run;
    }

    TempDir dir;
};

// Each case is read in memory and streamed under a budget that forces many
// pieces: MAT-files and CSV, console lines and all, are the same.
TEST_F(StreamingTest, StreamedResultsAreThoseOfReadsInMemory) {
    const std::string mixed = dir.file("mixed.bin");
    ASSERT_TRUE(writeSampleRecording(mixed, 8, 5000, 75, 3));
    const std::string dividers = dir.file("dividers.bin");
    writeBytes(dividers, everyDividerRecording(1001));
    const std::string text = dir.file("t.hdr");
    ASSERT_TRUE(writeSampleTextRecording(text, 5, 3000, 2000, 5));
    // Lines short of DataPoints, a line with no values, one channel fewer than the header says.
    writeBytes(dir.file("short.dat"), "Fp1 1.5 2.5 3.5 \nFp2 \nF3 7 8 9 10 11 12 \n");
    writeBytes(dir.file("short.hdr"), "DataFile=short.dat\nNumberOfChannels=4\nDataPoints=6\nSamplingInterval=1000\n");
    struct Case {
        const char* label;
        std::string command;  // the read, without its output
        const char* memory;   // --memory for the streamed read
        const char* pieces;   // what the streamed read says it wrote
    };
    const Case cases[] = {
          {"mixed dividers, many windows, the last partial", "read " + mixed, "40k", "windows"},
          {"every divider 1 to 8 and a truncated channel", "read " + dividers, "8k", "windows"},
          {"a window of rows", "read " + mixed + " --skip 123 --count 3001", "30k", "windows"},
          {"a window to the end", "read " + dividers + " --skip 990", "512", "windows"},
          {"compressed, many windows", "read " + mixed + " --compress", "40k", "windows"},
          {"a text recording", "text " + text, "64k", "columns"},
          {"a text recording, a selection", "text " + text + " --channels F3:Fp1:F3:nosuch", "64k", "columns"},
          {"short text data", "text " + dir.file("short.hdr"), "1k", "columns"},
    };
    std::string pythonArguments, expectedPython, octaveChecks, expectedOctave;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.label);
        const std::string inMemory = dir.file("m" + std::to_string(i) + ".mat");
        const std::string streamed = dir.file("s" + std::to_string(i) + ".mat");
        const ToolRun memory = recread(c.command + " -o " + inMemory);
        ASSERT_EQ(memory.status, 0) << memory.err;
        const ToolRun stream = recread(c.command + " -o " + streamed + " --memory " + c.memory);
        ASSERT_EQ(stream.status, 0) << stream.err;
        EXPECT_EQ(stream.err, memory.err) << "the reader's console lines";
        EXPECT_TRUE(contains(stream.out, "(MAT-file 7.3, written in ")) << stream.out;
        EXPECT_TRUE(contains(stream.out, std::string(" ") + c.pieces + ")\n")) << stream.out;
        const Variable expected = readVariable(inMemory);
        const Variable actual = readVariable(streamed);
        EXPECT_EQ(expected.version, MAT_FT_MAT5);
        EXPECT_EQ(actual.version, MAT_FT_MAT73);
        ASSERT_GT(expected.rows, 0u);
        EXPECT_EQ(actual.rows, expected.rows);
        EXPECT_EQ(actual.columns, expected.columns);
        EXPECT_TRUE(actual.bytes == expected.bytes) << "the values differ";

        const ToolRun csvMemory = recread(c.command + " --csv");
        const ToolRun csvStream = recread(c.command + " --csv --stream --memory " + c.memory);
        ASSERT_EQ(csvStream.status, 0) << csvStream.err;
        EXPECT_TRUE(csvStream.out == csvMemory.out) << "the CSV differs";
        EXPECT_EQ(csvStream.err, csvMemory.err);

        pythonArguments += " '" + inMemory + "' '" + streamed + "'";
        expectedPython += std::to_string(expected.rows) + "x" + std::to_string(expected.columns) + " same";
        octaveChecks += "check_same('" + inMemory + "', '" + streamed + "');";
        expectedOctave += streamed + " 1\n";
    }
    std::string python;
    EXPECT_EQ(runCommand("/usr/bin/python3 '" + sourceDir() + "/tests/compare_mat73.py'" + pythonArguments + " 2>&1",
                         &python),
              0);
    // Each line: the shape, "same", then the chunk shape, which depends on the budget.
    std::string shapes;
    std::istringstream lines(python);
    for (std::string line; std::getline(lines, line);) shapes += line.substr(0, line.find(" chunks="));
    EXPECT_EQ(shapes, expectedPython) << python;
    writeBytes(dir.file("check_same.m"),
               std::string("function check_same(expected, actual)\n"
                           "  e = load(expected); a = load(actual);\n"
                           "  same = isequal(fieldnames(a), {'data'}) && isequal(size(a.data), size(e.data)) && ...\n"
                           "         strcmp(class(a.data), 'double') && ...\n"
                           "         isequal(typecast(a.data(:), 'uint64'), typecast(e.data(:), 'uint64'));\n"
                           "  printf('%s %d\\n', actual, same);\n"
                           "end\n"));
    std::string octave;
    EXPECT_EQ(runOctave(dir.path(), octaveChecks, &octave), 0);
    EXPECT_EQ(octave, expectedOctave) << readBytes(dir.file("octave.err"));
}

// -o - streams the MAT-file 7.3 through a private folder to standard output,
// and leaves nothing in the temporary folder.
TEST_F(StreamingTest, MinusOStreamsTheMatFileToStandardOutput) {
    const std::string recording = dir.file("rec.bin");
    ASSERT_TRUE(writeSampleRecording(recording, 4, 3000, 75, 2));
    const std::string scratch = dir.file("tmp");
    std::filesystem::create_directory(scratch);
    const ToolRun piped = recread("read " + recording + " -q -o - --memory 16k", "TMPDIR='" + scratch + "'");
    ASSERT_EQ(piped.status, 0) << piped.err;
    writeBytes(dir.file("piped.mat"), piped.out);
    ASSERT_EQ(recread("read " + recording + " -q -o " + dir.file("memory.mat")).status, 0);
    const Variable expected = readVariable(dir.file("memory.mat"));
    const Variable actual = readVariable(dir.file("piped.mat"));
    EXPECT_EQ(actual.version, MAT_FT_MAT73);
    EXPECT_EQ(actual.rows, 3000u);
    EXPECT_TRUE(actual.bytes == expected.bytes);
    EXPECT_EQ(folderListing(scratch), "");
}

TEST_F(StreamingTest, ConvertStreamsWhatDoesNotFitItsBudget) {
    const std::string in = dir.file("in");
    std::filesystem::create_directory(in);
    ASSERT_TRUE(writeSampleRecording(in + "/b.bin", 6, 4000, 75, 1));
    ASSERT_TRUE(writeSampleTextRecording(in + "/t.hdr", 4, 2000, 1000, 2));
    for (const char* format : {"mat", "csv"}) {
        SCOPED_TRACE(format);
        const std::string memory = dir.file(std::string("memory-") + format);
        const std::string streamed = dir.file(std::string("streamed-") + format);
        const std::string common = "convert " + in + " --format " + format + " -j 2 -o ";
        ASSERT_EQ(recread(common + memory).status, 0);
        const ToolRun run = recread(common + streamed + " --memory 32k");
        ASSERT_EQ(run.status, 0) << run.out << run.err;
        EXPECT_TRUE(contains(run.out, "converted 2, skipped 0, failed 0 of 2 recordings")) << run.out;
        for (const char* stem : {"b", "t"}) {
            const std::string name = std::string("/") + stem + "." + format;
            if (std::string(format) == "csv") {
                EXPECT_TRUE(readBytes(streamed + name) == readBytes(memory + name)) << name;
            } else {
                const Variable expected = readVariable(memory + name);
                const Variable actual = readVariable(streamed + name);
                EXPECT_EQ(actual.version, MAT_FT_MAT73) << name;
                EXPECT_EQ(actual.rows, expected.rows) << name;
                EXPECT_TRUE(actual.bytes == expected.bytes) << name;
            }
        }
        EXPECT_EQ(folderListing(streamed), std::string("b.") + format + "\nt." + format + "\n");
    }
}

// A preview (no -o, no --csv) needs the result in memory; when the process
// cannot have it, the message says what does not fit and that -o streams it,
// which then succeeds in the same limit.
TEST_F(StreamingTest, APreviewThatDoesNotFitSaysSoAndMinusOStreamsIt) {
    // 255 channels sharing one block of 150000 one-byte samples: a result of
    // 150000 x 256 doubles (293 MiB) from a file of 160 KB.
    SampleLayout layout;
    addChannel(layout, 0, 1, 1, std::vector<std::int64_t>(150000, 7));
    for (int k = 1; k < 255; ++k) layout.channels.push_back(layout.channels.front());
    const std::string shared = dir.file("shared.bin");
    writeBytes(shared, encodeRecording(layout));
    const std::string out = dir.file("shared.mat");
    const GroupResult group = runInMemoryGroup(std::uint64_t{128} << 20, [&] {
        const ToolRun preview = recread("read " + shared + " -q");
        const ToolRun save = recread("read " + shared + " -q -o " + out);
        return std::to_string(preview.status) + "|" + preview.err + "|" + std::to_string(save.status) + "|" +
               save.out + save.err;
    }, 60);
    if (!group.skipped.empty()) GTEST_SKIP() << group.skipped;
    ASSERT_TRUE(group.child.completed) << group.child.how;
    const std::string& report = group.child.report;
    EXPECT_EQ(report.substr(0, report.find("memory this process can have (")),
              "1|recread: the result of 150000 x 256 doubles (293 MiB) does not fit in the ")
          << report;
    EXPECT_TRUE(contains(report, "); with -o OUT.mat or --csv it is written window by window instead, without "
                                 "holding it in memory\n|0|saved 150000 rows x 256 columns as \"data\" in " + out +
                                 " (MAT-file 7.3, written in "))
          << report;
    const Variable saved = readVariable(out);
    EXPECT_EQ(saved.rows, 150000u);
    EXPECT_EQ(saved.columns, 256u);
}

// 255 channels sharing one block of rows one-byte samples: a result of rows
// x 256 doubles from a file of rows bytes.
void writeSharedBlockRecording(const std::string& path, std::int64_t rows) {
    SampleLayout layout;
    addChannel(layout, 0, 1, 1, std::vector<std::int64_t>(static_cast<std::size_t>(rows), 7));
    for (int k = 1; k < 255; ++k) layout.channels.push_back(layout.channels.front());
    writeBytes(path, encodeRecording(layout));
}

// Without --memory a result that the process can have is made in memory and
// saved as Level 5 below 2 GiB, as the libraries save it, also above 1 GiB:
// by read and by convert.
TEST_F(StreamingTest, AResultThatFitsIsSavedAsLevel5AboveOneGiB) {
    // 590000 x 256 doubles: 1.13 GiB, 1.27 GiB with the samples as stored.
    if (availableMemoryBytes() < (std::uint64_t{4} << 30)) GTEST_SKIP() << "needs 4 GiB of memory to spare";
    const std::string recording = dir.file("big.bin");
    writeSharedBlockRecording(recording, 590000);
    const std::string out = dir.file("big.mat");
    const ToolRun read = recread("read " + recording + " -q -o " + out);
    ASSERT_EQ(read.status, 0) << read.err;
    EXPECT_EQ(read.out, "saved 590000 rows x 256 columns as \"data\" in " + out + "\n");
    const ToolRun convert = recread("convert " + recording + " -q -o " + dir.file("converted"));
    ASSERT_EQ(convert.status, 0) << convert.out << convert.err;
    for (const std::string& path : {out, dir.file("converted/big.mat")}) {
        mat_t* mat = Mat_Open(path.c_str(), MAT_ACC_RDONLY);
        ASSERT_NE(mat, nullptr) << path;
        EXPECT_EQ(Mat_GetVersion(mat), MAT_FT_MAT5) << path;
        matvar_t* info = Mat_VarReadInfo(mat, "data");
        ASSERT_NE(info, nullptr) << path;
        EXPECT_EQ(info->dims[0] * 1000 + info->dims[1], std::size_t{590000} * 1000 + 256) << path;
        Mat_VarFree(info);
        Mat_Close(mat);
    }
}

// In a memory limit, convert makes in memory what fits the room (Level 5)
// and streams what does not (7.3); read streams the same.
TEST_F(StreamingTest, WhatDoesNotFitTheMemoryTheProcessCanHaveIsStreamed) {
    std::filesystem::create_directories(dir.file("in"));
    writeSharedBlockRecording(dir.file("in/small.bin"), 20000);   // 39 MiB
    writeSharedBlockRecording(dir.file("in/large.bin"), 150000);  // 293 MiB, 330 MiB as read
    const std::string out = dir.file("out");
    const GroupResult group = runInMemoryGroup(std::uint64_t{256} << 20, [&] {
        const ToolRun convert = recread("convert " + dir.file("in") + " -q -o " + out);
        const ToolRun read = recread("read " + dir.file("in/large.bin") + " -q -o " + dir.file("read.mat"));
        return std::to_string(convert.status) + "|" + convert.out + convert.err + "|" + std::to_string(read.status);
    }, 120);
    if (!group.skipped.empty()) GTEST_SKIP() << group.skipped;
    ASSERT_TRUE(group.child.completed) << group.child.how;
    EXPECT_EQ(group.child.report.substr(0, 2), "0|") << group.child.report;
    EXPECT_TRUE(contains(group.child.report, "converted 2, skipped 0, failed 0 of 2 recordings")) << group.child.report;
    EXPECT_EQ(group.child.report.substr(group.child.report.size() - 2), "|0") << group.child.report;
    EXPECT_EQ(readVariable(out + "/small.mat").version, MAT_FT_MAT5);
    EXPECT_EQ(readVariable(out + "/large.mat").version, MAT_FT_MAT73);
    EXPECT_EQ(readVariable(dir.file("read.mat")).version, MAT_FT_MAT73);
    EXPECT_EQ(readVariable(out + "/large.mat").rows, 150000u);
}

// A streamed save that cannot be completed keeps the old file and leaves no
// temporary file: a file-size limit, a full disk (a tmpfs of its own).
TEST_F(StreamingTest, LimitsAndAFullDiskKeepTheOldFile) {
    const std::string recording = dir.file("rec.bin");
    ASSERT_TRUE(writeSampleRecording(recording, 8, 40000, 75, 4));
    const std::string path = dir.file("rec.mat");
    writeBytes(path, previous);
    const ToolRun limited = recread("read " + recording + " -q -o " + path + " --stream", "ulimit -f 64; trap '' XFSZ;");
    EXPECT_EQ(limited.status, 1);
    EXPECT_EQ(limited.err, "MAT-file: cannot write " + path + ": File too large\n"
                           "recread: Error using matPutVariable on line\n");
    EXPECT_TRUE(readBytes(path) == previous);
    EXPECT_EQ(folderListing(dir.path()), "rec.bin\nrec.mat\nstderr.txt\n");

    if (geteuid() != 0) GTEST_SKIP() << "the full disk needs root for a tmpfs mount";
    const std::string disk = dir.file("disk");
    ChildResult child = runInChild([&] {
        std::string why = enterPrivateMountNamespace();
        if (why.empty()) why = mountTmpfs(disk, "size=512k");
        if (!why.empty()) return "skip: " + why;
        writeBytes(disk + "/rec.mat", previous);
        const ToolRun full = recread("read " + recording + " -q --stream -o " + disk + "/rec.mat");
        return std::to_string(full.status) + "|" + full.err + "|" + (readBytes(disk + "/rec.mat") == previous ? "kept" : "changed") +
               "|" + folderListing(disk);
    }, 30);
    if (child.report.rfind("skip: ", 0) == 0) GTEST_SKIP() << child.report;
    ASSERT_TRUE(child.completed) << child.how;
    EXPECT_EQ(child.report, "1|MAT-file: cannot write " + disk + "/rec.mat: No space left on device\n"
                            "recread: Error using matPutVariable on line\n|kept|rec.mat\n");
}

// recread killed while it streams: SIGTERM, SIGINT and SIGHUP leave the old
// file and no temporary one, and end recread by that signal; SIGKILL leaves its temporary file (a streamed
// 7.3 file is written by name, for HDF5), which the next save into the
// folder removes. convert, interrupted, stops its
// children and leaves no temporary file either.
TEST_F(StreamingTest, KilledMidWayLeavesTheOldFileAndNoTemporary) {
    const std::string recording = dir.file("rec.bin");
    ASSERT_TRUE(writeSampleRecording(recording, 8, 1000000, 75, 6));
    const std::string out = dir.file("out");
    std::filesystem::create_directory(out);
    const std::string path = out + "/rec.mat";
    struct Case {
        std::vector<std::string> arguments;
        int signal;
    };
    const Case cases[] = {
          {{"read", recording, "-q", "--memory", "256k", "-o", path}, SIGTERM},
          {{"read", recording, "-q", "--memory", "256k", "-o", path}, SIGINT},
          {{"read", recording, "-q", "--memory", "256k", "-o", path}, SIGHUP},
          {{"convert", recording, "-o", out, "--force", "--memory", "256k"}, SIGINT},
          {{"read", recording, "-q", "--memory", "256k", "-o", path}, SIGKILL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments[0] + " " + strsignal(c.signal));
        writeBytes(path, previous);
        pid_t child = fork();
        if (child == 0) {
            int quiet = open("/dev/null", O_RDWR);
            dup2(quiet, 0);
            dup2(quiet, 1);
            dup2(quiet, 2);
            std::string program = binDir() + "/recread";
            std::vector<std::string> copies = c.arguments;
            std::vector<char*> argv{program.data()};
            for (std::string& a : copies) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(program.c_str(), argv.data());
            _exit(127);
        }
        ASSERT_GT(child, 0);
        // Mid-way: once the temporary file has grown past its first windows.
        bool midWay = false;
        for (int i = 0; i < 4000 && !midWay; ++i) {
            for (const auto& entry : std::filesystem::directory_iterator(out)) {
                std::error_code error;
                if (entry.path().filename().string().rfind(".rec.mat.tmp-", 0) == 0 &&
                    entry.file_size(error) > (std::uint64_t{1} << 20)) {
                    midWay = true;
                }
            }
            if (!midWay) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_TRUE(midWay) << "no temporary file grew";
        kill(child, c.signal);
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_TRUE(readBytes(path) == previous) << "the old file was changed";
        // Ended by the signal, once it has cleaned up: the shell's status 128 + the signal.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << status;
        if (c.signal == SIGKILL) {
            const std::string left = folderListing(out);
            EXPECT_TRUE(left.rfind(".rec.mat.tmp-", 0) == 0 && contains(left, "\nrec.mat\n")) << left;
            // The next save into the folder removes it.
            const std::string other = out + "/other.mat";
            EXPECT_EQ(recread("read " + recording + " --count 10 -q -o " + other).status, 0);
            EXPECT_EQ(folderListing(out), "other.mat\nrec.mat\n");
            unlink(other.c_str());
        } else {
            EXPECT_EQ(folderListing(out), "rec.mat\n");
        }
    }
}

// Blocks in use on the file system of folder.
std::uint64_t usedBlocks(const std::string& folder) {
    struct statvfs status {};
    if (statvfs(folder.c_str(), &status) != 0) return 0;
    return static_cast<std::uint64_t>(status.f_blocks - status.f_bfree);
}

// Whether a process of group has a file on the file system at folder open
// that holds more than a MiB of written data (not just reserved blocks): a
// save that is writing, its file named or not.
bool groupWritesOn(pid_t group, const std::string& folder) {
    std::error_code error;
    for (const auto& process : std::filesystem::directory_iterator("/proc", error)) {
        const std::string pid = process.path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        std::string stat;
        try {
            stat = readBytes(process.path().string() + "/stat");
        } catch (const std::exception&) {
            continue;  // ended meanwhile
        }
        // pid (comm) state ppid pgrp ...: the name may hold blanks and parentheses.
        const std::size_t end = stat.rfind(')');
        if (end == std::string::npos) continue;
        std::istringstream fields(stat.substr(end + 1));
        std::string state;
        pid_t parent = 0, processGroup = 0;
        if (!(fields >> state >> parent >> processGroup) || processGroup != group) continue;
        for (const auto& descriptor : std::filesystem::directory_iterator(process.path() / "fd", error)) {
            const std::string link = std::filesystem::read_symlink(descriptor.path(), error).string();
            struct stat status {};
            if (link.rfind(folder + "/", 0) == 0 && ::stat(descriptor.path().c_str(), &status) == 0 &&
                status.st_size > (off_t{1} << 20))
                return true;
        }
    }
    return false;
}

// A save killed outright (SIGKILL) mid-way, on a small disk of its own: a
// file written unnamed (Level 5, compressed, convert's too, CSV) leaves no entry in the
// folder and its blocks come back at once; a streamed 7.3 file, which HDF5
// writes by name, leaves its temporary file until the next save into the
// folder sweeps it, and then its blocks come back. The old file stays.
TEST_F(StreamingTest, AWriterKilledOutrightLeavesNothingWhereItWroteUnnamed) {
    if (geteuid() != 0) GTEST_SKIP() << "a disk of the test's own (a tmpfs mount) needs root";
    const std::string recording = dir.file("rec.bin");
    ASSERT_TRUE(writeSampleRecording(recording, 8, 3000000, 75, 6));
    const std::string disk = dir.file("disk");
    struct Case {
        const char* label;
        std::vector<std::string> arguments;
        const char* target;
        bool named;  // written under its temporary name (HDF5)
    };
    const Case cases[] = {
          {"read -o, Level 5", {"read", recording, "-q", "-o", disk + "/rec.mat"}, "rec.mat", false},
          {"read -o, Level 5 compressed", {"read", recording, "-q", "--compress", "-o", disk + "/rec.mat"}, "rec.mat",
           false},
          {"convert to MAT, Level 5", {"convert", recording, "-q", "--force", "-o", disk}, "rec.mat", false},
          {"convert to CSV", {"convert", recording, "-q", "--force", "--format", "csv", "-o", disk}, "rec.csv", false},
          {"read -o, streamed 7.3", {"read", recording, "-q", "--stream", "--memory", "1M", "-o", disk + "/rec.mat"},
           "rec.mat", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ChildResult child = runInChild([&] {
            std::string why = enterPrivateMountNamespace();
            if (why.empty()) why = mountTmpfs(disk, "size=600m");
            if (!why.empty()) return "skip: " + why;
            const std::string target = disk + "/" + c.target;
            writeBytes(target, previous);
            const std::uint64_t before = usedBlocks(disk);
            const pid_t writer = fork();
            if (writer == 0) {
                setpgid(0, 0);  // convert's worker too
                const int quiet = open("/dev/null", O_RDWR);
                dup2(quiet, 0);
                dup2(quiet, 1);
                dup2(quiet, 2);
                std::string program = binDir() + "/recread";
                std::vector<std::string> copies = c.arguments;
                std::vector<char*> argv{program.data()};
                for (std::string& a : copies) argv.push_back(a.data());
                argv.push_back(nullptr);
                execv(program.c_str(), argv.data());
                _exit(127);
            }
            if (writer < 0) return std::string("no fork");
            setpgid(writer, writer);
            // Mid-way: once the file being written holds more than a MiB of data.
            std::string report = "not mid-way";
            for (int i = 0; i < 30000; ++i) {
                if (groupWritesOn(writer, disk)) {
                    report = "mid-way";
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            kill(-writer, SIGKILL);
            int status = 0;
            waitpid(writer, &status, 0);
            const bool killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
            report += killed ? "|killed" : "|ended " + std::to_string(status);
            // Until convert's worker has gone as well.
            for (int i = 0; i < 10000 && kill(-writer, 0) == 0; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            report += readBytes(target) == previous ? "|kept|" : "|changed|";
            report += folderListing(disk);
            report += usedBlocks(disk) == before ? "|freed" : "|held";
            if (c.named) {
                const ToolRun next = recread("read " + recording + " --count 10 -q -o " + disk + "/other.mat");
                unlink((disk + "/other.mat").c_str());
                report += "|next save " + std::to_string(next.status) + "|" + folderListing(disk);
                report += usedBlocks(disk) == before ? "|freed" : "|held";
            }
            return report;
        }, 120);
        ASSERT_TRUE(child.completed) << child.how;
        if (child.report.rfind("skip: ", 0) == 0) GTEST_SKIP() << child.report;
        const std::string kept = std::string("mid-way|killed|kept|");
        if (!c.named) {
            EXPECT_EQ(child.report, kept + c.target + "\n|freed");
        } else {
            // The temporary file and its lock file, then only the target.
            const std::size_t listed = child.report.find('|', kept.size());
            ASSERT_NE(listed, std::string::npos) << child.report;
            const std::string left = child.report.substr(kept.size(), listed - kept.size());
            EXPECT_EQ(child.report.substr(0, kept.size()), kept) << child.report;
            EXPECT_TRUE(left.rfind(".rec.mat.tmp-", 0) == 0 && contains(left, ".lock\nrec.mat\n")) << left;
            EXPECT_EQ(child.report.substr(listed), "|held|next save 0|rec.mat\n|freed");
        }
    }
}

// The processes whose parent is parent.
std::vector<pid_t> childrenOf(pid_t parent) {
    std::vector<pid_t> children;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::string stat;
        try {
            stat = readBytes(entry.path().string() + "/stat");
        } catch (const std::exception&) {
            continue;  // ended meanwhile
        }
        // pid (comm) state ppid ...: the name may hold blanks and parentheses.
        const std::size_t end = stat.rfind(')');
        if (end == std::string::npos) continue;
        std::istringstream fields(stat.substr(end + 1));
        std::string state;
        pid_t ppid = 0;
        if (fields >> state >> ppid && ppid == parent) children.push_back(static_cast<pid_t>(std::stol(name)));
    }
    return children;
}

// A worker of convert killed outright mid-way: convert reports it and
// removes what it left, asking the writer where that is: beside the file the
// output's symbolic link names, not beside the link.
TEST_F(StreamingTest, AKilledWorkersTemporaryFileIsRemovedBesideTheFileItsOutputNames) {
    const std::string recording = dir.file("rec.bin");
    ASSERT_TRUE(writeSampleRecording(recording, 8, 1000000, 75, 6));
    const std::string out = dir.file("out");
    const std::string elsewhere = dir.file("elsewhere");
    std::filesystem::create_directory(out);
    std::filesystem::create_directory(elsewhere);
    writeBytes(elsewhere + "/real.mat", previous);
    std::filesystem::create_symlink("../elsewhere/real.mat", out + "/rec.mat");
    const std::string report = dir.file("convert.txt");
    pid_t convert = fork();
    if (convert == 0) {
        int quiet = open("/dev/null", O_RDWR);
        int written = open(report.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(quiet, 0);
        dup2(written, 1);
        dup2(quiet, 2);
        const std::string program = binDir() + "/recread";
        execl(program.c_str(), program.c_str(), "convert", recording.c_str(), "-o", out.c_str(), "--force", "--memory",
              "256k", static_cast<char*>(nullptr));
        _exit(127);
    }
    ASSERT_GT(convert, 0);
    // Mid-way: once the worker's temporary file has grown past its first windows.
    bool midWay = false;
    for (int i = 0; i < 4000 && !midWay; ++i) {
        for (const auto& entry : std::filesystem::directory_iterator(elsewhere)) {
            std::error_code error;
            if (entry.path().filename().string().rfind(".real.mat.tmp-", 0) == 0 &&
                entry.file_size(error) > (std::uint64_t{1} << 20)) {
                midWay = true;
            }
        }
        if (!midWay) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(midWay) << "no temporary file grew";
    const std::vector<pid_t> workers = childrenOf(convert);
    EXPECT_EQ(workers.size(), 1u);
    for (pid_t worker : workers) kill(worker, SIGKILL);
    int status = 0;
    waitpid(convert, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    EXPECT_TRUE(contains(readBytes(report), "the worker was killed by signal 9")) << readBytes(report);
    EXPECT_EQ(readBytes(elsewhere + "/real.mat"), previous);
    EXPECT_EQ(folderListing(elsewhere), "real.mat\n");
    EXPECT_EQ(folderListing(out), "rec.mat\n");
}

TEST_F(StreamingTest, MemorySizesAreCheckedAsUsage) {
    const std::string recording = dir.file("rec.bin");
    ASSERT_TRUE(writeSampleRecording(recording, 2, 100, 75, 1));
    for (const char* bad : {"0", "lots", "1X", "-5M", "1.2.3G", "M"}) {
        const ToolRun run = recread("read " + recording + " -o " + dir.file("x.mat") + " --memory " + bad);
        EXPECT_EQ(run.status, 2) << bad;
        EXPECT_TRUE(contains(run.err, "--memory")) << run.err;
    }
    for (const char* good : {"1000000", "512k", "1.5M", "2GiB", "3gb"}) {
        const ToolRun run = recread("read " + recording + " -q -o " + dir.file("x.mat") + " --memory " + good);
        EXPECT_EQ(run.status, 0) << good << run.err;
    }
}

}  // namespace
