// recread info: a recording's summary and a table per channel, as text or JSON.
#include <cinttypes>
#include <cstdio>

#include "binary_console_lines.h"
#include "checked_output.h"
#include "commands.h"
#include "console_route.h"
#include "json_text.h"
#include "recording_handles.h"
#include "tools/terminal_text.h"

namespace {

double channelRate(std::int32_t baseRate, const recread_channel_info& channel) {
    return static_cast<double>(baseRate) / channel.scan_divider;
}

double channelDuration(std::int32_t baseRate, const recread_channel_info& channel) {
    return static_cast<double>(channel.samples) * channel.scan_divider / baseRate;
}

int failWith(const std::string& failure) {
    flushStandardOutput();
    std::fprintf(stderr, "recread: %s\n", forTerminal(failure).c_str());
    return 1;
}

int binaryInfo(const InfoOptions& options) {
    BinaryRecording recording(options.input);
    if (!recording.ok()) return failWith(recording.failure());
    // What getFileInfo prints for the same recording.
    routeConsole(options.quiet);
    showReaderLines(sizeLines(recording.channels()));
    const recread_binary_info& info = recording.info();
    const std::vector<recread_channel_info>& channels = recording.channels();
    const double baseRate = info.base_rate, channelCount = info.channels, rows = static_cast<double>(info.rows);
    if (options.json) {
        outf("{\"file\": %s, \"kind\": \"binary\", \"library_version\": %s, \"file_bytes\": %" PRId64
             ", \"base_rate_hz\": %s, \"channel_count\": %s, \"rows\": %s, \"duration_s\": %s, \"channels\": [",
             jsonString(options.input).c_str(), jsonString(recread_version()).c_str(), info.file_size, jsonNumber(baseRate).c_str(),
             jsonNumber(channelCount).c_str(), jsonNumber(rows).c_str(), jsonNumber(rows / baseRate).c_str());
        for (std::size_t i = 0; i < channels.size(); ++i) {
            const recread_channel_info& c = channels[i];
            outf("%s\n  {\"index\": %zu, \"width_bytes\": %d, \"scan_divider\": %d, \"rate_hz\": %s, \"samples\": %" PRId64
                 ", \"declared_samples\": %" PRId64 ", \"truncated\": %s, \"duration_s\": %s, \"data_offset\": %" PRIu32
                 ", \"data_position\": %" PRId64 ", \"data_length\": %" PRIu32 "}",
                 i == 0 ? "" : ",", i + 1, c.width, c.scan_divider, jsonNumber(channelRate(info.base_rate, c)).c_str(),
                 c.samples, c.declared_samples, c.samples < c.declared_samples ? "true" : "false",
                 jsonNumber(channelDuration(info.base_rate, c)).c_str(), c.data_offset, c.data_position, c.data_length);
        }
        outf("%s]}\n", channels.empty() ? "" : "\n");
    } else {
        outf("base rate: %.17g Hz\nchannels: %.17g\nrows: %.17g\n", baseRate, channelCount, rows);
        if (!channels.empty()) {
            outf("\n%7s %6s %8s %12s %10s %10s %12s %12s\n", "channel", "width", "divider", "rate Hz", "samples", "declared",
                 "duration s", "data offset");
        }
        for (std::size_t i = 0; i < channels.size(); ++i) {
            const recread_channel_info& c = channels[i];
            std::string declared = c.samples < c.declared_samples ? std::to_string(c.declared_samples) : "";
            outf("%7zu %6d %8d %12.6g %10" PRId64 " %10s %12.6g %12" PRIu32 "\n", i + 1, c.width, c.scan_divider,
                 channelRate(info.base_rate, c), c.samples, declared.c_str(), channelDuration(info.base_rate, c),
                 c.data_offset);
        }
    }
    flushStandardOutput();
    return 0;
}

int textInfo(const InfoOptions& options) {
    TextRecording recording(options.input);
    if (!recording.ok()) return failWith(recording.failure());
    const recread_text_info& header = recording.info();
    const std::string dataPath = recording.dataPath();
    // The channel names are those of the data file's lines; a data file that
    // cannot be read is reported after what the header tells.
    const int scanned = recording.scan();
    std::vector<recread_text_line> lines = scanned == RECREAD_OK ? recording.lines() : std::vector<recread_text_line>{};
    double duration = static_cast<double>(header.data_points) * header.sampling_interval / 1e6;
    if (options.json) {
        outf("{\"file\": %s, \"kind\": \"text\", \"library_version\": %s, \"data_file\": %s, \"channel_count\": %d, "
             "\"data_points\": %d, \"sampling_interval_us\": %d, \"duration_s\": %s, \"channels\": [",
             jsonString(options.input).c_str(), jsonString(recread_version()).c_str(), jsonString(dataPath).c_str(), header.channels, header.data_points,
             header.sampling_interval, jsonNumber(duration).c_str());
        bool first = true;
        for (const recread_text_line& line : lines) {
            if (line.name == nullptr) continue;
            outf("%s\n  {\"line\": %" PRId64 ", \"name\": %s}", first ? "" : ",", line.number,
                 jsonString(std::string(line.name, line.name_length)).c_str());
            first = false;
        }
        outf("%s]}\n", first ? "" : "\n");
    } else {
        outf("data file: %s\nchannels: %d\ndata points: %d\nsampling interval: %d us\nduration: %.6g s\n",
             forTerminal(pathText(dataPath)).c_str(), header.channels, header.data_points, header.sampling_interval, duration);
        if (!lines.empty()) outf("\n%7s %6s  %s\n", "channel", "line", "name");
        int index = 0;
        for (const recread_text_line& line : lines) {
            if (line.name != nullptr) {
                outf("%7d %6" PRId64 "  %s\n", ++index, line.number,
                     forTerminal(std::string_view(line.name, line.name_length)).c_str());
            }
        }
    }
    flushStandardOutput();
    return scanned == RECREAD_OK ? 0 : failWith(recording.failure());
}

}  // namespace

int runInfo(const InfoOptions& options) {
    return recread_identify(options.input.c_str()) == RECREAD_KIND_TEXT_HEADER ? textInfo(options) : binaryInfo(options);
}
