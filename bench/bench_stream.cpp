// Streamed conversions of results larger than memory, `recread read -o` as
// a user runs it (fresh processes, outputs flushed to disk), in two parts:
//
//  1. Under a memory control group (cgroup v2 memory.max or v1
//     memory.limit_in_bytes; root only) of --limit bytes (default 2 GiB):
//     a recording whose result is more than twice the limit is streamed
//     (it must succeed, its peak resident memory within recread's budget),
//     and a recording whose result fits is converted in memory, round after
//     round in turn, each input dropped from the page cache first. Goal: the
//     streamed conversion's time per output byte at most 1.25 times the
//     in-memory one's.
//  2. A day-long recording (64 channels at mixed rates, 16 each of 2-byte
//     samples at every row, 2-byte at every 4th, 1-byte at every 8th and
//     4-byte at every 16th, base rate 1024 rows per second, 86,400,000 rows
//     by default: a 44.9 GB result from a 4.0 GB file) converted with
//     --stream (so that a shorter day, --rows, is streamed too, even where
//     its result would fit in memory): its time,
//     peak memory and file size, then with h5py (/usr/bin/python3,
//     bench/mat73_windows.py) the time of a one-minute window of the result
//     against a read of every row. Goal: under 1 %. With less free disk
//     than the recording and twice the result, the day is shortened and a
//     note says so.
//  3. The writers, on one matrix of 33 columns (1.1 GB) made in memory and
//     written window by window (windows of 8 chunks of 131,072 rows), each
//     file synced, its pages dropped from the cache: the stand-in's streamed
//     writer (HDF5's direct chunk writes), HDF5's hyperslab writes of the
//     same windows into the same chunks, and matio's Mat_VarWriteAppend,
//     each beside the floor: the same windows written with write() into a
//     plain file.
//
// usage: bench_stream [--limit SIZE] [--rounds N] [--rows N] [--only limit|day|writers] [--keep] [FOLDER]
//          (FOLDER: where the recordings and results go; default a new folder under /tmp)
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <hdf5.h>
#include <matio.h>

#include "cold_runs.h"
#include "runtime/control_group.h"
#include "standalone/standalone_host.h"
#include "samples/sample_recording.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint64_t GiB = std::uint64_t{1} << 30;
// The budget of recread's streamed pieces without --memory: what the process can have, at most this.
constexpr std::uint64_t defaultBudget = GiB;
// limitPart writes its result's column count as a literal 33, which is this count plus one further
// column, so a change here has to be carried into the sizes and messages there.
constexpr int limitChannels = 32;

// Paths that fail deletes, in list order. Files go in at the front and the temporary folder at the
// back, so files are removed before the folder that holds them. Entries may name files already
// gone, because remove_all accepts a missing path.
std::vector<std::string> leftovers;

// Cleans up before ending the process, since control never returns to the caller and nothing after
// a call to this runs. Whatever is not in leftovers, such as a control group's folder, has to be
// removed by the caller first.
[[noreturn]] void fail(const std::string& why) {
    for (const std::string& path : leftovers) std::filesystem::remove_all(path);
    benchmarkFails(why);
}

std::string recreadPath() { return executableFolder() + "/recread"; }

std::uint64_t fileBytes(const std::string& path) {
    // A missing file counts as 0 bytes, which dayPart relies on: an absent recording then never
    // matches the expected size and gets written.
    struct stat status {};
    return stat(path.c_str(), &status) == 0 ? static_cast<std::uint64_t>(status.st_size) : 0;
}

void dropFromCache(const std::string& path) {
    int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) return;
    // POSIX_FADV_DONTNEED leaves dirty pages in the cache, so a recording that was just generated
    // has to be written back first or it would still be read from memory. Errors are ignored here,
    // unlike in settle.
    fdatasync(descriptor);
    posix_fadvise(descriptor, 0, 0, POSIX_FADV_DONTNEED);
    close(descriptor);
}

std::string gigabytes(double bytes) {
    char text[32];
    // Decimal units, unlike the GiB figures printed for the limits: 1 GiB comes out as 1.07 GB.
    std::snprintf(text, sizeof text, "%.2f GB", bytes / 1e9);
    return text;
}

