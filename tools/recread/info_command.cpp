// recread info: a recording's summary and a table per channel, as text or JSON.
#include <nlohmann/json.hpp>

#include <cinttypes>
#include <cmath>
#include <cstdio>

#include "binary_console_lines.h"
#include "checked_output.h"
#include "commands.h"
#include "console_route.h"
#include "recording_handles.h"
#include "tools/terminal_text.h"

namespace {

// The division is done in double: a base rate of 25000 with divider 3 gives 8333.33 Hz, not 8333.
double channelRate(std::int32_t baseRate, const recread_channel_info& channel) {
    return static_cast<double>(baseRate) / channel.scan_divider;
}

// A channel holds one sample per scan_divider ticks of the base rate: 50000 samples with divider 4
// at 100000 Hz last 2 s. Converting samples first keeps the product out of integer arithmetic,
// where it could overflow.
double channelDuration(std::int32_t baseRate, const recread_channel_info& channel) {
    return static_cast<double>(channel.samples) * channel.scan_divider / baseRate;
}

// The keys in the order written.
using Json = nlohmann::ordered_json;

// A double as JSON: a whole number as an integer ("25600", not "25600.0"),
// others shortest-exact; JSON has no infinities or NaN, they become null.
Json jsonNumber(double value) {
    // Tested first, since converting an infinity or NaN to an integer below would be undefined.
    if (!std::isfinite(value)) return nullptr;
    // The limit is 2^53: below it every whole double is an exact integer and fits std::int64_t.
    // 25600.0 becomes 25600, while 0.5 and larger values stay doubles.
    if (std::trunc(value) == value && std::fabs(value) < 9007199254740992.0) return static_cast<std::int64_t>(value);
    return value;
}

// The document on one line. Its strings are UTF-8 already (asUtf8: other
// bytes read as code page 1252).
void printJson(const Json& document) {
    // An indent of -1 keeps the document on one line. The replace handler puts U+FFFD in place of
    // invalid UTF-8, where the default would throw.
    outf("%s\n", document.dump(-1, ' ', false, Json::error_handler_t::replace).c_str());
}

// Standard output is flushed first, so that what was already printed comes before the error when
// both go to the same place; textInfo relies on this after its summary.
int failWith(const std::string& failure) {
    flushStandardOutput();
    std::fprintf(stderr, "recread: %s\n", forTerminal(failure).c_str());
    return 1;
}

// A recording that fails to open ends here with status 1, before anything is printed. Otherwise
// the reader's lines come first, then the JSON document or the table, both computed from the same
// info and channels.
int binaryInfo(const InfoOptions& options) {
    BinaryRecording recording(options.input);
    if (!recording.ok()) return failWith(recording.failure());
    // What getFileInfo prints for the same recording.
    routeConsole(options.quiet);
    // Follows routeConsole, so that the choice made from quiet is already in force for these
    // lines.
    showReaderLines(sizeLines(recording.channels()));
    const recread_binary_info& info = recording.info();
    const std::vector<recread_channel_info>& channels = recording.channels();
    // Held as doubles for %.17g, which shows whole numbers without a decimal point; for JSON,
    // jsonNumber turns them back into integers.
    const double baseRate = info.base_rate, channelCount = info.channels, rows = static_cast<double>(info.rows);
    if (options.json) {
        Json channelList = Json::array();
        for (std::size_t i = 0; i < channels.size(); ++i) {
            const recread_channel_info& c = channels[i];
            // Channels count from 1 in the JSON as in the table, while the vector counts from 0.
            channelList.push_back({{"index", i + 1},
                                   {"width_bytes", c.width},
                                   {"scan_divider", c.scan_divider},
                                   {"rate_hz", jsonNumber(channelRate(info.base_rate, c))},
                                   {"samples", c.samples},
                                   {"declared_samples", c.declared_samples},
                                   {"truncated", c.samples < c.declared_samples},
                                   {"duration_s", jsonNumber(channelDuration(info.base_rate, c))},
                                   {"data_offset", c.data_offset},
                                   {"data_position", c.data_position},
                                   {"data_length", c.data_length}});
        }
        // A base rate of 0 would make duration_s infinite or NaN, which jsonNumber writes as null,
        // so the document stays valid JSON.
        printJson({{"file", asUtf8(options.input)},
                   {"kind", "binary"},
                   {"library_version", asUtf8(recread_version())},
                   {"file_bytes", info.file_size},
                   {"base_rate_hz", jsonNumber(baseRate)},
                   {"channel_count", jsonNumber(channelCount)},
                   {"rows", jsonNumber(rows)},
                   {"duration_s", jsonNumber(rows / baseRate)},
                   {"channels", std::move(channelList)}});
    } else {
        outf("base rate: %.17g Hz\nchannels: %.17g\nrows: %.17g\n", baseRate, channelCount, rows);
        if (!channels.empty()) {
            outf("\n%7s %6s %8s %12s %10s %10s %12s %12s\n", "channel", "width", "divider", "rate Hz", "samples", "declared",
                 "duration s", "data offset");
        }
        for (std::size_t i = 0; i < channels.size(); ++i) {
            const recread_channel_info& c = channels[i];
            // The declared count appears only for a truncated channel: 900 samples of 1000
            // declared show 1000, a complete channel leaves the column blank.
            std::string declared = c.samples < c.declared_samples ? std::to_string(c.declared_samples) : "";
            outf("%7zu %6d %8d %12.6g %10" PRId64 " %10s %12.6g %12" PRIu32 "\n", i + 1, c.width, c.scan_divider,
                 channelRate(info.base_rate, c), c.samples, declared.c_str(), channelDuration(info.base_rate, c),
                 c.data_offset);
        }
    }
    flushStandardOutput();
    return 0;
}

// Works from two sources: the header gives the counts and the duration, the scan of the data file
// gives the names. A failed header ends the command at once, a failed scan only after the summary
// has been printed.
int textInfo(const InfoOptions& options) {
    TextRecording recording(options.input);
    if (!recording.ok()) return failWith(recording.failure());
    const recread_text_info& header = recording.info();
    const std::string dataPath = recording.dataPath();
    // The channel names are those of the data file's lines; a data file that
    // cannot be read is reported after what the header tells.
    const int scanned = recording.scan();
    // After a failed scan the list is empty, so the JSON has an empty channels array beside the
    // header's channel_count.
    std::vector<recread_text_line> lines = scanned == RECREAD_OK ? recording.lines() : std::vector<recread_text_line>{};
    // The sampling interval is in microseconds: 30000 points at 2000 us make 60 s. The cast comes
    // first because the product of the two integers could overflow.
    double duration = static_cast<double>(header.data_points) * header.sampling_interval / 1e6;
    if (options.json) {
        Json channelList = Json::array();
        for (const recread_text_line& line : lines) {
            // A line without a name is left out. The name is taken by its length, so a NUL inside
            // it does not cut it short.
            if (line.name == nullptr) continue;
            channelList.push_back({{"line", line.number}, {"name", asUtf8(std::string(line.name, line.name_length))}});
        }
        printJson({{"file", asUtf8(options.input)},
                   {"kind", "text"},
                   {"library_version", asUtf8(recread_version())},
                   {"data_file", asUtf8(dataPath)},
                   {"channel_count", header.channels},
                   {"data_points", header.data_points},
                   {"sampling_interval_us", header.sampling_interval},
                   {"duration_s", jsonNumber(duration)},
                   {"channels", std::move(channelList)}});
    } else {
        outf("data file: %s\nchannels: %d\ndata points: %d\nsampling interval: %d us\nduration: %.6g s\n",
             forTerminal(pathText(dataPath)).c_str(), header.channels, header.data_points, header.sampling_interval, duration);
        if (!lines.empty()) outf("\n%7s %6s  %s\n", "channel", "line", "name");
        int index = 0;
        for (const recread_text_line& line : lines) {
            if (line.name != nullptr) {
                outf("%7d %6" PRId64 "  %s\n", ++index, line.number,
                     forTerminal(nameText(std::string_view(line.name, line.name_length), shownNameCharacters)).c_str());
            }
        }
    }
    flushStandardOutput();
    // The scan's failure decides the exit status even though the header's part was printed, so a
    // caller reading the JSON has to check the status as well.
    return scanned == RECREAD_OK ? 0 : failWith(recording.failure());
}

}  // namespace

int runInfo(const InfoOptions& options) {
    // Whatever is not identified as a text header goes to binaryInfo, so a missing or unknown file
    // is reported through BinaryRecording's failure.
    return recread_identify(options.input.c_str()) == RECREAD_KIND_TEXT_HEADER ? textInfo(options) : binaryInfo(options);
}
