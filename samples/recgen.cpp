// recgen: writes sample recordings (binary, or text header plus data file)
// with realistic signals, for the demo, trying the tools, and benchmarks.
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "samples/sample_recording.h"
#include "samples/sample_text_recording.h"

namespace {

// Printed to standard output for --help and to standard error after a bad command line. The
// defaults and limits are plain text here, so a changed default in main has to be changed in this
// text too.
const char usage[] =
    "usage:\n"
    "  recgen bin FILE [--channels N] [--rows N] [--divisor D] [--seed S]\n"
    "      Binary recording: N channels (default 8) of mixed sample widths and\n"
    "      scan dividers, N rows at the base rate (default 10240), rate divisor D\n"
    "      (default 75, a base rate of 1024 Hz).\n"
    "  recgen text HEADER [--channels N] [--points N] [--interval US] [--seed S]\n"
    "      Text recording: the header file and its data file beside it (same\n"
    "      name, .dat), N channels (default 8) of N points (default 1000),\n"
    "      sampled every US microseconds (default 2000).\n";

// Ends the process with status 2, while a recording that does not fit or cannot be written makes
// main return 1, so a script can tell the two apart. Since it never returns, the checks in main
// need no else branch.
[[noreturn]] void usageError(const std::string& problem) {
    std::fprintf(stderr, "recgen: %s\n\n%s", problem.c_str(), usage);
    std::exit(2);
}

// Accepts text only if from_chars consumes it to the last character: "10x", "+5", " 5" and an
// empty string are all refused, as is a number too large for 64 bits. Both bounds are inclusive.
// The narrowing casts at the end of main rely on these bounds.
std::int64_t parseNumber(const std::string& option, const char* text, std::int64_t low, std::int64_t high) {
    std::int64_t value = 0;
    const char* end = text + std::strlen(text);
    auto [stop, error] = std::from_chars(text, end, value);
    if (error != std::errc() || stop != end || value < low || value > high) {
        usageError(option + " needs a whole number from " + std::to_string(low) + " to " + std::to_string(high));
    }
    return value;
}

}  // namespace

int main(int argc, char** argv) {
    // Help wherever it is asked for, before anything is written: "recgen bin --help"
    // must not write a recording named "--help".
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(usage, stdout);
            return 0;
        }
    }
    if (argc < 3) usageError("a kind (bin or text) and a file name are needed");
    std::string kind = argv[1];
    std::string path = argv[2];
    // Catches a forgotten file name: "recgen bin --rows 5" would otherwise take "--rows" as the
    // file. A name that does start with a dash can be given as "./-name".
    if (path.empty() || path[0] == '-') usageError("a file name is needed before the options, not '" + path + "'");
    if (kind != "bin" && kind != "text") usageError("unknown kind '" + kind + "'");
    bool binary = kind == "bin";
    std::int64_t channels = 8;
    // At the default divisor's 1024 Hz, 10240 rows last 10 seconds; 1000 points at 2000
    // microseconds last 2 seconds.
    std::int64_t rows = binary ? 10240 : 1000;
    std::int64_t divisor = 75;
    std::int64_t interval = 2000;
    std::int64_t seed = 1;
    for (int i = 3; i < argc; ++i) {
        std::string option = argv[i];
        // Every option takes a value, so this test comes before the name is looked at. The
        // increment below then steps over the value, and an option given twice keeps its last
        // value.
        if (i + 1 >= argc) usageError(option + " needs a value");
        const char* value = argv[++i];
        if (option == "--channels") {
            // 255 is the most the binary header's single count byte can hold. A binary recording
            // may have no channels at all, a text one needs at least one.
            channels = parseNumber(option, value, binary ? 0 : 1, 255);
        } else if (binary && option == "--rows") {
            rows = parseNumber(option, value, 0, INT32_MAX);
        } else if (!binary && option == "--points") {
            rows = parseNumber(option, value, 1, INT32_MAX);
        } else if (binary && option == "--divisor") {
            // The divisor is stored in two bytes, hence 65535 as the upper bound.
            divisor = parseNumber(option, value, 0, 65535);
        } else if (!binary && option == "--interval") {
            interval = parseNumber(option, value, 1, INT32_MAX);
        } else if (option == "--seed") {
            seed = parseNumber(option, value, 0, UINT32_MAX);
        } else {
            usageError("unknown option '" + option + "'");
        }
    }
    // The binary format places each channel's block by a 32-bit offset and
    // length: said before anything is written, with the most that fits.
    if (binary && rows > largestSampleRecordingRows(static_cast<int>(channels))) {
        std::fprintf(stderr,
                     "recgen: %s: %lld channels of %lld rows do not fit the binary format, whose 32-bit block offsets "
                     "and lengths reach 4 GiB; with %lld channels it holds at most %lld rows\n",
                     path.c_str(), static_cast<long long>(channels), static_cast<long long>(rows),
                     static_cast<long long>(channels), static_cast<long long>(largestSampleRecordingRows(static_cast<int>(channels))));
        return 1;
    }
    // Only rows is still 64 bits wide for the binary writer; the other casts lose nothing because
    // parseNumber has limited each value.
    bool written = binary ? writeSampleRecording(path, static_cast<int>(channels), rows, static_cast<std::uint16_t>(divisor),
                                                 static_cast<unsigned>(seed))
                          : writeSampleTextRecording(path, static_cast<int>(channels), static_cast<std::int32_t>(rows),
                                                     static_cast<std::int32_t>(interval), static_cast<unsigned>(seed));
    if (!written) {
        // errno must still be the writer's when this runs, so no other library call belongs
        // between the write and this message.
        std::fprintf(stderr, "recgen: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
        return 1;
    }
    return 0;
}
