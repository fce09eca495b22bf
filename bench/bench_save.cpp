// Cost of MAT-file saves through the stand-in, which reserves the space,
// checks the finished file and makes it durable (fsync of the file, rename,
// fsync of the folder), on the result of reading the benchmark recording
// (32 channels, 4,480,000 rows: 4,480,000 x 33 doubles, about 1.2 GB). All
// in one run, each round in turn:
//  - the floor: `dd` (8 MiB blocks, conv=fsync) of the uncompressed MAT-file,
//    and this process writing the same bytes with write() then one fsync;
//  - the uncompressed save, and the compressed save (all threads);
//  - the deflate floor: libdeflate level 5 alone on the same bytes in the
//    save's pieces on the same threads (no file), beside the compressed
//    Level 5 save, the compressed 7.3 file streamed window by window
//    (standalone::matOpenStreamed, as `recread read --stream --compress`)
//    and the compressed 7.3 save from memory (the threshold lowered);
// then the compressed save with 1 and 4 threads and at other levels, the
// deflate libraries alone (zlib's pieces with the previous piece as preset
// dictionary, libdeflate's pieces without), both saves as a 7.3 file, and
// matio's compressed save (one core, zlib's default level: what the
// stand-in did before), which also gives the size of zlib's default level
// for this variable.
//
// Run it under `taskset -c 0,1` too for the figures on 2 cores: it uses the
// cores this process may use, and prints the threads of every side.
//
// usage: bench_save [--rounds N] [--no-matio] [FOLDER]
//          (the recording is written there unless it exists; default: a temporary folder)
#include <dlfcn.h>
#include <fcntl.h>
#include <libdeflate.h>
#include <matio.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "binrec/binrec.h"
#include "cold_runs.h"
#include "host_boundary/result_handoff.h"
#include "runtime/thread_count.h"
#include "mat_encoders/level5_writer.h"
#include "standalone/standalone_host.h"
#include "samples/sample_recording.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int channelCount = 32;
constexpr std::int64_t baseRows = 4'480'000;
// The unit of work in compressAlone. A piece is far larger than deflate's 32 KiB window, so each
// piece after the first has a full window of earlier data to use as its dictionary, and its length
// fits zlib's uInt counters.
constexpr std::size_t pieceBytes = std::size_t{4} << 20;

double since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// What a benchmark that fails leaves behind otherwise: its files, then its own folder.
std::vector<std::string> leftovers;

// Flushing stdout first keeps the figures already printed ahead of the message. C's remove()
// deletes files and empty folders alike, so leftovers must list a folder after everything inside
// it. Results of remove() are ignored, because some listed files may not exist yet.
[[noreturn]] void fail(const std::string& why) {
    std::fflush(stdout);
    std::fprintf(stderr, "bench_save: %s\n", why.c_str());
    for (const std::string& path : leftovers) remove(path.c_str());
    std::exit(1);
}

// Decimal megabytes, unlike the MiB used for block and piece sizes: 1,182,720,000 bytes print as
// 1182.7.
double mb(std::uint64_t bytes) { return static_cast<double>(bytes) / 1e6; }

// Gives 0 when stat fails, so a file that cannot be examined shows up as 0.0 MB instead of ending
// the run.
std::uint64_t fileBytes(const std::string& path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0 ? static_cast<std::uint64_t>(status.st_size) : 0;
}

