// A recording as the exchange formats' writers see it, read through the
// reading core's contract (include/recread.h): its channels with their own
// sample counts and rates, and windows of rows on the base rate's time base
// (every channel brought onto it, slower channels' samples repeated, short
// channels padded with their last sample, exactly as a read gives them).
#ifndef TOOLS_EXCHANGE_EXCHANGE_RECORDING_H
#define TOOLS_EXCHANGE_EXCHANGE_RECORDING_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct ExchangeChannel {
    std::string name;             // the text recording's line name; empty for a binary channel
    std::int64_t scanDivider = 1; // base-rate rows per own sample (1 for a text recording)
    std::int64_t samples = 0;     // own samples the file holds
    int width = 0;                // a binary channel's bytes per sample (1, 2 or 4); 0: a text recording's values
    bool truncated = false;       // fewer samples than the channel declares
};

class ExchangeRecording {
public:
    virtual ~ExchangeRecording() = default;
    // Opens the recording at path (a binary recording, or a text recording's
    // header when text); null with failure set (the core's description).
    static std::unique_ptr<ExchangeRecording> open(const std::string& path, bool text, std::string& failure);

    const std::string& path() const { return path_; }
    bool text() const { return text_; }
    std::int64_t rows() const { return rows_; }
    // Rows per second as the fraction numerator / denominator, exactly:
    // base_rate / 1 for a binary recording, 1000000 / SamplingInterval for a text one.
    std::int64_t rateNumerator() const { return rateNumerator_; }
    std::int64_t rateDenominator() const { return rateDenominator_; }
    double rate() const { return static_cast<double>(rateNumerator_) / static_cast<double>(rateDenominator_); }
    const std::vector<ExchangeChannel>& channels() const { return channels_; }
    // The channel's label: its name, or "channel N" (N from 1).
    std::string label(std::size_t channel) const;

    // Rows first .. first + count - 1 of every channel (no time column),
    // channel c at destination + c * stride; with only, of the channels it
    // lists (from 0), the k-th at destination + k * stride. False with failure set.
    virtual bool read(std::int64_t first, std::int64_t count, double* destination, std::size_t stride,
                      std::string& failure, const std::vector<std::size_t>* only = nullptr) = 0;

protected:
    std::string path_;
    bool text_ = false;
    std::int64_t rows_ = 0;
    std::int64_t rateNumerator_ = 1;
    std::int64_t rateDenominator_ = 1;
    std::vector<ExchangeChannel> channels_;
};

#endif
