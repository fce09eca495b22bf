// Cost of rerunning recread convert over a study whose recordings are all
// converted already: every recording is skipped after one look at its
// files and its output, so the time grows with the number of recordings and
// not with its square. Prints the first run, the rerun over all recordings
// and over a tenth of them, and their ratio (about 10 when linear).
//
// usage: bench_convert_rerun [RECORDINGS [FOLDER]]   (default: 10000, a temporary folder under /tmp)
// A fifth of the recordings are text recordings (a header and its data file).
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "cold_runs.h"
#include "runtime/machine_resources.h"
#include "samples/sample_recording.h"
#include "samples/sample_text_recording.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string work;

[[noreturn]] void fail(const std::string& why) {
    std::fflush(stdout);
    std::fprintf(stderr, "bench_convert_rerun: %s\n", why.c_str());
    std::error_code ignored;
    if (!work.empty()) fs::remove_all(work, ignored);
    std::exit(1);
}

std::string binFolder() {
    char self[4096];
    ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) fail("cannot find its own folder");
    self[length] = '\0';
    return fs::path(self).parent_path().string();
}

// A folder of count recordings: copies of one binary recording and of one text recording.
void writeStudy(const std::string& folder, int count) {
    fs::create_directories(folder);
    if (!writeSampleRecording(folder + "/r0.bin", 2, 50, 75, 1)) fail("cannot write " + folder + "/r0.bin");
    if (!writeSampleTextRecording(folder + "/t0.hdr", 2, 20, 2000, 2)) fail("cannot write " + folder + "/t0.hdr");
    std::error_code error;
    for (int i = 2; i < count; ++i) {
        if (i % 5 != 0) {
            fs::copy_file(folder + "/r0.bin", folder + "/r" + std::to_string(i) + ".bin", error);
        } else {
            fs::copy_file(folder + "/t0.dat", folder + "/t" + std::to_string(i) + ".dat", error);
            std::FILE* header = std::fopen((folder + "/t" + std::to_string(i) + ".hdr").c_str(), "w");
            if (header == nullptr) fail("cannot write a header in " + folder);
            std::fprintf(header, "DataFile=t%d.dat\nNumberOfChannels=2\nDataPoints=20\nSamplingInterval=2000\n", i);
            if (std::fclose(header) != 0) fail("cannot write a header in " + folder);
        }
        if (error) fail("cannot copy a recording in " + folder + ": " + error.message());
    }
}

// Seconds of one recread convert run, which must end with status 0 and a
// summary of count recordings of which skipped were skipped.
double convert(const std::string& in, const std::string& out, int count, int skipped) {
    const std::string command = "'" + binFolder() + "/recread' convert '" + in + "' -o '" + out + "' -q";
    auto start = Clock::now();
    std::FILE* run = popen(command.c_str(), "r");
    if (run == nullptr) fail("cannot run recread");
    std::string output;
    char block[4096];
    for (std::size_t got; (got = std::fread(block, 1, sizeof block, run)) > 0;) output.append(block, got);
    int status = pclose(run);
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (status != 0) fail("recread convert failed (status " + std::to_string(status) + "): " + output);
    const std::string expected = "skipped " + std::to_string(skipped) + ", failed 0 of " + std::to_string(count) + " recordings";
    if (output.find(expected) == std::string::npos) fail("unexpected summary: " + output);
    return seconds;
}

}  // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::atoi(argv[1]) : 10000;
    if (count < 10) fail("RECORDINGS must be at least 10");
    std::string base = argc > 2 ? argv[2] : (fs::temp_directory_path() / "bench-convert-XXXXXX").string();
    if (argc <= 2 && mkdtemp(base.data()) == nullptr) fail("cannot create a temporary folder");
    work = base + "/work";
    const std::string all = work + "/all", tenth = work + "/tenth";
    writeStudy(all, count);
    writeStudy(tenth, count / 10);

    double first = convert(all, work + "/all-mat", count, 0);
    convert(tenth, work + "/tenth-mat", count / 10, 0);
    double rerun = convert(all, work + "/all-mat", count, count);
    double rerunTenth = convert(tenth, work + "/tenth-mat", count / 10, count / 10);
    // recread convert runs as many recordings at once as the cores it may use
    // (each worker process then a share of them); a rerun that skips every
    // recording starts no worker: its checks run in recread's own process.
    const unsigned cores = usableCores();
    std::printf("recread convert over %d small recordings (a fifth of them text recordings), on %u core%s\n", count,
                cores, cores == 1 ? "" : "s");
    std::printf("  first run, converting all:          %8.3f s  (up to %u worker processes at once)\n", first,
                std::min<unsigned>(cores, static_cast<unsigned>(count)));
    std::printf("  rerun, all up to date:              %8.3f s  (%.0f us per recording; no workers, 1 process)\n", rerun,
                rerun / count * 1e6);
    std::printf("  rerun over %5d of them:            %8.3f s  (%.0f us per recording; no workers, 1 process)\n",
                count / 10, rerunTenth, rerunTenth / (count / 10) * 1e6);
    std::printf("  ratio of the reruns (10x the files): %.3f / %.3f s = %.1f  (10 when linear, 100 when quadratic)\n",
                rerun, rerunTenth, rerunTenth > 0 ? rerun / rerunTenth : 0.0);
    std::error_code ignored;
    fs::remove_all(work, ignored);
    if (argc <= 2) fs::remove(base, ignored);
    return 0;
}