// Writes bytes of data to path with write() in 8 MiB blocks, then fsync. A
// failure ends the benchmark.
void writeSynced(const std::string& path, const unsigned char* data, std::size_t bytes) {
    int descriptor = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (descriptor < 0) fail("cannot create " + path + ": " + std::strerror(errno));
    std::size_t done = 0;
    while (done < bytes) {
        // The cap matches dd's bs=8M, so both floors write in equal steps. For 1,182,720,000 bytes
        // that is 140 full blocks and one of 8,314,880, if no write comes back short.
        std::size_t block = std::min<std::size_t>(bytes - done, std::size_t{8} << 20);
        ssize_t written = write(descriptor, data + done, block);
        // Interrupted before anything was written: done has not moved, so the same block is tried
        // again.
        if (written < 0 && errno == EINTR) continue;
        // A return of 0 counts as a failure too, since retrying it could loop forever. It does not
        // set errno, hence the separate text.
        if (written <= 0) fail("cannot write " + path + ": " + (written < 0 ? std::strerror(errno) : "nothing written"));
        // A short write is normal; the next pass goes on from the bytes actually accepted.
        done += static_cast<std::size_t>(written);
    }
    if (fsync(descriptor) != 0) fail("cannot flush " + path + ": " + std::strerror(errno));
    if (close(descriptor) != 0) fail("cannot close " + path + ": " + std::strerror(errno));
}