// What a MAT-file is: "7.3" (HDF5 after the user block) or "Level 5".
std::string matKind(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // 520 bytes reach past both marks tested below, the one at 126 and the HDF5 signature at 512.
    // A shorter file leaves zeros at the end, which match neither.
    std::string head(520, '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    // Tested first because a 7.3 file carries the same kind of text header in its user block, with
    // its own mark at 126, and would otherwise pass for Level 5.
    if (head.compare(512, 4, "\x89HDF") == 0) return "7.3";
    if (head.compare(126, 2, "IM") == 0) return "Level 5";
    return "unknown";
}

// ---- The control group ----

// A new memory group with limitBytes under this process's own; its folder.
std::string makeMemoryGroup(std::uint64_t limitBytes) {
    if (geteuid() != 0) fail("the memory-limit part needs root (or --only day)");
    ControlGroup own;
    std::string folder, limitFile;
    if (findControlGroup("", "memory", own) && !own.folders.empty()) {
        limitFile = own.v2 ? "memory.max" : "memory.limit_in_bytes";
        // The limit file can be absent, as it is in the root group of cgroup v2. The folder then
        // stays empty and the part ends with a message.
        if (access((own.folders.front() + "/" + limitFile).c_str(), W_OK) == 0) folder = own.folders.front();
    }
    if (folder.empty()) fail("no memory control group that can be written");
    const std::string group = folder + "/bench-stream-" + std::to_string(getpid());
    if (mkdir(group.c_str(), 0755) != 0) fail("cannot make the group " + group + ": " + std::strerror(errno));
    std::ofstream limit(group + "/" + limitFile);
    // Flushed at once so that a refusal by the kernel shows in the stream's state; left to the
    // destructor, the write could fail unnoticed and the conversions would run without a limit.
    limit << limitBytes << std::flush;
    if (!limit) {
        // A control group goes away with a plain rmdir although it still shows its control files;
        // those cannot be unlinked one by one, so remove_all does not suit it and the group is not
        // put in leftovers.
        rmdir(group.c_str());
        fail("cannot set the limit of " + group);
    }
    return group;
}

// In a fresh process: joins group, then becomes command.
int joinMain(int argc, char** argv) {
    // The arguments are --join, the group's folder, then the command with its own arguments. Exit
    // status 2 means too few arguments, 3 that the group could not be joined, 127 that the command
    // could not be started.
    if (argc < 4) return 2;
    std::ofstream procs(std::string(argv[2]) + "/cgroup.procs");
    // Writing a process id to cgroup.procs moves that process into the group, and membership
    // survives execv, so the command runs under the limit from its first instruction while the
    // benchmark itself stays outside.
    procs << getpid() << std::flush;
    if (!procs) return 3;
    procs.close();
    // execv returns only on failure. It searches no PATH, so the command has to be given as a
    // path, as convert does.
    execv(argv[3], argv + 3);
    return 127;
}

struct Conversion {
    double seconds = 0;
    long peakKiB = 0;
    std::uint64_t outputBytes = 0;
    std::string kind;
};

// recread read recording -q -o output (in group when given), the input cold.
Conversion convert(const std::string& recording, const std::string& output, const std::string& group = "") {
    dropFromCache(recording);
    std::vector<std::string> argv = {recreadPath(), "read", recording, "-q", "-o", output};
    // Puts this same program in front, giving bench_stream --join GROUP recread read ..., which
    // joinMain takes apart again. The name bench_stream is fixed here, so the executable has to
    // keep it.
    if (!group.empty()) argv.insert(argv.begin(), {executableFolder() + "/bench_stream", "--join", group});
    const FreshRun run = runFresh(argv);
    if (!run.succeeded) fail("the conversion failed: recread read " + recording + " -o " + output);
    Conversion done;
    done.seconds = run.seconds;
    done.peakKiB = run.peakKiB;
    // Size and kind have to be read before the output is removed below; it is removed each time so
    // that the next conversion starts with its disk space free.
    done.outputBytes = fileBytes(output);
    done.kind = matKind(output);
    std::filesystem::remove(output);
    return done;
}

// Takes a copy, so sorting leaves the caller's list in its order. An even count gives the mean of
// the middle two: 1, 2, 3, 4 gives 2.5. The list must not be empty, which main ensures by raising
// the rounds to at least 1.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void limitPart(const std::string& folder, std::uint64_t limit, int rounds) {
    // Each row: 33 doubles and the samples as stored, 11.2 bytes per 8 channels of the generator's mix.
    const double workingPerRow = 11.2 * limitChannels / 8;
    const auto bigRows = static_cast<std::int64_t>(std::ceil(2.1 * static_cast<double>(limit) / (33 * 8)));
    const std::uint64_t budget = std::min(defaultBudget, limit);
    const auto fitRows = static_cast<std::int64_t>(0.75 * static_cast<double>(budget) / (33 * 8 + workingPerRow));
    const std::string big = folder + "/big.bin";
    const std::string fits = folder + "/fits.bin";
    std::printf("memory limit of the control group: %.2f GiB; recread's budget there: %.2f GiB\n",
                static_cast<double>(limit) / GiB, static_cast<double>(budget) / GiB);
    for (const auto& [path, rows] : {std::pair{big, bigRows}, std::pair{fits, fitRows}}) {
        leftovers.insert(leftovers.begin(), path);
        if (!writeSampleRecording(path, limitChannels, rows, 75, 1)) fail("cannot write " + path);
    }
    const double bigResult = static_cast<double>(bigRows) * 33 * 8;
    const double fitResult = static_cast<double>(fitRows) * 33 * 8;
    std::printf("streamed: %s (%lld rows x 33 columns, a result of %s, %.2f x the limit)\n", big.c_str(),
                static_cast<long long>(bigRows), gigabytes(bigResult).c_str(), bigResult / static_cast<double>(limit));
    std::printf("in memory: %s (%lld rows x 33 columns, a result of %s)\n", fits.c_str(),
                static_cast<long long>(fitRows), gigabytes(fitResult).c_str());

    const std::string group = makeMemoryGroup(limit);
    std::vector<double> streamedPerByte, inMemoryPerByte;
    long streamedPeak = 0, inMemoryPeak = 0;
    for (int round = 1; round <= rounds; ++round) {
        const Conversion inMemory = convert(fits, folder + "/fits.mat", group);
        const Conversion streamed = convert(big, folder + "/big.mat", group);
        if (inMemory.kind != "Level 5" || streamed.kind != "7.3") {
            rmdir(group.c_str());
            fail("the conversions were not made as meant: " + inMemory.kind + " in memory, " + streamed.kind + " streamed");
        }
        inMemoryPerByte.push_back(inMemory.seconds / static_cast<double>(inMemory.outputBytes));
        streamedPerByte.push_back(streamed.seconds / static_cast<double>(streamed.outputBytes));
        inMemoryPeak = std::max(inMemoryPeak, inMemory.peakKiB);
        streamedPeak = std::max(streamedPeak, streamed.peakKiB);
        std::printf("round %d: in memory %.2f s for %s (%.0f MB/s, peak %ld MB); streamed %.2f s for %s (%.0f MB/s, "
                    "peak %ld MB)\n",
                    round, inMemory.seconds, gigabytes(static_cast<double>(inMemory.outputBytes)).c_str(),
                    static_cast<double>(inMemory.outputBytes) / 1e6 / inMemory.seconds, inMemory.peakKiB / 1000,
                    streamed.seconds, gigabytes(static_cast<double>(streamed.outputBytes)).c_str(),
                    static_cast<double>(streamed.outputBytes) / 1e6 / streamed.seconds, streamed.peakKiB / 1000);
    }
    rmdir(group.c_str());
    const double ratio = median(streamedPerByte) / median(inMemoryPerByte);
    std::printf("streamed conversion of %.2f x the limit: succeeded, peak resident %ld MB, %s recread's budget of "
                "%.0f MB\n",
                bigResult / static_cast<double>(limit), streamedPeak / 1000,
                static_cast<double>(streamedPeak) * 1024 <= static_cast<double>(budget) ? "within" : "OVER",
                static_cast<double>(budget) / 1e6);
    std::printf("time per output GB, streamed / in memory (medians of %d rounds, same run, both recread read on %s): "
                "%.3f / %.3f s = %.3f (goal at most 1.25: %s)\n",
                rounds, threadsText(readerThreads()).c_str(), median(streamedPerByte) * 1e9, median(inMemoryPerByte) * 1e9,
                ratio, ratio <= 1.25 ? "met" : "NOT met");
    for (const std::string& path : {big, fits}) std::filesystem::remove(path);
}

