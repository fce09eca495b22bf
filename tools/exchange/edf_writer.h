// EDF+ and BDF+ files of a recording, written from the formats' published
// descriptions: a 256-byte header, 256 bytes per signal, then data records
// of equal duration holding each signal's samples (EDF: 16-bit, BDF: 24-bit,
// little-endian two's complement), and an "EDF Annotations" ("BDF
// Annotations") signal of time-stamped annotation lists (TALs).
//
// - Rates. A binary recording's channels keep their own rates when a data
//   record duration exists for which every channel's samples per record are
//   whole, the recording's length is whole records, and the 8-character
//   duration field states it exactly; otherwise every channel is written at
//   the base rate, as a read's matrix has it, and the header's recording
//   field says "channels_at_base_rate". When no duration states even the
//   base rate's records exactly, the last record is padded with the last
//   samples, the recording field says "padded_last_record" and an
//   annotation "recording ends" marks the true end.
// - Values. Each signal's digital range is the whole sample range and its
//   physical range that range shifted by a whole number, so that a reader's
//   scaling, (digital - dmin) * (pmax - pmin) / (dmax - dmin) + pmin, has a
//   gain of exactly 1 and gives back each integer value exactly. A channel
//   whose values are not integers, or span more than the samples hold, or
//   need a physical range beyond the field's 8 characters, is refused with
//   its reason, unless quantize: then its values are scaled onto the
//   digital range, within a physical range rounded outwards (no value is
//   ever clipped; a constant channel gets value - 1 .. value + 1), and the
//   largest error of each such channel is reported. Values that are not
//   finite are always refused.
// - Annotations: "channel N ends" where a truncated channel's samples end
//   (the file pads it with its last sample, as the matrix does).
// - Labels: the text recording's channel names, else "channel N" (printable
//   ASCII, at most 16 characters); physical dimension empty (the
//   recordings' values have no unit).
// - Start: the date and time given, else EDF+'s unknown date (header
//   01.01.85 00.00.00, recording field "Startdate X").
// The file goes through the project's one file writer (file_writer/atomic_file.h).
#ifndef TOOLS_EXCHANGE_EDF_WRITER_H
#define TOOLS_EXCHANGE_EDF_WRITER_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "exchange_recording.h"

struct StartTime {
    bool known = false;
    int year = 1985, month = 1, day = 1, hour = 0, minute = 0, second = 0;
};

// "YYYY-MM-DDTHH:MM:SS" (or a blank for the T), years 1985 to 2084 (those
// EDF's two-digit year can state); false when text is not such a time.
bool parseStartTime(const std::string& text, StartTime& start);

struct EdfOptions {
    bool bdf = false;
    bool quantize = false;
    StartTime start;
    // Progress, when set: the rows of the value scan looked at (of the
    // recording's rows; only when channels' values must be looked at before
    // their ranges are known), then the file's bytes written (of its size),
    // after each batch of data records.
    std::function<void(std::uint64_t done, std::uint64_t total)> scanned;
    std::function<void(std::uint64_t written, std::uint64_t total)> written;
};

struct QuantizedChannel {
    std::size_t channel = 0;  // from 0
    std::string label;
    double largestError = 0;  // the largest |value read back - value| over the channel's samples
};

struct EdfResult {
    bool ok = false;
    std::string failure;  // why not: a refusal naming the channel, or the file writer's reason
    int error = 0;        // the system's error behind the file writer's reason (0: a reason of its own)
    bool fileFailed = false;  // failure is the file writer's (it names the file), not a refusal
    std::vector<QuantizedChannel> quantized;
    bool atBaseRate = false;  // channels of other rates written at the base rate
    bool padded = false;      // the last record padded
    double recordSeconds = 0;
    long long records = 0;
};

EdfResult writeEdf(ExchangeRecording& recording, const std::string& output, const EdfOptions& options);
// What writeEdf would choose for the rates and records (atBaseRate, padded,
// records, recordSeconds), without reading a sample or writing anything.
EdfResult planEdf(ExchangeRecording& recording, const EdfOptions& options);

// The label a channel gets in the header: printable ASCII (other bytes '_'), at most 16 characters.
std::string edfLabel(const std::string& label);

// "channel 3 (Fp1) quantized: largest error 0.0012" lines for the console, one per channel.
std::vector<std::string> quantizedLines(const std::vector<QuantizedChannel>& channels);

#endif
