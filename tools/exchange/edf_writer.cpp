/*
 * Writes a recording as an EDF+ file with 16-bit samples or a BDF+ file with 24-bit ones. A write
 * first decides how each channel's values become integers, then picks a record length whose
 * duration the header can state exactly, and last streams header and records through an
 * AtomicFile. Each step uses what the earlier ones left in the writer's members, and a refusal in
 * the first two comes before the output is opened. Planning runs the layout step alone. Durations
 * are worked out as fractions of whole numbers, so they carry no rounding.
 */
#include "edf_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <numeric>

#include "file_writer/atomic_file.h"

namespace {

// Rows times the rate's denominator: beyond 64 bits only for absurd recordings.
#ifdef __SIZEOF_INT128__
__extension__ typedef __int128 Wide;
#else
typedef long long Wide;
#endif

// Bytes of data records above which a longer record is not chosen (the
// formats' guideline), and the doubles a window of records may hold.
constexpr std::int64_t recordBytesGuideline = 61440;
// 4194304 doubles, or 32 MiB, shared by the columns of a window: 4 channels get 1048576 rows each.
constexpr std::int64_t windowDoubles = std::int64_t{4} << 20;
constexpr std::int64_t field8Limit = 99999999;

// A header field: text cut or padded with blanks to width.
void field(std::string& header, const std::string& text, std::size_t width) {
    // Longer text is cut without a word, so a number must be known to fit before it comes here; a
    // shortened number would still look valid.
    std::string cell = text.substr(0, width);
    cell.resize(width, ' ');
    header += cell;
}

// The exact decimal of numerator / denominator (both positive), or empty
// when it has no finite decimal expansion within maxDecimals digits.
std::string exactDecimal(Wide numerator, Wide denominator, int maxDecimals) {
    // Long division, one digit a round, until nothing is left over. 1/8 gives 0 with rest 1, then
    // the digits 1, 2 and 5: "0.125". 1/3 never ends and returns empty at maxDecimals. Trailing
    // zeros cannot arise, since the loop stops at rest 0.
    Wide whole = numerator / denominator;
    Wide rest = numerator % denominator;
    std::string text = std::to_string(static_cast<long long>(whole));
    if (rest == 0) return text;
    text += '.';
    for (int digits = 0; rest != 0; ++digits) {
        if (digits == maxDecimals) return "";
        rest *= 10;
        text += static_cast<char>('0' + static_cast<int>(rest / denominator));
        rest %= denominator;
    }
    return text;
}

// The decimal of numerator / denominator seconds for an annotation's onset,
// exact when it has at most 9 decimals, else rounded down to 9.
std::string onsetText(Wide numerator, Wide denominator) {
    std::string exact = exactDecimal(numerator, denominator, 9);
    if (!exact.empty()) return exact;
    // The division rounds down, so the text is never later than the true onset: 1/3 gives
    // 333333333 nanoseconds and "0.333333333".
    Wide nanos = numerator * 1000000000 / denominator;
    std::string text = std::to_string(static_cast<long long>(nanos / 1000000000)) + ".";
    char digits[16];
    std::snprintf(digits, sizeof digits, "%09lld", static_cast<long long>(nanos % 1000000000));
    text += digits;
    while (text.back() == '0') text.pop_back();
    // The dot has stopped the removal of zeros, so those of the whole part stay: "20.000000000"
    // becomes "20." and then "20".
    if (text.back() == '.') text.pop_back();
    return text;
}

// A number in at most 8 characters no greater (down) or no less than x:
// with as many decimals as fit, else a whole mantissa and a power of ten;
// empty when not even that fits.
std::string outward(double x, bool up) {
    // The first text that fits has the most decimals possible. Upward, 3.14159265 becomes
    // "3.141593", exactly 8 characters; downward, -3.14159265 needs room for its sign and becomes
    // "-3.14160".
    for (int decimals = 6; decimals >= 0; --decimals) {
        char text[64];
        const double unit = std::pow(10.0, -decimals);
        double value = up ? std::ceil(x / unit) * unit : std::floor(x / unit) * unit;
        std::snprintf(text, sizeof text, "%.*f", decimals, value);
        // value is a rounded double and printing rounds it once more, so the text is parsed back.
        // If it landed on the wrong side of x, it moves outward by one unit.
        double back = std::strtod(text, nullptr);
        if (up && back < x) std::snprintf(text, sizeof text, "%.*f", decimals, value + unit);
        if (!up && back > x) std::snprintf(text, sizeof text, "%.*f", decimals, value - unit);
        if (std::strlen(text) <= 8) return text;
    }
    // Beyond 8 digits: a whole mantissa and a power of ten ("-1072e6"), which readers parse as a number.
    for (int power = 1; power <= 300; ++power) {
        // Upward, 123456789.5 is too long as "12345679e1" and "1234568e2" and returns as
        // "123457e3", which is 123457000.
        const double unit = std::pow(10.0, power);
        const double mantissa = up ? std::ceil(x / unit) : std::floor(x / unit);
        char text[64];
        std::snprintf(text, sizeof text, "%.0fe%d", mantissa, power);
        if (std::strlen(text) <= 8) return text;
    }
    return "";
}

// How one channel's values become samples.
struct SignalMapping {
    bool quantized = false;
    double shift = 0;  // exact: digital = value - shift
    double gain = 1, offset = 0;  // quantized: value ~ digital * gain + offset
    std::string physicalMin, physicalMax;
    // Grows while samples are written, so it is final only after the last record is made.
    double largestError = 0;
};

// Channel values' extremes, and whether every one is a finite integer.
struct ValueSummary {
    // The range starts out empty, so the first finite value sets both ends.
    double min = INFINITY, max = -INFINITY;
    bool integers = true;
    bool finite = true;
    double firstFraction = 0;  // a value with decimals, for the refusal
};

void summarize(ValueSummary& summary, const double* values, std::int64_t count) {
    for (std::int64_t i = 0; i < count; ++i) {
        const double v = values[i];
        if (!std::isfinite(v)) {
            summary.finite = false;
            continue;
        }
        summary.min = std::min(summary.min, v);
        summary.max = std::max(summary.max, v);
        if (summary.integers && v != std::floor(v)) {
            summary.integers = false;
            summary.firstFraction = v;
        }
    }
}

std::string numberText(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

std::string printable(const std::string& text) {
    std::string out;
    // Works byte by byte: a UTF-8 letter of two bytes becomes two underscores.
    for (unsigned char c : text) out += c >= 32 && c <= 126 ? static_cast<char>(c) : '_';
    return out;
}

struct Layout {
    std::int64_t recordRows = 0;  // base-rate rows per record
    std::int64_t records = 0;
    std::string duration;
    std::vector<std::int64_t> samplesPerRecord;  // per channel
    std::int64_t annotationSamples = 0;
    std::int64_t recordBytes = 0;
};

// One object serves one write() or plan(): annotations_ and result_ collect along the way and
// nothing resets them. It keeps references to the recording and the options, so both must outlive
// it.
class EdfWriter {
public:
    EdfWriter(ExchangeRecording& recording, const EdfOptions& options)
        : recording_(recording), options_(options), channels_(recording.channels().size()) {
        sampleBytes_ = options.bdf ? 3 : 2;
        digitalMin_ = options.bdf ? -8388608 : -32768;
        digitalMax_ = options.bdf ? 8388607 : 32767;
    }

    EdfResult write(const std::string& output) {
        result_.ok = false;
        if (channels_ == 0) return refuse("the recording has no channels to write");
        if (recording_.rows() == 0) return refuse("the recording has no samples to write");
        // The header's signal count has 4 characters, and the annotation signal takes one of the
        // 9999 they allow.
        if (channels_ > 9998) return refuse("more channels than the header can list");
        // header() needs both mappings_ and layout_, so these two steps come before writeFile.
        // Values that cannot be stored are thus refused before a file is opened.
        if (!mapValues()) return result_;
        if (!chooseLayout()) return result_;
        if (!writeFile(output)) return result_;
        result_.ok = true;
        return result_;
    }

    // The layout alone: no sample is read.
    EdfResult plan() {
        // No mapping is chosen here, so a plan can succeed where a write is later refused for its
        // values.
        if (channels_ == 0) return refuse("the recording has no channels to write");
        if (recording_.rows() == 0) return refuse("the recording has no samples to write");
        if (!chooseLayout()) return result_;
        result_.records = layout_.records;
        result_.recordSeconds = std::strtod(layout_.duration.c_str(), nullptr);
        result_.ok = true;
        return result_;
    }

private:
    EdfResult& refuse(const std::string& reason) {
        result_.failure = reason;
        return result_;
    }

    std::string channelName(std::size_t c) const {
        const std::string label = recording_.label(c);
        const std::string numbered = "channel " + std::to_string(c + 1);
        // A label that merely repeats the number is not printed twice: for the third channel, the
        // label "channel 3" gives "channel 3" and the label "EMG" gives "channel 3 (EMG)".
        return label == numbered ? numbered : numbered + " (" + label + ")";
    }

    const char* formatName() const { return options_.bdf ? "BDF" : "EDF"; }

    bool allocateWindow(std::int64_t rows, std::size_t columns) {
        try {
            window_.assign(static_cast<std::size_t>(rows) * columns, 0.0);
        } catch (const std::bad_alloc&) {
            result_.failure = "out of memory for a window of the recording";
            return false;
        }
        return true;
    }

    // Each channel's mapping; channels whose values are not known by their width are looked at first.
    bool mapValues() {
        mappings_.assign(channels_, SignalMapping{});
        std::vector<ValueSummary> summaries(channels_);
        std::vector<std::size_t> looked;
        for (std::size_t c = 0; c < channels_; ++c) {
            const int width = recording_.channels()[c].width;
            // Channels of width 1 or 2 skip this pass, as their limits follow from the width
            // below; width 0 and 4 need a full read.
            if (width == 0 || width == 4) looked.push_back(c);
        }
        if (!looked.empty()) {
            const std::int64_t rows = std::max<std::int64_t>(1, windowDoubles / static_cast<std::int64_t>(looked.size()));
            if (!allocateWindow(rows, looked.size())) return false;
            for (std::int64_t first = 0; first < recording_.rows(); first += rows) {
                const std::int64_t count = std::min(rows, recording_.rows() - first);
                // The distance between columns stays rows even when the last read is shorter, so
                // column k starts at k * rows in each round.
                if (!recording_.read(first, count, window_.data(), static_cast<std::size_t>(rows), result_.failure, &looked))
                    return false;
                for (std::size_t k = 0; k < looked.size(); ++k)
                    summarize(summaries[looked[k]], window_.data() + k * static_cast<std::size_t>(rows), count);
                if (options_.scanned)
                    options_.scanned(static_cast<std::uint64_t>(first + count), static_cast<std::uint64_t>(recording_.rows()));
            }
        }
        for (std::size_t c = 0; c < channels_; ++c) {
            const int width = recording_.channels()[c].width;
            ValueSummary& summary = summaries[c];
            // The full range of the width stands in for the real extremes, so none of these values
            // is read; integers and finite keep their defaults.
            if (width == 1 || width == 2) {
                summary.min = 0;
                summary.max = width == 1 ? 255 : 65535;
            }
            if (!summary.finite) {
                result_.failure = channelName(c) + ": holds values that are not finite numbers, which " +
                                  formatName() + " cannot store";
                return false;
            }
            // The exact mapping is tried first even with quantize set, so a channel is scaled only
            // when no shift will do.
            if (exactMapping(summary, mappings_[c])) continue;
            if (!options_.quantize) {
                result_.failure = channelName(c) + ": " + whyNotExact(summary) +
                                  " (--quantize stores it scaled, reporting the largest error)";
                return false;
            }
            if (!quantizedMapping(summary, mappings_[c])) {
                result_.failure = channelName(c) + ": values from " + numberText(summary.min) + " to " +
                                  numberText(summary.max) + " need a physical range beyond 8 characters";
                return false;
            }
        }
        return true;
    }

    std::string whyNotExact(const ValueSummary& summary) const {
        if (!summary.integers)
            return "holds values with decimals (such as " + numberText(summary.firstFraction) + "), which " +
                   formatName() + "'s integer samples cannot hold exactly";
        return "values from " + numberText(summary.min) + " to " + numberText(summary.max) + " do not fit " +
               formatName() + "'s " + (options_.bdf ? "24" : "16") + "-bit samples exactly";
    }

    // A shift s with min - s >= dmin, max - s <= dmax and both ends of the
    // physical range within 8 characters, the one nearest 0.
    bool exactMapping(const ValueSummary& summary, SignalMapping& mapping) const {
        if (!summary.integers) return false;
        const double dmin = static_cast<double>(digitalMin_), dmax = static_cast<double>(digitalMax_);
        // The field holds -9999999 .. 99999999.
        const double low = std::max(summary.max - dmax, -9999999.0 - dmin);
        // For values 0 to 65535 in EDF, low is 65535 - 32767 = 32768 and high is 0 + 32768 =
        // 32768, so the shift is 32768 and the physical range 0 to 65535. For 0 to 255, low is
        // -32512 and high 32768, and the shift stays 0.
        const double high = std::min(summary.min - dmin, 99999999.0 - dmax);
        if (low > high) return false;
        const double shift = std::clamp(0.0, low, high);
        mapping.shift = shift;
        mapping.physicalMin = numberText(dmin + shift);
        mapping.physicalMax = numberText(dmax + shift);
        return true;
    }

    bool quantizedMapping(const ValueSummary& summary, SignalMapping& mapping) const {
        double low = summary.min, high = summary.max;
        // A constant channel would give an empty range and a gain of 0, by which digitalOf
        // divides; one unit on either side avoids that.
        if (low == high) {
            low -= 1;
            high += 1;
        }
        mapping.quantized = true;
        mapping.physicalMin = outward(low, false);
        mapping.physicalMax = outward(high, true);
        if (mapping.physicalMin.empty() || mapping.physicalMax.empty()) return false;
        // The reader's scaling, from the fields as it parses them.
        const double pmin = std::strtod(mapping.physicalMin.c_str(), nullptr);
        const double pmax = std::strtod(mapping.physicalMax.c_str(), nullptr);
        if (!(pmax > pmin)) return false;
        // The lowest digital value maps to pmin and the highest to pmax. For 0 to 1.5 in EDF the
        // gain is 1.5 / 65535 and the offset 32768 times that, so -32768 reads back as 0.
        mapping.gain = (pmax - pmin) / (static_cast<double>(digitalMax_) - static_cast<double>(digitalMin_));
        mapping.offset = pmin - static_cast<double>(digitalMin_) * mapping.gain;
        return true;
    }

    // Whether rows per record r gives a valid record: duration exact in 8 characters.
    std::string durationOf(std::int64_t recordRows) const {
        // Rows divided by the rate, itself a fraction: 64 rows at 256/1 make "0.25". At a rate of
        // 3, one row has no finite decimal and gives empty, while 3 rows give "1".
        std::string text = exactDecimal(static_cast<Wide>(recordRows) * recording_.rateDenominator(),
                                        recording_.rateNumerator(), 7);
        return text.size() <= 8 ? text : "";
    }

    // The layout with recordRows rows a record for the annotations given; false when a field overflows.
    bool layoutOf(std::int64_t recordRows, std::int64_t records, bool native, Layout& layout) const {
        layout.recordRows = recordRows;
        layout.records = records;
        layout.duration = durationOf(recordRows);
        if (layout.duration.empty() || records > field8Limit) return false;
        layout.samplesPerRecord.assign(channels_, recordRows);
        layout.recordBytes = 0;
        for (std::size_t c = 0; c < channels_; ++c) {
            // The division leaves no rest as long as recordRows is a multiple of each scanDivider,
            // which callers ensure by passing multiples of step when native is set. Otherwise a
            // channel gets one sample per row.
            if (native) layout.samplesPerRecord[c] = recordRows / recording_.channels()[c].scanDivider;
            if (layout.samplesPerRecord[c] > field8Limit) return false;
            layout.recordBytes += layout.samplesPerRecord[c] * sampleBytes_;
        }
        // The time-keeping TAL of the last record, and a share of the other annotations in each.
        const std::size_t keeping = 1 + onsetOfRow(static_cast<Wide>(recordRows) * (records - 1)).size() + 3;
        std::size_t longest = 0;
        for (const auto& annotation : annotations_) longest = std::max(longest, annotation.size());
        // Rounded up: 3 annotations over 2 records make a share of 2.
        const std::int64_t share = (static_cast<std::int64_t>(annotations_.size()) + records - 1) / records;
        const std::int64_t bytes = static_cast<std::int64_t>(keeping) + share * static_cast<std::int64_t>(longest);
        // Bytes rounded up to whole samples: 10 bytes take 4 samples of 3 bytes in BDF.
        layout.annotationSamples = (bytes + sampleBytes_ - 1) / sampleBytes_;
        if (layout.annotationSamples > field8Limit) return false;
        layout.recordBytes += layout.annotationSamples * sampleBytes_;
        return true;
    }

    std::string onsetOfRow(Wide row) const {
        return onsetText(row * recording_.rateDenominator(), recording_.rateNumerator());
    }

    // The longest record within the guideline among rows per record that
    // are multiples of step dividing the recording's rows; else the shortest.
    bool chooseAmong(std::int64_t step, bool native, Layout& chosen) const {
        const std::int64_t rows = recording_.rows();
        // Records must hold a whole number of steps and together exactly the recording, so only
        // divisors of rows / step can be used.
        if (rows % step != 0) return false;
        const std::int64_t units = rows / step;
        std::vector<std::int64_t> divisors;
        // Divisors come in pairs, d and units / d, so going up to the square root finds them all;
        // the root of a square is entered once.
        for (std::int64_t d = 1; d * d <= units; ++d) {
            if (units % d != 0) continue;
            divisors.push_back(d);
            if (d != units / d) divisors.push_back(units / d);
        }
        std::sort(divisors.begin(), divisors.end());
        bool found = false;
        for (std::int64_t d : divisors) {
            Layout layout;
            if (!layoutOf(step * d, units / d, native, layout)) continue;
            // Going from short to long, the first valid layout is taken whatever its size; a later
            // one replaces it only when it is within the guideline.
            if (!found || layout.recordBytes <= recordBytesGuideline) {
                chosen = layout;
                found = true;
            }
            if (layout.recordBytes > recordBytesGuideline && found && chosen.recordBytes <= recordBytesGuideline) break;
        }
        return found;
    }

    bool chooseLayout() {
        const std::vector<ExchangeChannel>& channels = recording_.channels();
        std::int64_t step = 1;
        // The smallest number of rows in which each channel has whole samples: dividers 2 and 3
        // give 6.
        for (const ExchangeChannel& channel : channels) step = std::lcm(step, channel.scanDivider);
        // These annotations come before a layout is tried, because layoutOf sizes the annotation
        // signal from annotations_. A channel with 500 samples and a divider of 2 ends at row
        // 1000.
        for (std::size_t c = 0; c < channels_; ++c) {
            if (!channels[c].truncated) continue;
            const Wide endRow = static_cast<Wide>(channels[c].samples) * channels[c].scanDivider;
            annotations_.push_back(tal(onsetOfRow(endRow), "channel " + std::to_string(c + 1) + " ends"));
        }
        if (chooseAmong(step, true, layout_)) return true;
        // The choices go from best to worst: whole records with channels at their own rates, whole
        // records with all at the base rate, then the same pair with a padded last record. A step
        // of 1 drops the demand that a record hold whole samples of slower channels; if step is 1
        // already, trying again would change nothing.
        if (step > 1 && chooseAmong(1, false, layout_)) {
            result_.atBaseRate = true;
            return true;
        }
        // No duration states whole records of the recording exactly: the last one is padded,
        // the channels at their own rates where a duration fits them.
        result_.padded = true;
        annotations_.push_back(tal(onsetOfRow(recording_.rows()), "recording ends"));
        if (paddedLayout(step, true)) return true;
        result_.atBaseRate = true;
        if (step > 1 && paddedLayout(1, false)) return true;
        result_.failure = "no data record duration of at most 8 characters states the recording's rate exactly";
        return false;
    }

    // Records of a multiple of step rows, as long as the guideline allows, the last one padded.
    bool paddedLayout(std::int64_t step, bool native) {
        std::int64_t unit = step;
        while (unit <= 100000000 && durationOf(unit).empty()) unit += step;
        if (unit > 100000000) return false;
        // Of the multiples of unit within the guideline, the one that pads least (the longer on a tie).
        const std::int64_t bytesPerRow = static_cast<std::int64_t>(channels_) * sampleBytes_;
        std::int64_t recordRows = unit;
        std::int64_t leastPadding = INT64_MAX;
        // The first round runs even beyond the guideline, so unit itself is there to fall back on.
        for (std::int64_t rows = unit; rows == unit || (rows * bytesPerRow <= recordBytesGuideline && rows <= recording_.rows());
             rows += unit) {
            if (durationOf(rows).empty()) continue;
            // The rows missing to the next whole record. With 1000 rows and a unit of 300, records
            // of 300 and of 600 both pad 200 and records of 900 pad 800; the longer wins the tie,
            // so 600 is taken if the guideline allows it.
            const std::int64_t padding = (recording_.rows() + rows - 1) / rows * rows - recording_.rows();
            if (padding <= leastPadding) {
                leastPadding = padding;
                recordRows = rows;
            }
        }
        const std::int64_t records = (recording_.rows() + recordRows - 1) / recordRows;
        return layoutOf(recordRows, records, native, layout_);
    }

    static std::string tal(const std::string& onset, const std::string& text) {
        // The byte 0x14 ends the onset and the text, and a zero byte ends the whole. The zero is
        // added as a string of length one, since a literal would stop at it.
        return "+" + onset + "\x14" + text + "\x14" + std::string(1, '\0');
    }

    std::string header() const {
        static const char* months[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN", "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
        const StartTime& start = options_.start;
        std::string h;
        if (options_.bdf) {
            h += '\xff';
            field(h, "BIOSEMI", 7);
        } else {
            field(h, "0", 8);
        }
        field(h, "X X X X", 80);
        char date[32];
        if (start.known) std::snprintf(date, sizeof date, "%02d-%s-%04d", start.day, months[start.month - 1], start.year);
        std::string recordingField = std::string("Startdate ") + (start.known ? date : "X") + " X X recread";
        if (result_.atBaseRate) recordingField += " channels_at_base_rate";
        if (result_.padded) recordingField += " padded_last_record";
        field(h, recordingField, 80);
        char text[32];
        // Two digits tell the year without doubt within the 1985 to 2084 that parseStartTime
        // accepts.
        std::snprintf(text, sizeof text, "%02d.%02d.%02d", start.day, start.month, start.year % 100);
        field(h, text, 8);
        std::snprintf(text, sizeof text, "%02d.%02d.%02d", start.hour, start.minute, start.second);
        field(h, text, 8);
        const std::size_t signals = channels_ + 1;
        // 256 bytes for the fixed part and 256 for each signal: 2 channels and the annotation
        // signal make 1024.
        field(h, std::to_string(256 * (signals + 1)), 8);
        field(h, options_.bdf ? "BDF+C" : "EDF+C", 44);
        field(h, std::to_string(layout_.records), 8);
        field(h, layout_.duration, 8);
        field(h, std::to_string(signals), 4);
        const std::string annotationLabel = options_.bdf ? "BDF Annotations" : "EDF Annotations";
        // From here the header goes field by field, not signal by signal: one field for the
        // channels in turn and then for the annotation signal, the order their samples have in a
        // record. A field left out for one signal would shift everything after it.
        for (std::size_t c = 0; c < channels_; ++c) field(h, edfLabel(recording_.label(c)), 16);
        field(h, annotationLabel, 16);
        for (std::size_t s = 0; s < signals; ++s) field(h, "", 80);   // transducer
        for (std::size_t s = 0; s < signals; ++s) field(h, "", 8);    // physical dimension
        for (std::size_t c = 0; c < channels_; ++c) field(h, mappings_[c].physicalMin, 8);
        // The annotation signal carries text, yet its physical limits must differ, or a reader
        // could not compute a scaling.
        field(h, "-1", 8);
        for (std::size_t c = 0; c < channels_; ++c) field(h, mappings_[c].physicalMax, 8);
        field(h, "1", 8);
        for (std::size_t s = 0; s < signals; ++s) field(h, std::to_string(digitalMin_), 8);
        for (std::size_t s = 0; s < signals; ++s) field(h, std::to_string(digitalMax_), 8);
        for (std::size_t s = 0; s < signals; ++s) field(h, "", 80);   // prefiltering
        for (std::size_t c = 0; c < channels_; ++c) field(h, std::to_string(layout_.samplesPerRecord[c]), 8);
        field(h, std::to_string(layout_.annotationSamples), 8);
        for (std::size_t s = 0; s < signals; ++s) field(h, "", 32);
        return h;
    }

    // One channel's samples of a record, little-endian, at out; the end of them.
    char* putSamples(char* out, std::size_t c, const double* column, std::int64_t samples, std::int64_t step) {
        const SignalMapping& mapping = mappings_[c];
        for (std::int64_t s = 0; s < samples; ++s) {
            // column holds base-rate rows, so step leads from one sample of a slower channel to
            // the next: a step of 4 takes rows 0, 4, 8 and so on.
            const double value = column[s * step];
            // The conversion to unsigned keeps the two's complement bits: -2 goes out as the bytes
            // fe ff in EDF and fe ff ff in BDF.
            const auto bits = static_cast<std::uint32_t>(
                  mapping.quantized ? digitalOf(c, value) : static_cast<std::int64_t>(value - mapping.shift));
            *out++ = static_cast<char>(bits & 0xff);
            *out++ = static_cast<char>((bits >> 8) & 0xff);
            if (sampleBytes_ == 3) *out++ = static_cast<char>((bits >> 16) & 0xff);
        }
        return out;
    }

    // A quantized channel's sample for value, the nearest the reader's scaling gives back.
    std::int64_t digitalOf(std::size_t c, double value) {
        SignalMapping& mapping = mappings_[c];
        auto digital = static_cast<std::int64_t>(std::llround((value - mapping.offset) / mapping.gain));
        // Rounding may carry a value at the end of the range one step past it; without the clamp
        // its low bytes would wrap to the other end.
        digital = std::clamp<std::int64_t>(digital, digitalMin_, digitalMax_);
        double best = std::fabs(static_cast<double>(digital) * mapping.gain + mapping.offset - value);
        // The division above is rounded too, so both neighbours are tried. The list is made once,
        // before the loop, so a change of digital does not move the second candidate.
        for (std::int64_t other : {digital - 1, digital + 1}) {
            if (other < digitalMin_ || other > digitalMax_) continue;
            const double error = std::fabs(static_cast<double>(other) * mapping.gain + mapping.offset - value);
            if (error < best) {
                best = error;
                digital = other;
            }
        }
        mapping.largestError = std::max(mapping.largestError, best);
        return digital;
    }

    bool writeFile(const std::string& output) {
        standalone::AtomicFile file;
        if (!file.open(output)) return failWith(file);
        std::string bytes = header();
        const auto fileBytes = static_cast<std::uint64_t>(bytes.size()) +
                               static_cast<std::uint64_t>(layout_.records) * static_cast<std::uint64_t>(layout_.recordBytes);
        std::uint64_t written = 0;
        const auto put = [&] {
            if (!file.write(bytes.data(), bytes.size())) return false;
            written += bytes.size();
            bytes.clear();
            if (options_.written) options_.written(written, fileBytes);
            return true;
        };
        // The buffer is emptied after the record that takes it to 8 MiB or more, so it stays below
        // that size plus one record and need not grow.
        bytes.reserve((std::size_t{8} << 20) + static_cast<std::size_t>(layout_.recordBytes));
        const std::int64_t recordRows = layout_.recordRows;
        const std::int64_t perWindow =
              std::max<std::int64_t>(1, windowDoubles / (recordRows * static_cast<std::int64_t>(channels_)));
        // A window holds whole records, so none is split between two reads: 2 channels with 256
        // rows a record get 8192 records.
        const std::int64_t windowRows = perWindow * recordRows;
        if (!allocateWindow(windowRows, channels_)) return false;
        std::size_t nextAnnotation = 0;
        std::int64_t record = 0;
        const std::int64_t totalRows = recording_.rows();
        for (std::int64_t first = 0; first < totalRows; first += windowRows) {
            const std::int64_t count = std::min(windowRows, totalRows - first);
            if (!recording_.read(first, count, window_.data(), static_cast<std::size_t>(windowRows), result_.failure))
                return false;
            // The padded end repeats each channel's last sample.
            const std::int64_t filled = std::min(windowRows, (count + recordRows - 1) / recordRows * recordRows);
            // filled goes past count only when the last record is padded: 1000 rows in records of
            // 600 are filled up to 1200, with rows 1000 to 1199 repeating row 999.
            for (std::size_t c = 0; c < channels_; ++c) {
                double* column = window_.data() + c * static_cast<std::size_t>(windowRows);
                std::fill(column + count, column + filled, column[count - 1]);
            }
            for (std::int64_t start = 0; start < count; start += recordRows, ++record) {
                const std::size_t at = bytes.size();
                bytes.resize(at + static_cast<std::size_t>(layout_.recordBytes - layout_.annotationSamples * sampleBytes_));
                // Taken after the resize, which may move the buffer.
                char* out = bytes.data() + at;
                for (std::size_t c = 0; c < channels_; ++c) {
                    const double* column = window_.data() + c * static_cast<std::size_t>(windowRows) + start;
                    const std::int64_t samples = layout_.samplesPerRecord[c];
                    out = putSamples(out, c, column, samples, recordRows / samples);
                }
                // The time-keeping TAL, "+ONSET\x14\x14\0", then what annotations fit.
                std::string annotation(1, '+');
                annotation += onsetOfRow(static_cast<Wide>(record) * recordRows);
                annotation += "\x14\x14";
                annotation += '\0';
                const std::size_t room = static_cast<std::size_t>(layout_.annotationSamples * sampleBytes_);
                // Annotations keep their order: one that does not fit is tried again in the next
                // record, and none overtakes it.
                while (nextAnnotation < annotations_.size() &&
                       annotation.size() + annotations_[nextAnnotation].size() <= room)
                    annotation += annotations_[nextAnnotation++];
                annotation.resize(room, '\0');
                bytes += annotation;
                if (bytes.size() >= (std::size_t{8} << 20) && !put()) return failWith(file);
            }
        }
        if (!bytes.empty() && !put()) return failWith(file);
        if (!file.commit()) return failWith(file);
        result_.records = layout_.records;
        result_.recordSeconds = std::strtod(layout_.duration.c_str(), nullptr);
        for (std::size_t c = 0; c < channels_; ++c) {
            if (mappings_[c].quantized)
                result_.quantized.push_back(QuantizedChannel{c, recording_.label(c), mappings_[c].largestError});
        }
        return true;
    }

    bool failWith(const standalone::AtomicFile& file) {
        result_.failure = "cannot write " + file.name() + ": " + file.failure();
        // error and fileFailed let a caller tell a failed output file from a refused recording or
        // a failed read.
        result_.error = file.error();
        result_.fileFailed = true;
        return false;
    }

    ExchangeRecording& recording_;
    const EdfOptions& options_;
    std::size_t channels_;
    int sampleBytes_;
    std::int64_t digitalMin_, digitalMax_;
    std::vector<SignalMapping> mappings_;
    std::vector<std::string> annotations_;  // TALs besides the records' time-keeping ones
    Layout layout_;
    std::vector<double> window_;
    EdfResult result_;
};

}  // namespace

bool parseStartTime(const std::string& text, StartTime& start) {
    StartTime parsed;
    char separator = 0;
    int end = 0;
    // %n gives the number of characters read, which must be the whole text: "2020-01-02T03:04:05Z"
    // yields all seven fields but is refused for its last letter.
    if (std::sscanf(text.c_str(), "%4d-%2d-%2d%c%2d:%2d:%2d%n", &parsed.year, &parsed.month, &parsed.day, &separator,
                    &parsed.hour, &parsed.minute, &parsed.second, &end) != 7 ||
        static_cast<std::size_t>(end) != text.size() || (separator != 'T' && separator != ' '))
        return false;
    static const int days[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // %2d accepts a sign, so "-1" can arrive as an hour and the negative values need their own
    // test. February passes with 29 days here and is checked against the year below.
    if (parsed.year < 1985 || parsed.year > 2084 || parsed.month < 1 || parsed.month > 12 || parsed.day < 1 ||
        parsed.day > days[parsed.month - 1] || parsed.hour > 23 || parsed.minute > 59 || parsed.second > 59 ||
        parsed.hour < 0 || parsed.minute < 0 || parsed.second < 0)
        return false;
    const bool leap = (parsed.year % 4 == 0 && parsed.year % 100 != 0) || parsed.year % 400 == 0;
    if (parsed.month == 2 && parsed.day == 29 && !leap) return false;
    parsed.known = true;
    // start is assigned at the very end, so a refused text leaves it as it was.
    start = parsed;
    return true;
}

EdfResult writeEdf(ExchangeRecording& recording, const std::string& output, const EdfOptions& options) {
    EdfWriter writer(recording, options);
    return writer.write(output);
}

namespace {

// An error for the console: three significant digits, rounded up so that it is never less than the error.
std::string errorText(double error) {
    if (!(error > 0)) return "0";
    // The unit is that of the third significant digit: for 0.0123456 it is 0.0001, and 123.456
    // units are rounded up to 124, printed as "0.0124".
    const double unit = std::pow(10.0, std::floor(std::log10(error)) - 2);
    char text[64];
    std::snprintf(text, sizeof text, "%.3g", std::ceil(error / unit) * unit);
    return text;
}

}  // namespace

// The cut comes after the replacement, so the result is at most 16 printable ASCII characters, the
// width of the header's label field.
std::string edfLabel(const std::string& label) { return printable(label).substr(0, 16); }

EdfResult planEdf(ExchangeRecording& recording, const EdfOptions& options) {
    EdfWriter writer(recording, options);
    return writer.plan();
}

std::vector<std::string> quantizedLines(const std::vector<QuantizedChannel>& channels) {
    std::vector<std::string> lines;
    for (const QuantizedChannel& channel : channels) {
        const std::string numbered = "channel " + std::to_string(channel.channel + 1);
        lines.push_back((channel.label == numbered ? numbered : numbered + " (" + channel.label + ")") +
                        " quantized: largest error " + errorText(channel.largestError));
    }
    return lines;
}