// ---- The day-long recording ----

struct Group {
    int channels;
    // A sample takes 1 << widthCode bytes, so 0, 1 and 2 stand for 1, 2 and 4 bytes.
    std::uint8_t widthCode;
    // The two dividers multiply: a channel has one sample every dividerA * dividerB rows. They are
    // kept apart because the recording's descriptor stores each in its own byte.
    std::uint8_t dividerA;
    std::uint8_t dividerB;
};
// The channel counts must add up to 64, since the header's size and its channel count are written
// as literals in writeDayRecording, and the 65 result columns in dayPart follow from them as well.
constexpr Group dayGroups[] = {{16, 1, 1, 1}, {16, 1, 2, 2}, {16, 0, 2, 4}, {16, 2, 4, 4}};

// Bytes of the recording per row.
double dayInputPerRow() {
    double bytes = 0;
    // The four groups add 32, 8, 2 and 4 bytes, so 46 per row; 86,400,000 rows give 3.97 GB.
    for (const Group& g : dayGroups) bytes += g.channels * static_cast<double>(1 << g.widthCode) / (g.dividerA * g.dividerB);
    return bytes;
}

void putBigEndian(unsigned char* at, std::uint64_t value, int bytes) {
    // Fills from the last byte backwards, lowest byte first: 300 in two bytes becomes 01 2C.
    // Higher bytes that do not fit are dropped, so a negative value cast to unsigned comes out in
    // two's complement of the given width.
    for (int i = bytes - 1; i >= 0; --i) {
        at[i] = static_cast<unsigned char>(value & 0xFF);
        value >>= 8;
    }
}