// Runs the library's readFile inside standalone::invoke, which hands back a failure as an outcome
// instead of a matrix. The caller owns the result and must release it with mxDestroyArray. The
// library is left loaded for the rest of the process.
mxArray* readRecording(const std::string& path) {
    void* handle = dlopen((executableFolder() + "/libbinrec.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) fail(std::string("cannot load libbinrec.so: ") + dlerror());
    auto* readFile = reinterpret_cast<BinrecReadFile*>(dlsym(handle, "readFile"));
    mxArray* result = nullptr;
    auto body = [&] { result = readFile(path.c_str(), nullptr); };
    standalone::CallOutcome outcome = standalone::invoke(body);
    if (outcome.failed || result == nullptr) fail("cannot read " + path + ": " + outcome.message);
    return result;
}

// One save through the stand-in, in seconds; a failed save ends the
// benchmark. Without the read-back check when asked, to show its cost.
double timedSave(const std::string& target, const mxArray* matrix, bool compressed, bool readBack = true) {
    // Both settings outlive this call, so they are made before the clock starts and put back after
    // it stops. Callers can therefore count on starting from uncompressed saves with the read-back
    // check on.
    standalone::setMatCompression(compressed);
    standalone::setReadBackCheck(readBack);
    // Zeroed so that an empty text after the save means success; the save reports its failure
    // through this object.
    FatalError fatal{};
    auto start = Clock::now();
    saveToMatFile(target.c_str(), matrix, fatal);
    double seconds = since(start);
    standalone::setMatCompression(false);
    standalone::setReadBackCheck(true);
    if (fatal.text[0] != '\0') fail("the save of " + target + " failed: " + fatal.text);
    return seconds;
}

// The thread count travels through the environment because timedSave has no parameter for it. The
// variable must stay set until the save has returned, and is removed so that it does not limit the
// saves that follow.
double timedSaveWithThreads(const std::string& target, const mxArray* matrix, unsigned threads) {
    setenv("RECREAD_THREADS", std::to_string(threads).c_str(), 1);
    double seconds = timedSave(target, matrix, true);
    unsetenv("RECREAD_THREADS");
    return seconds;
}

// The compressed 7.3 file written window by window as `recread read
// --stream --compress` writes it (chunks of at most 131,072 rows of one
// column, windows of whole chunks, here three), in seconds.
double streamedSave(const std::string& target, const mxArray* matrix) {
    const std::uint64_t rows = mxGetM(matrix);
    const std::uint64_t columns = mxGetN(matrix);
    const std::uint64_t chunks = (rows + 131071) / 131072;
    const std::uint64_t chunkRows = (rows + chunks - 1) / chunks;
    const std::uint64_t windowRows = (chunks + 2) / 3 * chunkRows;
    const double* data = mxGetPr(matrix);
    auto start = Clock::now();
    standalone::StreamedMatFile* file = standalone::matOpenStreamed(target.c_str(), "data", rows, columns, chunkRows, true);
    if (file == nullptr) fail("the streamed save of " + target + " could not begin");
    for (std::uint64_t first = 0; first < rows; first += windowRows) {
        if (standalone::matWriteRows(file, first, std::min(windowRows, rows - first), data + first, rows) != 0) {
            standalone::matCloseStreamed(file);
            fail("the streamed save of " + target + " failed");
        }
    }
    if (standalone::matCloseStreamed(file) != 0) fail("the streamed save of " + target + " failed at its end");
    return since(start);
}

// matio's compressed save as the stand-in made it before: one core, zlib's
// default level, then fsync. Seconds; the file is left at target.
double matioSave(const std::string& target, const mxArray* matrix) {
    auto start = Clock::now();
    mat_t* mat = Mat_CreateVer(target.c_str(), nullptr, MAT_FT_MAT5);
    std::size_t dims[2] = {mxGetM(matrix), mxGetN(matrix)};
    // With MAT_F_DONT_COPY_DATA the variable borrows the matrix's own memory: no copy of the data
    // is timed, Mat_VarFree leaves the matrix intact, and the matrix must outlive the variable.
    // The const_cast is needed only because matio takes a non-const pointer.
    matvar_t* variable = mat == nullptr ? nullptr
                                        : Mat_VarCreate("data", MAT_C_DOUBLE, MAT_T_DOUBLE, 2, dims,
                                                        const_cast<double*>(mxGetPr(matrix)), MAT_F_DONT_COPY_DATA);
    bool written = variable != nullptr && Mat_VarWrite(mat, variable, MAT_COMPRESSION_ZLIB) == 0;
    Mat_VarFree(variable);
    // The earlier result stands last in the && chain so that Mat_Close still runs after a failed
    // write. The next check is ordered the same way for fsync and close.
    written = mat != nullptr && Mat_Close(mat) == 0 && written;
    // The file is opened again just to get a descriptor for fsync, after Mat_Close has handed over
    // everything matio still held.
    int descriptor = open(target.c_str(), O_RDONLY | O_CLOEXEC);
    written = descriptor >= 0 && fsync(descriptor) == 0 && close(descriptor) == 0 && written;
    if (!written) fail("matio's save of " + target + " failed");
    return since(start);
}

// The deflate libraries alone on the matrix's bytes, 4 MiB pieces on threads
// threads: seconds and compressed bytes.
struct Compression {
    double seconds;
    std::uint64_t bytes;
};

// Workers draw piece numbers from one atomic counter, so a thread that gets easy pieces simply
// takes more of them. Each has its own compressor and output buffer and writes only the sizes slot
// of the piece it drew, so no lock is needed. The compressed bytes themselves are overwritten by
// the next piece; only their count is kept.
Compression compressAlone(const unsigned char* data, std::size_t size, bool zlib, int level, unsigned threads) {
    // Rounds up to cover a partial last piece: 1,182,720,000 bytes make 282 pieces, the last of
    // 4,120,576 bytes.
    const std::size_t pieces = (size + pieceBytes - 1) / pieceBytes;
    std::vector<std::uint64_t> sizes(pieces);
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    auto start = Clock::now();
    auto work = [&] {
        // Room for data that grows when deflated: 4,194,304 + 524,288 + 4,096 = 4,722,688 bytes.
        std::vector<unsigned char> out(pieceBytes + pieceBytes / 8 + 4096);
        libdeflate_compressor* compressor = zlib ? nullptr : libdeflate_alloc_compressor(level);
        z_stream stream{};
        // Negative window bits ask for raw deflate with a 32 KiB window and no zlib header or
        // checksum, the same kind of output as libdeflate_deflate_compress, so the sizes can be
        // compared.
        if (zlib && deflateInit2(&stream, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) failed = true;
        for (std::size_t i; (i = next++) < pieces;) {
            const std::size_t offset = i * pieceBytes;
            const std::size_t length = std::min(pieceBytes, size - offset);
            if (!zlib) {
                // libdeflate returns 0 when the output does not fit; a compressor that could not
                // be allocated is mapped to 0 as well, so one test covers both.
                sizes[i] = compressor == nullptr ? 0 : libdeflate_deflate_compress(compressor, data + offset, length, out.data(), out.size());
                if (sizes[i] == 0) failed = true;
                continue;
            }
            // Starts a new stream but keeps the allocated state and the level, which saves a
            // deflateInit2 for each piece. It has to come before the dictionary is set, because a
            // reset drops it.
            deflateReset(&stream);
            // The dictionary is the tail of the previous piece's input, not of its output, so no
            // thread waits for another. Piece 1 starts at 4,194,304 and takes its dictionary from
            // 4,161,536 on; piece 0 has nothing before it.
            if (offset > 0) deflateSetDictionary(&stream, data + offset - 32768, 32768);
            stream.next_in = const_cast<unsigned char*>(data + offset);
            stream.avail_in = static_cast<uInt>(length);
            stream.next_out = out.data();
            stream.avail_out = static_cast<uInt>(out.size());
            // A sync flush ends a piece on a byte boundary without marking the stream as finished,
            // so the pieces could be joined into one deflate stream; only the last piece carries
            // the end mark. A flush normally returns Z_OK and a finish Z_STREAM_END.
            int status = deflate(&stream, i + 1 == pieces ? Z_FINISH : Z_SYNC_FLUSH);
            if (status != Z_OK && status != Z_STREAM_END) failed = true;
            sizes[i] = out.size() - stream.avail_out;
        }
        if (compressor != nullptr) libdeflate_free_compressor(compressor);
        if (zlib) deflateEnd(&stream);
    };
    std::vector<std::thread> workers;
    // The calling thread works too, so only threads - 1 are started, and none for 1. The workers
    // refer to this function's locals and must be joined before it returns.
    for (unsigned t = 1; t < threads; ++t) workers.emplace_back(work);
    work();
    for (std::thread& worker : workers) worker.join();
    // The clock is read after the joins but before the sizes are added up; it includes starting
    // the threads and setting up their compressors.
    Compression result{since(start), 0};
    // Workers only raise a flag, and the failure is reported here, once they have all ended,
    // because fail() exits the process.
    if (failed) fail(std::string(zlib ? "zlib" : "libdeflate") + " level " + std::to_string(level) + " failed");
    for (std::uint64_t bytes : sizes) result.bytes += bytes;
    return result;
}

// Sorts its own copy, so the caller's vector keeps the order of the rounds. The vector must not be
// empty. For an even count it takes the upper of the two middle values: the third smallest of
// four.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Only a label for the printed goals; a missed goal does not change the exit status.
const char* verdict(bool met) { return met ? "met" : "MISSED"; }

}  // namespace

int main(int argc, char** argv) {
    if (int status = freshRunModeMain(argc, argv); status >= 0) return status;
    standalone::setConsole(std::fopen("/dev/null", "w"));
    std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each figure as it comes
    int rounds = 3;
    bool withMatio = true;
    std::string folder;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) {
            rounds = std::max(1, std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--no-matio") == 0) {
            withMatio = false;
        } else if (argv[i][0] == '-' || !folder.empty()) {
            std::fprintf(stderr, "usage: bench_save [--rounds N] [--no-matio] [FOLDER]\n");
            return 2;
        } else {
            folder = argv[i];
        }
    }
    bool temporary = folder.empty();
    if (temporary) {
        std::string pattern = (std::filesystem::temp_directory_path() / "bench-save-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) fail("cannot make a temporary folder: " + std::string(std::strerror(errno)));
        folder = pattern;
        leftovers.push_back(folder);
    }
    const std::string recording = folder + "/recording.bin";
    if (!std::filesystem::exists(recording)) {
        std::printf("writing %s ...\n", recording.c_str());
        if (temporary) leftovers.insert(leftovers.begin(), recording);
        if (!writeSampleRecording(recording, channelCount, baseRows, 75, 1)) fail("cannot write " + recording);
    }
    mxArray* matrix = readRecording(recording);
    const auto* data = reinterpret_cast<const unsigned char*>(mxGetPr(matrix));
    const std::size_t bytes = mxGetM(matrix) * mxGetN(matrix) * sizeof(double);
    const unsigned all = callThreadCount();
    const std::string plain = folder + "/plain.mat";
    const std::string compressed = folder + "/compressed.mat";
    const std::string floorFile = folder + "/floor.bin";
    leftovers.insert(leftovers.begin(), {plain, compressed, floorFile, folder + "/matio.mat"});
    std::printf("saves of %zu x %zu doubles (%.1f MB) into %s; all threads = %u\n", mxGetM(matrix), mxGetN(matrix),
                mb(bytes), folder.c_str(), all);

    timedSave(plain, matrix, false);  // the file dd copies, in the page cache as a save leaves it
    std::vector<double> ddSeconds, writeSeconds, plainSeconds, compressedSeconds, uncheckedPlain, uncheckedCompressed,
          floorSeconds, streamedSeconds;
    const std::string streamed = folder + "/streamed.mat";
    const std::string fromMemory73 = folder + "/compressed73.mat";
    leftovers.insert(leftovers.begin(), {streamed, fromMemory73});
    std::vector<double> fromMemory73Seconds;
    std::uint64_t floorBytes = 0;
    for (int round = 1; round <= rounds; ++round) {
        ddSeconds.push_back(freshSeconds({"/bin/dd", "if=" + plain, "of=" + floorFile, "bs=8M", "conv=fsync"}));
        unlink(floorFile.c_str());
        auto start = Clock::now();
        writeSynced(floorFile, data, bytes);
        writeSeconds.push_back(since(start));
        unlink(floorFile.c_str());
        plainSeconds.push_back(timedSave(plain, matrix, false));
        compressedSeconds.push_back(timedSave(compressed, matrix, true));
        uncheckedPlain.push_back(timedSave(plain, matrix, false, false));
        uncheckedCompressed.push_back(timedSave(compressed, matrix, true, false));
        const Compression floor = compressAlone(data, bytes, false, 5, all);
        floorSeconds.push_back(floor.seconds);
        floorBytes = floor.bytes;
        streamedSeconds.push_back(streamedSave(streamed, matrix));
        std::printf("round %d: dd + fsync %.3f s, write + fsync %.3f s, save %.3f s, compressed save (%u threads) %.3f s; "
                    "without the read-back check: save %.3f s, compressed %.3f s; libdeflate level 5 alone (%u threads) "
                    "%.3f s; streamed compressed 7.3 save (%u threads) %.3f s\n",
                    round, ddSeconds.back(), writeSeconds.back(), plainSeconds.back(), all, compressedSeconds.back(),
                    uncheckedPlain.back(), uncheckedCompressed.back(), all, floorSeconds.back(), all,
                    streamedSeconds.back());
        standalone::setMat73Threshold(0);
        fromMemory73Seconds.push_back(timedSave(fromMemory73, matrix, true));
        standalone::setMat73Threshold(std::uint64_t{2} << 30);
        std::printf("round %d: compressed 7.3 save from memory (%u threads) %.3f s\n", round, all,
                    fromMemory73Seconds.back());
    }
    const std::uint64_t plainBytes = fileBytes(plain);
    const std::uint64_t compressedBytes = fileBytes(compressed);
    const std::uint64_t streamedBytes = fileBytes(streamed);
    const std::uint64_t fromMemory73Bytes = fileBytes(fromMemory73);
    unlink(streamed.c_str());
    unlink(fromMemory73.c_str());

    std::printf("\ncompressed save (libdeflate level 5, 4 MiB pieces at most) by threads:\n");
    for (unsigned threads : {1u, 4u, all}) {
        std::printf("  %2u threads: %.3f s\n", threads, timedSaveWithThreads(compressed, matrix, threads));
    }
    std::printf("\ncompressed save (%u threads) by libdeflate level:\n", all);
    for (int level : {1, 4, 5, 6}) {
        standalone::setCompressionLevel(level);
        double seconds = timedSave(compressed, matrix, true);
        std::printf("  level %d: %.3f s, %.1f MB\n", level, seconds, mb(fileBytes(compressed)));
    }
    standalone::setCompressionLevel(0);

    std::printf("\nthe deflate libraries alone, 4 MiB pieces, %u threads (no file):\n", all);
    for (int level : {1, 3, 4, 5, 6}) {
        Compression z = compressAlone(data, bytes, true, level, all);
        Compression d = compressAlone(data, bytes, false, level, all);
        std::printf("  level %d: zlib %.3f s %.1f MB   libdeflate %.3f s %.1f MB\n", level, z.seconds, mb(z.bytes),
                    d.seconds, mb(d.bytes));
    }

    std::printf("\nthe same result as a 7.3 file (the threshold lowered), %u threads:\n", all);
    standalone::setMat73Threshold(0);
    const double plain73 = timedSave(plain, matrix, false);
    const std::uint64_t plain73Bytes = fileBytes(plain);
    const double compressed73 = timedSave(compressed, matrix, true);
    std::printf("  uncompressed %.3f s, %.1f MB; compressed %.3f s, %.1f MB\n", plain73, mb(plain73Bytes), compressed73,
                mb(fileBytes(compressed)));
    standalone::setMat73Threshold(std::uint64_t{2} << 30);
    timedSave(compressed, matrix, true);  // the Level 5 file again, for the sizes below

    const double dd = median(ddSeconds);
    const double save = median(plainSeconds);
    const double mine = median(compressedSeconds);
    std::printf("\nmedians of %d rounds:\n", rounds);
    std::printf("  uncompressed save %.3f s / dd + fsync %.3f s = %.2f   (goal <= 1.2: %s)\n", save, dd, save / dd,
                verdict(save / dd <= 1.2));
    std::printf("  uncompressed save %.3f s / write + fsync %.3f s = %.2f\n", save, median(writeSeconds),
                save / median(writeSeconds));
    const double plainUnchecked = median(uncheckedPlain);
    const double compressedUnchecked = median(uncheckedCompressed);
    std::printf("  uncompressed save %.3f s / the same without the read-back check %.3f s = %.3f (%u threads each)\n",
                save, plainUnchecked, save / plainUnchecked, all);
    std::printf("  compressed save %.3f s / the same without the read-back check %.3f s = %.3f (%u threads each)   "
                "(goal <= 1.10: %s)\n",
                mine, compressedUnchecked, mine / compressedUnchecked, all, verdict(mine / compressedUnchecked <= 1.10));
    std::printf("  compressed save, %u threads, %.3f s / uncompressed save %.3f s = %.2f   (goal <= 1.5: %s)\n", all, mine,
                save, mine / save, verdict(mine / save <= 1.5));
    std::printf("  sizes: uncompressed %.1f MB, compressed %.1f MB\n", mb(plainBytes), mb(compressedBytes));
    // The deflate floor: the same level of the same bytes in the same pieces on the same threads, no file.
    const double floor = median(floorSeconds);
    const double stream = median(streamedSeconds);
    // Each round's own ratios (its save beside its floor), steadier under a varying load than the medians' ratio.
    std::vector<double> level5Ratios, streamedRatios, fromMemory73Ratios;
    for (std::size_t i = 0; i < floorSeconds.size(); ++i) {
        level5Ratios.push_back(compressedSeconds[i] / floorSeconds[i]);
        streamedRatios.push_back(streamedSeconds[i] / floorSeconds[i]);
        fromMemory73Ratios.push_back(fromMemory73Seconds[i] / floorSeconds[i]);
    }
    std::printf("  per round, compressed save / libdeflate level 5 alone (%u threads each):", all);
    for (double ratio : level5Ratios) std::printf(" %.2f", ratio);
    std::printf("; median %.2f\n", median(level5Ratios));
    std::printf("  per round, streamed compressed 7.3 save / libdeflate level 5 alone (%u threads each):", all);
    for (double ratio : streamedRatios) std::printf(" %.2f", ratio);
    std::printf("; median %.2f\n", median(streamedRatios));
    std::printf("  per round, compressed 7.3 save from memory / libdeflate level 5 alone (%u threads each):", all);
    for (double ratio : fromMemory73Ratios) std::printf(" %.2f", ratio);
    std::printf("; median %.2f\n", median(fromMemory73Ratios));
    const Compression zlibDefault = compressAlone(data, bytes, true, Z_DEFAULT_COMPRESSION, all);
    std::printf("  compressed save (%u threads) %.3f s / libdeflate level 5 alone (%u threads) %.3f s = %.2f   "
                "(goal <= 1.25: %s)\n",
                all, mine, all, floor, mine / floor, verdict(mine / floor <= 1.25));
    std::printf("  streamed compressed 7.3 save (%u threads) %.3f s / libdeflate level 5 alone (%u threads) %.3f s = %.2f   "
                "(goal <= 1.25: %s)\n",
                all, stream, all, floor, stream / floor, verdict(stream / floor <= 1.25));
    const double fromMemory73Median = median(fromMemory73Seconds);
    std::printf("  compressed 7.3 save from memory (%u threads) %.3f s / libdeflate level 5 alone (%u threads) %.3f s = "
                "%.2f   (goal <= 1.25: %s)\n",
                all, fromMemory73Median, all, floor, fromMemory73Median / floor, verdict(fromMemory73Median / floor <= 1.25));
    const double zlibBytes = static_cast<double>(zlibDefault.bytes);
    std::printf("  sizes / zlib's default level alone (%.1f MB, 4 MiB pieces each with the one before as dictionary): "
                "libdeflate level 5 alone %.1f MB %.4f, compressed save %.4f, streamed 7.3 save %.1f MB %.4f, 7.3 save "
                "from memory %.1f MB %.4f   (goal <= 1.05: %s)\n",
                mb(zlibDefault.bytes), mb(floorBytes), static_cast<double>(floorBytes) / zlibBytes,
                static_cast<double>(compressedBytes) / zlibBytes, mb(streamedBytes),
                static_cast<double>(streamedBytes) / zlibBytes, mb(fromMemory73Bytes),
                static_cast<double>(fromMemory73Bytes) / zlibBytes,
                verdict(static_cast<double>(std::max({compressedBytes, streamedBytes, fromMemory73Bytes})) <=
                        1.05 * zlibBytes));
    if (withMatio) {
        const std::string matio = folder + "/matio.mat";
        double seconds = matioSave(matio, matrix);
        const std::uint64_t matioBytes = fileBytes(matio);
        std::printf("  matio's compressed save (1 thread, zlib level 6) %.3f s, %.1f MB\n", seconds, mb(matioBytes));
        std::printf("  compressed save, %u threads / matio's, 1 thread: time %.3f, size %.4f   (size goal <= 1.05: %s)\n",
                    all, mine / seconds, static_cast<double>(compressedBytes) / static_cast<double>(matioBytes),
                    verdict(static_cast<double>(compressedBytes) <= 1.05 * static_cast<double>(matioBytes)));
        unlink(matio.c_str());
    }
    unlink(plain.c_str());
    unlink(compressed.c_str());
    mxDestroyArray(matrix);
    if (temporary) {
        unlink(recording.c_str());
        rmdir(folder.c_str());
    }
    return 0;
}
