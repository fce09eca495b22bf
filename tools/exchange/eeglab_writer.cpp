/*
 * Turns a recording into one MATLAB struct named EEG and saves it through the standalone MAT
 * writer. The data goes from windowed reads into one matrix in memory, which is then listed with
 * the descriptive fields and saved in a single call. Sizes and memory are checked before the first
 * read, and nothing is saved until every window has been read. An empty return means success;
 * otherwise the text is the reason, and fileFailed tells a failed save from an earlier refusal.
 */
#include "eeglab_writer.h"

#include <algorithm>
#include <cstdio>
#include <new>
#include <vector>

#include <recread.h>
#include "standalone/mat_struct.h"
#include "standalone/standalone_host.h"

namespace {

using standalone::MatField;
using standalone::matDoubles;
using standalone::matText;

// A 0 by 0 matrix, MATLAB's []; with no values to hold, the data pointer may be null.
MatField empty(const std::string& name) { return matDoubles(name, 0, 0, nullptr); }

// Each inner vector is the field list of one struct, so one entry gives a single struct and
// several give a struct array.
MatField structs(const std::string& name, std::vector<std::vector<MatField>> elements) {
    MatField field;
    field.name = name;
    field.kind = MatField::structs;
    field.elements = std::move(elements);
    return field;
}

// Only the last extension goes: "/d/a.b.edf" gives "a.b". A name whose only dot comes first, such
// as ".edf", is kept whole rather than becoming empty.
std::string stemOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.find_last_of('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

}  // namespace

std::string writeEeglabDataset(ExchangeRecording& recording, const std::string& output, const EeglabProgress& progress,
                               bool& fileFailed) {
    fileFailed = false;
    const std::size_t channels = recording.channels().size();
    const auto points = static_cast<std::size_t>(recording.rows());
    if (channels == 0) return "the recording has no channels to write";
    if (points == 0) return "the recording has no samples to write";
    std::vector<double> data, times, window;
    // A window holds about 4194304 values whatever the channel count: 64 channels give 65536 rows.
    // The lower bound of 1 keeps the stride from becoming 0 with more channels than that.
    const std::size_t windowRows = std::max<std::size_t>(1, (std::size_t{4} << 20) / channels);
    // The data in memory, and again when the finished file is read back: asked of the memory the
    // process can have first, so that too large a dataset is refused rather than ends the process.
    const double needed = 2.0 * 8.0 * static_cast<double>(channels + 1) * static_cast<double>(points) +
                          8.0 * static_cast<double>(windowRows * channels);
    // The channels + 1 counts the times row as well. For 64 channels and 1000000 points this is
    // 1.04 GB plus 0.03 GB for the window.
    if (needed > static_cast<double>(recread_available_memory())) {
        char text[160];
        std::snprintf(text, sizeof text, "the dataset needs %.1f GB of memory to be written and checked; %.1f GB can be had",
                      needed / 1e9, static_cast<double>(recread_available_memory()) / 1e9);
        return text;
    }
    // The estimate above doesn't reserve anything, so an allocation can still fail here and is
    // reported in the same way.
    try {
        data.resize(channels * points);
        times.resize(points);
        window.resize(std::min(windowRows, points) * channels);
    } catch (const std::bad_alloc&) {
        return "out of memory for the dataset's data";
    }
    // EEG.data holds each time point's channels together: the read's columns, transposed.
    const std::size_t stride = std::min(windowRows, points);
    // The last window may be shorter: 10 points with a stride of 4 are read as 4, 4 and 2. Its
    // columns still start a full stride apart, so the offset below uses stride and not count.
    for (std::size_t first = 0; first < points; first += stride) {
        const std::size_t count = std::min(stride, points - first);
        std::string failure;
        if (!recording.read(static_cast<std::int64_t>(first), static_cast<std::int64_t>(count), window.data(), stride,
                            failure))
            return failure;
        for (std::size_t c = 0; c < channels; ++c) {
            const double* column = window.data() + c * stride;
            // With 3 channels, channel 2 of row 5 lands at 5 * 3 + 2 = 17.
            for (std::size_t r = 0; r < count; ++r) data[(first + r) * channels + c] = column[r];
        }
        if (progress.read) progress.read(first + count, points);
    }
    const double rate = recording.rate();
    // Times are in milliseconds while xmin and xmax are in seconds: at 250 Hz, 1000 points end at
    // 3996 here and at 3.996 in xmax.
    for (std::size_t i = 0; i < points; ++i) times[i] = static_cast<double>(i) * 1000.0 / rate;
    const double numbers[] = {static_cast<double>(channels), 1.0, static_cast<double>(points), rate, 0.0,
                              static_cast<double>(points - 1) / rate};
    // Sized before the loop, so the addresses handed to matDoubles don't move.
    std::vector<double> channelNumbers(channels);
    std::vector<std::vector<MatField>> chanlocs;
    for (std::size_t c = 0; c < channels; ++c) {
        channelNumbers[c] = static_cast<double>(c + 1);
        chanlocs.push_back({matText("labels", recording.label(c)), matText("type", ""), empty("theta"), empty("radius"),
                            empty("X"), empty("Y"), empty("Z"), empty("sph_theta"), empty("sph_phi"),
                            empty("sph_radius"), matDoubles("urchan", 1, 1, &channelNumbers[c]), matText("ref", "")});
    }
    // Where each truncated channel's own samples end, as an event at its first padded sample (1-based).
    std::vector<double> latencies, eventNumbers;
    std::vector<std::size_t> truncated;
    for (std::size_t c = 0; c < channels; ++c) {
        const ExchangeChannel& channel = recording.channels()[c];
        if (!channel.truncated) continue;
        truncated.push_back(c);
        // Samples are counted at the channel's own rate, so the divider converts them to rows: 100
        // samples with a divider of 4 fill rows 1 to 400, and the event stands at 401.
        latencies.push_back(static_cast<double>(channel.samples * channel.scanDivider + 1));
        eventNumbers.push_back(static_cast<double>(latencies.size()));
    }
    static const double zero = 0.0;
    std::vector<std::vector<MatField>> events;
    // A separate loop, because addresses into latencies and eventNumbers hold only once both have
    // stopped growing.
    for (std::size_t e = 0; e < truncated.size(); ++e) {
        events.push_back({matText("type", "channel " + std::to_string(truncated[e] + 1) + " ends"),
                          matDoubles("latency", 1, 1, &latencies[e]), matDoubles("duration", 1, 1, &zero),
                          matDoubles("urevent", 1, 1, &eventNumbers[e])});
    }
    const std::string name = output.substr(output.find_last_of('/') == std::string::npos ? 0 : output.find_last_of('/') + 1);
    const std::string folder = output.find_last_of('/') == std::string::npos ? "" : output.substr(0, output.find_last_of('/'));
    // The entries of numbers are used by position here, so their order must match. The set is
    // named after the source recording, the filename after the output.
    std::vector<MatField> fields = {
          matText("setname", stemOf(recording.path())), matText("filename", name), matText("filepath", folder),
          matText("subject", ""), matText("group", ""), matText("condition", ""), empty("session"),
          matText("comments", "written by recread from " + recording.path()),
          matDoubles("nbchan", 1, 1, &numbers[0]), matDoubles("trials", 1, 1, &numbers[1]),
          matDoubles("pnts", 1, 1, &numbers[2]), matDoubles("srate", 1, 1, &numbers[3]),
          matDoubles("xmin", 1, 1, &numbers[4]), matDoubles("xmax", 1, 1, &numbers[5]),
          matDoubles("times", 1, points, times.data()), matDoubles("data", channels, points, data.data()),
          empty("icaact"), empty("icawinv"), empty("icasphere"), empty("icaweights"), empty("icachansind"),
          structs("chanlocs", chanlocs), empty("urchanlocs"),
          structs("chaninfo", {{empty("plotrad"), empty("shrink"), matText("nosedir", "+X"), empty("nodatchans"),
                                empty("icachansind")}}),
          matText("ref", "common")};
    // Without truncated channels the field is [], not a struct array without elements.
    if (events.empty()) {
        fields.push_back(empty("event"));
    } else {
        fields.push_back(structs("event", events));
    }
    for (const char* field : {"urevent", "eventdescription", "epoch", "epochdescription", "reject", "stats",
                              "specdata", "specicaact"})
        fields.push_back(empty(field));
    fields.push_back(matText("splinefile", ""));
    fields.push_back(matText("icasplinefile", ""));
    fields.push_back(empty("dipfit"));
    fields.push_back(matText("history", ""));
    fields.push_back(matText("saved", "no"));
    fields.push_back(empty("etc"));
    fields.push_back(matText("datfile", ""));
    fields.push_back(empty("run"));
    fields.push_back(empty("roi"));
    // The writer's console line stays off the console: its failure comes as data.
    std::string console;
    // The capture writes into a local string, so it must be ended before this function returns.
    // Earlier failures are cleared so that those read below belong to this save.
    standalone::captureConsole(&console);
    standalone::clearSaveFailures();
    // Counts 8 bytes for each value of data and times; the small fields are left out.
    if (progress.saving) progress.saving(8 * static_cast<std::uint64_t>(channels + 1) * points);
    const int status = standalone::matSaveStruct(output.c_str(), "EEG", fields);
    standalone::captureConsole(nullptr);
    if (status == 0) return "";
    fileFailed = true;
    const std::vector<standalone::SaveFailure> failures = standalone::saveFailures();
    // The save can fail without recording a reason; the output path is then all there is to
    // report.
    if (failures.empty()) return "cannot write " + output;
    return "cannot write " + failures.back().path + ": " + failures.back().reason;
}
