// The export of a recording of about 200 MB (32 channels, mixed sample
// widths and scan dividers, as bench_binrec's) to EDF+ and BDF+, beside a
// plain MAT-file save of the same recording, all in one run:
//  - cold: `recread read REC -o OUT --format edf --quantize`, `--format bdf`
//    and `-o OUT.mat` each in a fresh process after idle, in turn, best of
//    the rounds (the recording's pages may be in the page cache, as for a
//    user who has just looked at it);
//  - warm, in this process, best of the rounds after one untimed run: the
//    exchange writer (tools/exchange) against the core's full read into a
//    host matrix and the stand-in's matPutVariable.
// Each line prints both sides, with the files' sizes and the rates in MB
// of recording per second. A run that fails ends the benchmark with a
// message and exit status 1.
//
// usage: bench_exchange [--idle SECONDS] [--rounds N] [RECORDING]
//          (the recording is written there unless it exists; default: a temporary file)
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "cold_runs.h"
#include <recread.h>
#include "samples/sample_recording.h"
#include "standalone/standalone_host.h"
#include "tools/exchange/exchange_export.h"

namespace {

constexpr int channelCount = 32;
constexpr std::int64_t baseRows = 4'480'000;  // about 200 MB with the generator's channel mix

double megabytes(const std::string& path) {
    return static_cast<double>(std::filesystem::file_size(path)) / 1e6;
}

// The plain save: the core's full read into a host matrix, saved as "data".
void saveMatrix(const std::string& input, const std::string& output) {
    recread_binary* handle = nullptr;
    if (recread_binary_open(input.c_str(), &handle) != RECREAD_OK) benchmarkFails("cannot open " + input);
    recread_binary_info info{};
    recread_binary_info_get(handle, &info);
    bool saved = false;
    auto body = [&] {
        mxArray* matrix = mxCreateDoubleMatrix(static_cast<HostSize>(info.rows), static_cast<HostSize>(info.channels + 1), 0);
        if (matrix == nullptr) return;
        std::int64_t rows = 0;
        if (recread_binary_read(handle, 0, info.rows, nullptr, 0, mxGetPr(matrix), static_cast<std::size_t>(info.rows),
                                RECREAD_TIME_RECORDING, &rows) == RECREAD_OK) {
            MATFile* file = matOpen(output.c_str(), "w");
            saved = file != nullptr && matPutVariable(file, "data", matrix) == 0;
            saved = file != nullptr && matClose(file) == 0 && saved;
        }
        mxDestroyArray(matrix);
    };
    const standalone::CallOutcome outcome = standalone::invoke(body);
    recread_binary_close(handle);
    if (outcome.failed || !saved) benchmarkFails("the MAT-file save of " + input + " failed");
}

void exportTo(const std::string& input, const std::string& output, const std::string& format) {
    ExportOptions options;
    options.format = format;
    options.quantize = format == "edf";
    const ExportOutcome outcome = exportRecording(input, false, output, options);
    if (!outcome.ok) benchmarkFails("the " + format + " export failed: " + outcome.failure);
}

void printPair(const char* what, const char* format, double seconds, double matSeconds, double recordingMB) {
    std::printf("  %-5s %s %7.3f s (%6.0f MB/s)   plain MAT-file save %7.3f s (%6.0f MB/s)   ratio %.2f\n", format,
                what, seconds, recordingMB / seconds, matSeconds, recordingMB / matSeconds, seconds / matSeconds);
}

}  // namespace

int main(int argc, char** argv) {
    if (int status = freshRunModeMain(argc, argv); status >= 0) return status;
    standalone::setConsole(std::fopen("/dev/null", "w"));
    RecordingBenchOptions options;
    options.idleSeconds = 5;
    options.rounds = 3;
    if (!parseRecordingBenchOptions(argc, argv, "bench_exchange", options)) return 2;
    const double idleSeconds = options.idleSeconds;
    const int rounds = options.rounds;
    std::string path = options.path;
    std::string pattern = (std::filesystem::temp_directory_path() / "bench-exchange-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) benchmarkFails("cannot make a temporary folder");
    const std::filesystem::path folder = pattern;
    if (path.empty()) path = (folder / "rec.bin").string();
    if (!std::filesystem::exists(path) && !writeSampleRecording(path, channelCount, baseRows, 75, 1))
        benchmarkFails("cannot write the recording " + path);
    const double recordingMB = megabytes(path);
    const std::string recread = executableFolder() + "/recread";
    const std::string edf = (folder / "out.edf").string(), bdf = (folder / "out.bdf").string(),
                      mat = (folder / "out.mat").string();
    std::printf("recording %s: %.1f MB, %d channels, %lld rows\n", path.c_str(), recordingMB, channelCount,
                static_cast<long long>(baseRows));
    // Both sides of each ratio read the recording through the core on a
    // reader call's threads; the MAT-file's writes and their read-back checks
    // run on as many, the EDF+/BDF+ encoding and writes on the calling thread.
    std::printf("threads: the reads on %s (a reader call's here), the MAT-file's writes and checks on as many, the "
                "EDF+/BDF+ encoding and writes on 1\n",
                threadsText(readerThreads()).c_str());

    // Cold: fresh processes after idle, in turn.
    double coldEdf = 1e300, coldBdf = 1e300, coldMat = 1e300;
    for (int round = 0; round < rounds; ++round) {
        idle(idleSeconds);
        coldEdf = std::min(coldEdf, freshSeconds({recread, "read", path, "-o", edf, "--format", "edf", "--quantize"}));
        idle(idleSeconds);
        coldBdf = std::min(coldBdf, freshSeconds({recread, "read", path, "-o", bdf, "--format", "bdf"}));
        idle(idleSeconds);
        coldMat = std::min(coldMat, freshSeconds({recread, "read", path, "-o", mat}));
    }
    std::printf("files: EDF+ %.1f MB, BDF+ %.1f MB, MAT-file %.1f MB (recread read's own: a 7.3 file written in windows)\n",
                megabytes(edf), megabytes(bdf), megabytes(mat));
    std::printf("cold, recread read in a fresh process after %.0f s idle (best of %d):\n", idleSeconds, rounds);
    printPair("cold", "EDF+", coldEdf, coldMat, recordingMB);
    printPair("cold", "BDF+", coldBdf, coldMat, recordingMB);

    // Warm: in this process, after one untimed run of each.
    exportTo(path, edf, "edf");
    exportTo(path, bdf, "bdf");
    saveMatrix(path, mat);
    const double warmEdf = bestOf(rounds, [&] { exportTo(path, edf, "edf"); });
    const double warmBdf = bestOf(rounds, [&] { exportTo(path, bdf, "bdf"); });
    const double warmMat = bestOf(rounds, [&] { saveMatrix(path, mat); });
    std::printf("warm, in this process (best of %d; the MAT-file: the full read into a host matrix, then matPutVariable, %.1f MB):\n",
                rounds, megabytes(mat));
    printPair("warm", "EDF+", warmEdf, warmMat, recordingMB);
    printPair("warm", "BDF+", warmBdf, warmMat, recordingMB);
    std::filesystem::remove_all(folder);
    return 0;
}
