// EEGLAB datasets of recordings, as Octave loads them: every field EEGLAB
// reads and every value bit for bit, in a Level 5 file and in a 7.3 one;
// and a failed save that leaves the file it would replace as it was. EDF+
// and BDF+ files written in this process (so that the sanitizers see the
// writer; tests/python/test_exchange_formats.py reads them back with MNE),
// each as long as its header says.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstdlib>
#include <cstdio>
#include <cstring>

#include "samples/sample_recording.h"
#include "samples/sample_text_recording.h"
#include "standalone/standalone_host.h"
#include "tests/support/test_support.h"
#include "tools/exchange/exchange_export.h"
#include "tools/exchange/exchange_recording.h"

namespace {

using namespace testing_support;

// Two 2-byte channels at the base rate and a 1-byte one at scan divider 2
// whose table declares 3 samples more than its block holds (truncated).
std::string writeTruncatedBinary(const std::string& path) {
    SampleLayout layout;
    std::vector<std::int64_t> first, second, slow;
    for (int i = 0; i < 40; ++i) {
        first.push_back((i * 977) % 65536);
        second.push_back(65535 - i);
    }
    for (int i = 0; i < 17; ++i) slow.push_back(i * 15);
    addChannel(layout, 1, 1, 1, first);
    addChannel(layout, 1, 1, 1, second);
    addChannel(layout, 0, 1, 2, slow).dataLength += 3;
    writeBytes(path, encodeRecording(layout));
    return path;
}

// EEG.data(:) as Octave's num2hex gives it: each time point's channels in turn.
std::string expectedData(const std::string& path, bool text) {
    std::string failure;
    auto recording = ExchangeRecording::open(path, text, failure);
    EXPECT_TRUE(recording) << failure;
    if (!recording) return "";
    const auto rows = static_cast<std::size_t>(recording->rows());
    const std::size_t channels = recording->channels().size();
    std::vector<double> values(rows * channels);
    EXPECT_TRUE(recording->read(0, recording->rows(), values.data(), rows, failure)) << failure;
    std::string hex;
    for (std::size_t r = 0; r < rows; ++r) {
        for (std::size_t c = 0; c < channels; ++c) {
            std::uint64_t bits;
            std::memcpy(&bits, &values[c * rows + r], 8);
            char line[32];
            std::snprintf(line, sizeof line, "%016" PRIx64 "\n", bits);
            hex += line;
        }
    }
    return hex;
}

const char octaveChecks[] =
      "EEG = s.EEG;\n"
      "printf('%d %d %d %.17g %.17g %.17g %d %d %d %s\\n', EEG.nbchan, EEG.trials, EEG.pnts, EEG.srate, EEG.xmin,\n"
      "       EEG.xmax, numel(EEG.times), isa(EEG.data, 'double'), isequal(size(EEG.data), [EEG.nbchan EEG.pnts]),\n"
      "       EEG.ref);\n"
      "printf('%.17g %.17g\\n', EEG.times(2), EEG.times(end));\n"
      "for i = 1:numel(EEG.chanlocs) printf('%s|', EEG.chanlocs(i).labels); end; printf('\\n');\n"
      "for i = 1:numel(EEG.event) printf('%s at %d|', EEG.event(i).type, EEG.event(i).latency); end;\n"
      "printf('%d events\\n', numel(EEG.event));\n"
      "h = cellstr(num2hex(EEG.data(:))); printf('%s\\n', h{:});\n";

struct DatasetCase {
    const char* name;
    bool text;
    std::uint64_t mat73Threshold;  // data bytes from which the file is a 7.3 one
    const char* header;            // the MAT-file's first bytes
    const char* expected;          // Octave's lines before the data
};

TEST(EeglabDataset, OctaveLoadsEveryFieldAndValueInLevel5AndIn73) {
    const DatasetCase cases[] = {
          {"binary, Level 5", false, std::uint64_t{2} << 30, "MATLAB 5.0",
           "3 1 40 1024 0 0.0380859375 40 1 1 common\n0.9765625 38.0859375\n"
           "channel 1|channel 2|channel 3|\nchannel 3 ends at 35|1 events\n"},
          {"binary, 7.3", false, 1, "MATLAB 7.3",
           "3 1 40 1024 0 0.0380859375 40 1 1 common\n0.9765625 38.0859375\n"
           "channel 1|channel 2|channel 3|\nchannel 3 ends at 35|1 events\n"},
          {"text, Level 5", true, std::uint64_t{2} << 30, "MATLAB 5.0",
           "3 1 25 500 0 0.048000000000000001 25 1 1 common\n2 48\nFp1|Fp2|F3|\n0 events\n"},
          {"text, 7.3", true, 1, "MATLAB 7.3",
           "3 1 25 500 0 0.048000000000000001 25 1 1 common\n2 48\nFp1|Fp2|F3|\n0 events\n"},
    };
    for (const DatasetCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string input = c.text ? dir.file("rec.hdr") : writeTruncatedBinary(dir.file("rec.bin"));
        if (c.text) {
            ASSERT_TRUE(writeSampleTextRecording(input, 3, 25, 2000, 4));
        }
        resetHost();
        standalone::setMat73Threshold(c.mat73Threshold);
        ExportOptions options;
        options.format = "set";
        const ExportOutcome outcome = exportRecording(input, c.text, dir.file("rec.set"), options);
        resetHost();
        ASSERT_TRUE(outcome.ok) << outcome.failure;
        EXPECT_EQ(readBytes(dir.file("rec.set")).substr(0, 10), c.header);
        std::string octave;
        // Octave cannot read a 7.3 file's struct arrays: h5py reads those.
        if (c.mat73Threshold == 1) {
            EXPECT_EQ(runCommand("/usr/bin/python3 '" + sourceDir() + "/tests/read_eeglab73.py' '" + dir.file("rec.set") + "'",
                                 &octave), 0);
        } else {
            EXPECT_EQ(runOctave(dir.path(), std::string("s = load('-mat', 'rec.set');\n") + octaveChecks, &octave), 0) << readBytes(dir.file("octave.err"));
        }
        EXPECT_EQ(octave, c.expected + expectedData(input, c.text));
    }
}

// What the file system does to the finished file before it is read back: the
// second half of its bytes lost, as by a device that drops writes.
void loseSecondHalf(int descriptor) {
    struct stat status {};
    if (fstat(descriptor, &status) == 0) {
        const std::vector<char> zeros(static_cast<std::size_t>(status.st_size / 2), '\0');
        if (pwrite(descriptor, zeros.data(), zeros.size(), status.st_size - status.st_size / 2) < 0) std::abort();
    }
}

// A disk without room, and one that loses what it was given: nothing replaces the old file, nothing is left.
TEST(EeglabDataset, AFailedSaveLeavesTheOldFileAlone) {
    struct Fault {
        const char* reason;
        int error;  // the system's error the outcome gives with it (a full disk is told by it)
        void (*arm)();
    };
    const Fault faults[] = {
          {std::strerror(ENOSPC), ENOSPC, [] { standalone::failFileCall(standalone::FileCall::fallocate, ENOSPC); }},
          {"the file was written incompletely", 0,
           [] { standalone::beforeFileCall(standalone::FileCall::ftruncate, loseSecondHalf); }},
    };
    for (const auto& [reason, error, arm] : faults) {
        SCOPED_TRACE(reason);
        TempDir dir;
        const std::string input = writeTruncatedBinary(dir.file("rec.bin"));
        writeBytes(dir.file("rec.set"), std::string("old"));
        resetHost();
        arm();
        ExportOptions options;
        options.format = "set";
        const ExportOutcome outcome = exportRecording(input, false, dir.file("rec.set"), options);
        resetHost();
        EXPECT_FALSE(outcome.ok);
        EXPECT_NE(outcome.failure.find(reason), std::string::npos) << outcome.failure;
        EXPECT_EQ(outcome.error, error);
        EXPECT_EQ(readBytes(dir.file("rec.set")), "old");
        EXPECT_EQ(folderListing(dir.path()), "rec.bin\nrec.set\n");
    }
}

// The header's number at offset, width characters.
long long headerNumber(const std::string& file, std::size_t offset, std::size_t width) {
    return std::atoll(file.substr(offset, width).c_str());
}

TEST(EdfExport, EachFileHoldsTheRecordsItsHeaderCounts) {
    struct Case {
        const char* name;
        bool text;
        const char* format;
        bool quantize;
        bool written;
    };
    const Case cases[] = {
          {"binary, EDF+", false, "edf", false, true}, {"binary, BDF+", false, "bdf", false, true},
          {"text, EDF+, refused", true, "edf", false, false}, {"text, EDF+, quantized", true, "edf", true, true},
          {"text, BDF+, quantized", true, "bdf", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string input = c.text ? dir.file("rec.hdr") : writeTruncatedBinary(dir.file("rec.bin"));
        if (c.text) {
            ASSERT_TRUE(writeSampleTextRecording(input, 3, 250, 2000, 4));
        }
        ExportOptions options;
        options.format = c.format;
        options.quantize = c.quantize;
        const ExportOutcome outcome = exportRecording(input, c.text, dir.file("out"), options);
        ASSERT_EQ(outcome.ok, c.written) << outcome.failure;
        if (!c.written) {
            EXPECT_NE(outcome.failure.find("channel 1 (Fp1): holds values with decimals"), std::string::npos)
                  << outcome.failure;
            EXPECT_FALSE(fileExists(dir.file("out")));
            continue;
        }
        EXPECT_EQ(outcome.notes.size(), c.quantize ? 3u : 1u);  // the binary one: its padded last record
        const std::string file = readBytes(dir.file("out"));
        const long long signals = headerNumber(file, 252, 4);
        const long long records = headerNumber(file, 236, 8);
        ASSERT_EQ(headerNumber(file, 184, 8), 256 * (signals + 1));
        long long samples = 0;
        for (long long s = 0; s < signals; ++s)
            samples += headerNumber(file, static_cast<std::size_t>(256 + signals * 216 + s * 8), 8);
        const long long width = std::strcmp(c.format, "edf") == 0 ? 2 : 3;
        EXPECT_EQ(static_cast<long long>(file.size()), 256 * (signals + 1) + records * samples * width);
    }
}

}  // namespace

namespace {

// Channels of 2-byte samples, each a ramp: values EDF holds exactly, known without a look.
std::string writeWideBinary(const std::string& path, int channels, int rows) {
    SampleLayout layout;
    std::vector<std::int64_t> values(static_cast<std::size_t>(rows));
    for (int c = 0; c < channels; ++c) {
        for (int i = 0; i < rows; ++i) values[static_cast<std::size_t>(i)] = (i * (c + 3)) % 65536;
        addChannel(layout, 1, 1, 1, values);
    }
    writeBytes(path, encodeRecording(layout));
    return path;
}

// An export tells its progress as it goes: the file's bytes written after
// each batch of data records (the value scan first, as the first half,
// when values must be looked at), an EEGLAB dataset its read and then the
// bytes its save writes; never back, and all of it at the end.
TEST(ExchangeExport, ReportsItsProgressWithinTheRecording) {
    struct Case {
        const char* name;
        const char* format;
        bool sample;      // a recording of mixed widths, 4-byte channels among them (looked at first); else 2-byte ramps
        bool scanned;     // shares of the first half come first
        std::size_t atLeast;  // shares told
    };
    const Case cases[] = {
          {"EDF+, 12 MB in batches", "edf", false, false, 2},
          {"BDF+, looked at, then written", "bdf", true, true, 3},
          {"EEGLAB: read, then saved", "set", false, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string input = dir.file("rec.bin");
        if (c.sample) {
            ASSERT_TRUE(writeSampleRecording(input, 8, 2000000, 75, 3));
        } else {
            writeWideBinary(input, 4, 1500000);
        }
        std::vector<double> shares;
        std::uint64_t saving = 0;
        ExportOptions options;
        options.format = c.format;
        options.quantize = c.sample;
        options.progress = [&shares](double share) { shares.push_back(share); };
        options.saving = [&saving](std::uint64_t bytes) { saving = bytes; };
        const ExportOutcome outcome = exportRecording(input, false, dir.file("out"), options);
        ASSERT_TRUE(outcome.ok) << outcome.failure;
        ASSERT_GE(shares.size(), c.atLeast);
        EXPECT_TRUE(std::is_sorted(shares.begin(), shares.end()));
        EXPECT_GT(shares.front(), 0.0);
        if (std::strcmp(c.format, "set") == 0) {
            EXPECT_EQ(shares.back(), 0.5);  // the read; the save's share is its temporary file's size
            EXPECT_EQ(saving, 8u * 5u * 1500000u);
            continue;
        }
        EXPECT_EQ(shares.back(), 1.0);
        EXPECT_EQ(saving, 0u);
        EXPECT_EQ(shares.front() <= 0.5, c.scanned);
        EXPECT_TRUE(std::any_of(shares.begin(), shares.end(), [](double s) { return s > 0.5 && s < 1.0; }));
    }
}

}  // namespace
