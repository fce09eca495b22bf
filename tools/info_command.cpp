// recread info: a recording's summary and a table per channel, as text or JSON.
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "checked_output.h"
#include "commands.h"
#include "json_text.h"
#include "reader_calls.h"
#include "recording_inspection.h"
#include "terminal_text.h"

namespace {

// A channel is sampled once every scanDivider base ticks: base rate 1000 with divider 4 gives 250
// Hz. The cast keeps the fraction, so divider 3 gives 333.33 and not 333.
double channelRate(std::int32_t baseRate, const ChannelDescriptor& channel) {
    return static_cast<double>(baseRate) / channel.scanDivider;
}

// The sample count over channelRate, in seconds: 500 samples at divider 4 and base rate 1000 last
// 2 s. Casting first makes the product a double, so a long recording can't overflow an integer.
double channelDuration(std::int32_t baseRate, const ChannelDescriptor& channel) {
    return static_cast<double>(channel.sampleCount) * channel.scanDivider / baseRate;
}

// Draws on two sources: the reader's summary matrix gives the totals, describeBinary gives the
// per-channel table. Both must succeed before anything is printed, so a failure leaves no
// half-written JSON on standard output.
int binaryInfo(const InfoOptions& options) {
    routeConsole(options.quiet);
    const Readers& r = readers();
    CallResult summary = callReader([&] { return r.getFileInfo(options.input.c_str()); });
    if (summary.failed) {
        reportReaderFailure(summary.message, options.input, false);
        return 1;
    }
    // No failure was reported, yet there is no matrix: the reader has no message to pass on here,
    // so binaryOpenFailure supplies the text.
    if (summary.matrix == nullptr) {
        std::fprintf(stderr, "recread: %s\n", binaryOpenFailure(options.input).c_str());
        return 1;
    }
    const double* values = mxGetPr(summary.matrix);
    // Copied out before mxDestroyArray, because values points into the matrix and dangles after
    // it.
    double baseRate = values[0], channelCount = values[1], rows = values[2];
    mxDestroyArray(summary.matrix);
    BinaryDescription description = describeBinary(options.input);
    if (!description.error.empty()) {
        reportReaderFailure(description.error, options.input, false);
        return 1;
    }
    // A reference into description, which therefore has to stay alive until the last row is
    // printed.
    const RecordingLayout& layout = description.layout;
    if (options.json) {
        outf("{\"file\": %s, \"kind\": \"binary\", \"file_bytes\": %" PRId64 ", \"base_rate_hz\": %s, \"channel_count\": %s, "
             "\"rows\": %s, \"duration_s\": %s, \"channels\": [",
             jsonString(options.input).c_str(), description.fileSize, jsonNumber(baseRate).c_str(),
             jsonNumber(channelCount).c_str(), jsonNumber(rows).c_str(), jsonNumber(rows / baseRate).c_str());
        for (int i = 0; i < layout.channelCount; ++i) {
            const ChannelDescriptor& c = layout.channels[i];
            // The comma goes before each object except the first, so the array never ends in one.
            // Indexes are printed from 1.
            outf("%s\n  {\"index\": %d, \"width_bytes\": %d, \"scan_divider\": %d, \"rate_hz\": %s, \"samples\": %" PRId64
                 ", \"declared_samples\": %" PRId64 ", \"truncated\": %s, \"duration_s\": %s, \"data_offset\": %" PRIu32
                 ", \"data_position\": %" PRId64 ", \"data_length\": %" PRIu32 "}",
                 i == 0 ? "" : ",", i + 1, c.sampleWidth, c.scanDivider, jsonNumber(channelRate(layout.baseRate, c)).c_str(),
                 c.sampleCount, c.declaredSamples, c.sampleCount < c.declaredSamples ? "true" : "false",
                 jsonNumber(channelDuration(layout.baseRate, c)).c_str(), c.dataOffset, c.dataPosition, c.dataLength);
        }
        outf("%s]}\n", layout.channelCount > 0 ? "\n" : "");
    } else {
        outf("base rate: %.17g Hz\nchannels: %.17g\nrows: %.17g\n", baseRate, channelCount, rows);
        if (layout.channelCount > 0) {
            outf("\n%7s %6s %8s %12s %10s %10s %12s %12s\n", "channel", "width", "divider", "rate Hz", "samples", "declared",
                 "duration s", "data offset");
        }
        for (int i = 0; i < layout.channelCount; ++i) {
            const ChannelDescriptor& c = layout.channels[i];
            // Filled in only for a channel that holds fewer samples than it declares: 900 of 1000
            // shows 1000, while a complete channel leaves the column blank.
            std::string declared = c.sampleCount < c.declaredSamples ? std::to_string(c.declaredSamples) : "";
            outf("%7d %6d %8d %12.6g %10" PRId64 " %10s %12.6g %12" PRIu32 "\n", i + 1, c.sampleWidth, c.scanDivider,
                 channelRate(layout.baseRate, c), c.sampleCount, declared.c_str(), channelDuration(layout.baseRate, c),
                 c.dataOffset);
        }
    }
    flushStandardOutput();
    return 0;
}

// The header names the data file, so it is read first and its failure ends the command. An
// unreadable data file is different: the header's facts are still printed, with no further check,
// and the error and exit status 1 follow at the end.
int textInfo(const InfoOptions& options) {
    TextDescription header = describeTextHeader(options.input);
    if (!header.error.empty()) {
        reportReaderFailure(header.error, options.input, true);
        return 1;
    }
    DataScan scan = scanDataFile(header.dataPath, true, 0);
    // The interval is in microseconds: 20000 points at 50 us make 1 s. The cast keeps the product
    // out of integer arithmetic.
    double duration = static_cast<double>(header.dataPoints) * header.samplingInterval / 1e6;
    if (options.json) {
        outf("{\"file\": %s, \"kind\": \"text\", \"data_file\": %s, \"channel_count\": %d, \"data_points\": %d, "
             "\"sampling_interval_us\": %d, \"duration_s\": %s, \"channels\": [",
             jsonString(options.input).c_str(), jsonString(header.dataPath).c_str(), header.channelCount,
             header.dataPoints, header.samplingInterval, jsonNumber(duration).c_str());
        // A flag and not the loop position, since unnamed lines are skipped and the first object
        // may come from a later line. It also tells afterwards whether the array stayed empty.
        bool first = true;
        for (const DataLine& line : scan.lines) {
            if (!line.named) continue;
            outf("%s\n  {\"line\": %" PRId64 ", \"name\": %s}", first ? "" : ",", line.number, jsonString(line.name).c_str());
            first = false;
        }
        outf("%s]}\n", first ? "" : "\n");
    } else {
        outf("data file: %s\nchannels: %d\ndata points: %d\nsampling interval: %d us\nduration: %.6g s\n",
             forTerminal(header.dataPath).c_str(), header.channelCount, header.dataPoints, header.samplingInterval,
             duration);
        if (!scan.lines.empty()) outf("\n%7s %6s  %s\n", "channel", "line", "name");
        int index = 0;
        for (const DataLine& line : scan.lines) {
            if (line.named) outf("%7d %6" PRId64 "  %s\n", ++index, line.number, forTerminal(line.name).c_str());
        }
    }
    // Flushed before the error below goes to stderr, so that the summary comes out ahead of it.
    flushStandardOutput();
    if (!scan.readable) {
        std::fprintf(stderr, "recread: cannot open %s: %s\n", forTerminal(header.dataPath).c_str(), std::strerror(scan.error));
        return 1;
    }
    return 0;
}

}  // namespace

int runInfo(const InfoOptions& options) {
    return looksLikeTextHeader(options.input) ? textInfo(options) : binaryInfo(options);
}