// The day-long recording: header, table, then each channel's block of a
// wave plus noise, written in pieces.
void writeDayRecording(const std::string& path, std::int64_t rows) {
    // 36 bytes, 64 descriptors of 40 bytes and 2 more make 2598. dayPart repeats this sum to
    // recognise a finished recording, so both have to change together. Bytes not set below stay
    // zero.
    std::vector<unsigned char> head(36 + 40 * 64 + 2, 0);
    std::memcpy(head.data(), "DAYLONG", 7);
    head[7] = 64;
    putBigEndian(head.data() + 20, 75, 2);
    std::uint64_t offset = 0;
    int index = 0;
    for (const Group& g : dayGroups) {
        // Rounded up, because a channel has a sample at row 0 and then at every multiple of its
        // divider: 17 rows at divider 16 need 2 samples. The writing loop below repeats this
        // formula and must agree with it, or the offsets would point into the wrong blocks.
        const std::int64_t samples = (rows + g.dividerA * g.dividerB - 1) / (g.dividerA * g.dividerB);
        const std::uint64_t length = static_cast<std::uint64_t>(samples) << g.widthCode;
        for (int c = 0; c < g.channels; ++c, ++index) {
            // Checked before the two 4-byte fields are filled, as putBigEndian would silently cut
            // larger values. The default day fits: its last block starts at 3,952,800,000, below
            // 4,294,967,295.
            if (offset > UINT32_MAX || length > UINT32_MAX) fail("the day is too long for the format's 32-bit offsets");
            unsigned char* descriptor = head.data() + 36 + 40 * index;
            descriptor[11] = g.widthCode;
            descriptor[12] = g.dividerA;
            descriptor[14] = g.dividerB;
            putBigEndian(descriptor + 24, offset, 4);
            putBigEndian(descriptor + 28, length, 4);
            offset += length;
        }
    }
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) fail("cannot write " + path);
    bool written = std::fwrite(head.data(), 1, head.size(), out) == head.size();
    std::vector<unsigned char> piece(std::size_t{4} << 20);
    // State of a xorshift generator: it must not be zero, as zero would repeat for ever. The fixed
    // start makes the recording the same on every run.
    std::uint64_t noise = 0x9E3779B97F4A7C15ull;
    index = 0;
    for (const Group& g : dayGroups) {
        const int width = 1 << g.widthCode;
        const std::int64_t samples = (rows + g.dividerA * g.dividerB - 1) / (g.dividerA * g.dividerB);
        for (int c = 0; c < g.channels && written; ++c, ++index) {
            const double step = 2 * M_PI / (200.0 + 37 * index);
            const double amplitude = width == 1 ? 100 : 20000;
            // Wave plus noise from -20 to 19 stays within the sample's width: 0 to 239 for one
            // byte, 9,980 to 50,019 for two. Four-byte samples swing around zero and are stored in
            // two's complement.
            const double centre = width == 1 ? 120 : width == 2 ? 30000 : 0;
            const std::size_t perPiece = piece.size() / static_cast<std::size_t>(width);
            for (std::int64_t first = 0; first < samples && written; first += static_cast<std::int64_t>(perPiece)) {
                const std::size_t count = static_cast<std::size_t>(std::min<std::int64_t>(perPiece, samples - first));
                for (std::size_t k = 0; k < count; ++k) {
                    noise ^= noise << 13;
                    noise ^= noise >> 7;
                    noise ^= noise << 17;
                    // The phase comes from the sample's place in the whole channel, not in the
                    // piece, so the wave runs on unbroken from one piece to the next.
                    const double value = centre + amplitude * std::sin(step * static_cast<double>(first + static_cast<std::int64_t>(k))) +
                                         static_cast<double>(noise % 40) - 20;
                    // Goes through a signed integer first, because converting a negative double
                    // straight to an unsigned type is undefined.
                    putBigEndian(piece.data() + k * static_cast<std::size_t>(width),
                                 static_cast<std::uint64_t>(static_cast<std::int64_t>(value)), width);
                }
                written = std::fwrite(piece.data(), static_cast<std::size_t>(width), count, out) == count;
            }
        }
    }
    // fclose comes first in the condition so that the file is closed in either case and an error
    // while flushing the last buffered bytes counts as well.
    if (std::fclose(out) != 0 || !written) fail("cannot write " + path);
}

void dayPart(const std::string& folder, std::int64_t rows, bool keep) {
    const double resultPerRow = 65 * 8;
    struct statvfs disk {};
    if (statvfs(folder.c_str(), &disk) != 0) fail("cannot tell the free space of " + folder);
    const double free = static_cast<double>(disk.f_bavail) * static_cast<double>(disk.f_frsize);
    const double wanted = static_cast<double>(rows) * (dayInputPerRow() + 2 * resultPerRow);
    std::printf("\nday-long recording: 64 channels at mixed rates, base rate 1024 rows/s; %s free on %s\n",
                gigabytes(free).c_str(), folder.c_str());
    if (wanted + 2e9 > free) {
        const auto fitting = static_cast<std::int64_t>((free - 2e9) / (dayInputPerRow() + 2 * resultPerRow));
        if (fitting < 1024 * 60 * 10) fail("not even ten minutes of the day fit in the free space");
        std::printf("NOTE: %lld rows would need %s (the recording and twice its %s result); scaled down to %lld rows "
                    "(%.1f h at 1024 rows/s), a result of %s\n",
                    static_cast<long long>(rows), gigabytes(wanted).c_str(),
                    gigabytes(static_cast<double>(rows) * resultPerRow).c_str(), static_cast<long long>(fitting),
                    static_cast<double>(fitting) / 1024 / 3600, gigabytes(static_cast<double>(fitting) * resultPerRow).c_str());
        rows = fitting;
    }
    const std::string recording = folder + "/day.bin";
    const std::string output = folder + "/day.mat";
    if (!keep) leftovers.insert(leftovers.begin(), recording);
    leftovers.insert(leftovers.begin(), output);
    const auto start = Clock::now();
    if (fileBytes(recording) != static_cast<std::uint64_t>(36 + 40 * 64 + 2 + std::llround(dayInputPerRow() * static_cast<double>(rows)))) {
        writeDayRecording(recording, rows);
        std::printf("wrote %s (%s) in %.0f s\n", recording.c_str(), gigabytes(static_cast<double>(fileBytes(recording))).c_str(),
                    std::chrono::duration<double>(Clock::now() - start).count());
    }
    dropFromCache(recording);
    // Streamed whatever the memory here, as a day too large for it is.
    std::vector<std::string> argv = {recreadPath(), "read", recording, "-q", "--stream", "-o", output};
    const FreshRun run = runFresh(argv);
    if (!run.succeeded || matKind(output) != "7.3") fail("the day's conversion failed");
    const double outputBytes = static_cast<double>(fileBytes(output));
    std::printf("recread read --stream -o: %lld rows x 65 columns in %.1f s (%.0f MB/s of output), peak resident %ld MB, "
                "MAT-file 7.3 of %s\n",
                static_cast<long long>(rows), run.seconds, outputBytes / 1e6 / run.seconds, run.peakKiB / 1000,
                gigabytes(outputBytes).c_str());
    const std::string windows = captureCommand("/usr/bin/python3 '" + benchSourceFolder() + "/mat73_windows.py' '" + output +
                                               "' " + std::to_string(60 * 1024));
    const double minute = requiredValue(windows, "minute_s");
    const double whole = requiredValue(windows, "whole_s");
    const double dask = requiredValue(windows, "dask_minute_s");
    const std::size_t chunks = windows.find("chunks=");
    const double daskThreads = requiredValue(windows, "dask_threads");
    std::printf("h5py (1 thread), cold page cache, chunks %s: a one-minute window (61,440 rows, every column) %.3f s "
                "(median of five places) / every row %.1f s = %.3f %% (goal under 1 %%: %s); the window's mean through "
                "dask (%.0f threads) %.3f s\n",
                windows.substr(chunks + 7, windows.find('\n', chunks) - chunks - 7).c_str(), minute, whole,
                100 * minute / whole, minute / whole < 0.01 ? "met" : "NOT met", daskThreads, dask);
    std::filesystem::remove(output);
    if (!keep) std::filesystem::remove(recording);
}

// ---- The writers ----

constexpr std::uint64_t writerRows = 4'194'304;
constexpr std::uint64_t writerColumns = 33;
constexpr std::uint64_t writerChunkRows = 131'072;
// The matrix is a whole number of windows: 32 chunks per column, so 4 windows of 1,048,576 rows.
// Each window therefore covers whole chunks, and its buffer takes about 277 MB.
constexpr std::uint64_t writerWindowRows = 8 * writerChunkRows;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// The file flushed to disk and its pages out of the cache, so that each writer pays for its own.
void settle(const std::string& path) {
    int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) fail("cannot open " + path);
    // fsync flushes the file's dirty pages whichever descriptor wrote them, so a new read-only one
    // will do. A failure ends the run, because the time would otherwise leave out part of the
    // writing.
    if (fsync(descriptor) != 0) fail("cannot flush " + path);
    posix_fadvise(descriptor, 0, 0, POSIX_FADV_DONTNEED);
    close(descriptor);
}

// Window w of the matrix: column-major, writerWindowRows rows (fewer at the end).
void fillWindow(std::vector<double>& window, std::uint64_t first, std::uint64_t rows) {
    for (std::uint64_t c = 0; c < writerColumns; ++c) {
        // Columns lie rows apart, not writerWindowRows apart, so a shorter window is still packed
        // tightly; matWriteRows is given the same distance as its last argument. Quarter steps up
        // to about 7.3 million are exact in a double.
        for (std::uint64_t r = 0; r < rows; ++r) window[c * rows + r] = static_cast<double>((first + r) * 7 + c) * 0.25;
    }
}

template <class Write>
double timedWriter(const std::string& path, Write write) {
    // Allocated and zeroed before the clock starts, so its page faults are not charged to the
    // writer. The callback has to close its file before returning, since settle then flushes what
    // is there. Filling the windows is timed, equally for all three writers.
    std::vector<double> window(writerWindowRows * writerColumns);
    const auto start = Clock::now();
    write(window);
    settle(path);
    const double seconds = secondsSince(start);
    std::filesystem::remove(path);
    return seconds;
}

void writersPart(const std::string& folder, int rounds) {
    const double bytes = static_cast<double>(writerRows * writerColumns * sizeof(double));
    std::printf("\nwriters: %llu x %llu doubles (%s) in windows of %llu rows, chunks of 1 x %llu\n",
                static_cast<unsigned long long>(writerRows), static_cast<unsigned long long>(writerColumns),
                gigabytes(bytes).c_str(), static_cast<unsigned long long>(writerWindowRows),
                static_cast<unsigned long long>(writerChunkRows));
    standalone::setConsole(std::fopen("/dev/null", "w"));
    H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
    const std::string path = folder + "/writer.mat";
    std::vector<double> direct, hyperslab, append, plain;
    for (int round = 0; round < rounds; ++round) {
        // The floor: the same windows made and written with write() into a
        // plain file, each 32 MiB handed to the disk as it is written and
        // waited for (then dropped from the page cache) after the next, as the
        // streamed writer paces its file, then synced.
        plain.push_back(timedWriter(path, [&](std::vector<double>& window) {
            const int descriptor = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (descriptor < 0) fail("cannot write " + path);
            constexpr std::size_t step = std::size_t{32} << 20;
            off_t dropped = 0, handed = 0, end = 0;
            bool written = true;
            for (std::uint64_t first = 0; written && first < writerRows; first += writerWindowRows) {
                const std::uint64_t rows = std::min(writerWindowRows, writerRows - first);
                fillWindow(window, first, rows);
                const char* at = reinterpret_cast<const char*>(window.data());
                std::size_t left = rows * writerColumns * sizeof(double);
                while (written && left > 0) {
                    const ssize_t put = write(descriptor, at, std::min(left, step));
                    written = put > 0;
                    if (!written) break;
                    at += put;
                    left -= static_cast<std::size_t>(put);
                    if (handed > dropped) {
                        written = sync_file_range(descriptor, dropped, handed - dropped,
                                                  SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE |
                                                        SYNC_FILE_RANGE_WAIT_AFTER) == 0;
                        posix_fadvise(descriptor, dropped, handed - dropped, POSIX_FADV_DONTNEED);
                        dropped = handed;
                    }
                    end += put;
                    written = written && sync_file_range(descriptor, handed, end - handed, SYNC_FILE_RANGE_WRITE) == 0;
                    handed = end;
                }
            }
            if (close(descriptor) != 0 || !written) fail("the plain writes failed");
        }));
        direct.push_back(timedWriter(path, [&](std::vector<double>& window) {
            standalone::StreamedMatFile* file =
                  standalone::matOpenStreamed(path.c_str(), "data", writerRows, writerColumns, writerChunkRows);
            bool written = file != nullptr;
            for (std::uint64_t first = 0; written && first < writerRows; first += writerWindowRows) {
                const std::uint64_t rows = std::min(writerWindowRows, writerRows - first);
                fillWindow(window, first, rows);
                written = standalone::matWriteRows(file, first, rows, window.data(), rows) == 0;
            }
            if (standalone::matCloseStreamed(file) != 0 || !written) fail("the streamed writer failed");
        }));
        hyperslab.push_back(timedWriter(path, [&](std::vector<double>& window) {
            hsize_t dims[2] = {writerColumns, writerRows};
            hsize_t chunk[2] = {1, writerChunkRows};
            hid_t file = H5Fcreate(path.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
            hid_t space = H5Screate_simple(2, dims, nullptr);
            hid_t properties = H5Pcreate(H5P_DATASET_CREATE);
            H5Pset_chunk(properties, 2, chunk);
            H5Pset_fill_time(properties, H5D_FILL_TIME_NEVER);
            hid_t dataset = H5Dcreate2(file, "data", H5T_NATIVE_DOUBLE, space, H5P_DEFAULT, properties, H5P_DEFAULT);
            bool written = dataset >= 0;
            for (std::uint64_t first = 0; written && first < writerRows; first += writerWindowRows) {
                const std::uint64_t rows = std::min(writerWindowRows, writerRows - first);
                fillWindow(window, first, rows);
                hsize_t start[2] = {0, first};
                hsize_t count[2] = {writerColumns, rows};
                hid_t memory = H5Screate_simple(2, count, nullptr);
                H5Sselect_hyperslab(space, H5S_SELECT_SET, start, nullptr, count, nullptr);
                written = H5Dwrite(dataset, H5T_NATIVE_DOUBLE, memory, space, H5P_DEFAULT, window.data()) >= 0;
                H5Sclose(memory);
            }
            written = H5Dclose(dataset) >= 0 && written;
            H5Pclose(properties);
            H5Sclose(space);
            if (H5Fclose(file) < 0 || !written) fail("the hyperslab writer failed");
        }));
        append.push_back(timedWriter(path, [&](std::vector<double>& window) {
            mat_t* mat = Mat_CreateVer(path.c_str(), nullptr, MAT_FT_MAT73);
            bool written = mat != nullptr;
            for (std::uint64_t first = 0; written && first < writerRows; first += writerWindowRows) {
                const std::uint64_t rows = std::min(writerWindowRows, writerRows - first);
                fillWindow(window, first, rows);
                std::size_t dims[2] = {rows, writerColumns};
                matvar_t* variable = Mat_VarCreate("data", MAT_C_DOUBLE, MAT_T_DOUBLE, 2, dims, window.data(), MAT_F_DONT_COPY_DATA);
                written = variable != nullptr && Mat_VarWriteAppend(mat, variable, MAT_COMPRESSION_NONE, 1) == 0;
                Mat_VarFree(variable);
            }
            if (mat == nullptr || Mat_Close(mat) != 0 || !written) fail("matio's appending writer failed");
        }));
    }
    // Each writer beside the floor, medians of the rounds (each round ran all four in turn).
    const double floor = median(plain);
    const auto line = [&](const char* label, const std::string& threads, const std::vector<double>& seconds) {
        std::printf("  %-58s %-10s %.2f s (%4.0f MB/s) / floor %.2f s = %.2f\n", label, threads.c_str(), median(seconds),
                    bytes / 1e6 / median(seconds), floor, median(seconds) / floor);
    };
    std::printf("  %-58s %-10s %.2f s (%4.0f MB/s), medians of %d rounds\n", "floor: write() of the same windows, paced, fsync:",
                "1 thread", floor, bytes / 1e6 / floor, rounds);
    line("streamed writer (direct chunk writes, checks, fsync):", threadsText(readerThreads()), direct);
    line("HDF5 hyperslab writes of the same windows, fsync:", "1 thread", hyperslab);
    line("matio Mat_VarWriteAppend of the same windows, fsync:", "1 thread", append);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "--join") == 0) return joinMain(argc, argv);
    if (int status = freshRunModeMain(argc, argv); status >= 0) return status;
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::uint64_t limit = 2 * GiB;
    int rounds = 3;
    std::int64_t rows = 86'400'000;
    std::string only, folder;
    bool keep = false;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--limit" && i + 1 < argc) {
            limit = std::strtoull(argv[++i], nullptr, 10);
            const char last = argv[i][std::strlen(argv[i]) - 1];
            if (last == 'G' || last == 'g') limit *= GiB;
            if (last == 'M' || last == 'm') limit <<= 20;
        } else if (argument == "--rounds" && i + 1 < argc) {
            rounds = std::max(1, std::atoi(argv[++i]));
        } else if (argument == "--rows" && i + 1 < argc) {
            rows = std::max<std::int64_t>(1, std::atoll(argv[++i]));
        } else if (argument == "--only" && i + 1 < argc) {
            only = argv[++i];
        } else if (argument == "--keep") {
            keep = true;
        } else if (argument[0] != '-' && folder.empty()) {
            folder = argument;
        } else {
            std::fprintf(stderr,
                         "usage: bench_stream [--limit SIZE] [--rounds N] [--rows N] [--only limit|day|writers] [--keep] "
                         "[FOLDER]\n");
            return 2;
        }
    }
    if (limit < (std::uint64_t{256} << 20)) fail("--limit must be at least 256M");
    const bool temporary = folder.empty();
    if (temporary) {
        std::string pattern = (std::filesystem::temp_directory_path() / "bench-stream-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) fail("cannot make a temporary folder");
        folder = pattern;
        if (!keep) leftovers.push_back(folder);
    }
    std::printf("recread and the streamed writer run on the %s a call may use here\n", threadsText(readerThreads()).c_str());
    if (only.empty() || only == "limit") limitPart(folder, limit, rounds);
    if (only.empty() || only == "day") dayPart(folder, rows, keep);
    if (only.empty() || only == "writers") writersPart(folder, rounds);
    if (temporary && !keep) std::filesystem::remove_all(folder);
    return 0;
}
