/*
 * Gives the exchange writers one view of a recording, whichever kind of file it comes from.
 * Opening a source fills the base class's rows, rate and channel facts from the reading core, and
 * must succeed before values are read. Binary windows are then fetched from the core at each read,
 * while a text recording is loaded whole at the first read and later windows are copied from
 * memory. Each source owns its core handle until it is destroyed, and failures of the core are
 * turned into text through that handle.
 */
#include "exchange_recording.h"

#include <algorithm>
#include <cstring>
#include <new>

#include <recread.h>

namespace {

// Asks the core twice, first without a buffer for the length, then with one char more for the
// terminating null: a text of 20 bytes gets a buffer of 21.
std::string describe(const recread_error* error) {
    if (error == nullptr) return "out of memory";
    std::vector<char> text(recread_describe_error(error, nullptr, 0) + 1);
    recread_describe_error(error, text.data(), text.size());
    return text.data();
}

class BinarySource : public ExchangeRecording {
public:
    // The handle is closed only here, so after a failed open it is still there for fail to take
    // the error from.
    ~BinarySource() override { recread_binary_close(handle_); }

    bool open(const std::string& path, std::string& failure) {
        path_ = path;
        if (recread_binary_open(path.c_str(), &handle_) != RECREAD_OK) return fail(failure);
        recread_binary_info info{};
        if (recread_binary_info_get(handle_, &info) != RECREAD_OK) return fail(failure);
        rows_ = info.rows;
        rateNumerator_ = info.base_rate;
        rateDenominator_ = 1;
        for (std::int32_t i = 0; i < info.channels; ++i) {
            recread_channel_info channel{};
            if (recread_binary_channel(handle_, i, &channel) != RECREAD_OK) return fail(failure);
            ExchangeChannel facts;
            facts.scanDivider = channel.scan_divider;
            facts.samples = channel.samples;
            facts.width = channel.width;
            facts.truncated = channel.truncated != 0;
            channels_.push_back(facts);
        }
        // The core's channel columns count from 1: three channels give 1, 2, 3. The list is built
        // once and serves every read that names no channels.
        columns_.resize(channels_.size());
        for (std::size_t i = 0; i < columns_.size(); ++i) columns_[i] = static_cast<std::int32_t>(i + 1);
        return true;
    }

    bool read(std::int64_t first, std::int64_t count, double* destination, std::size_t stride,
              std::string& failure, const std::vector<std::size_t>* only) override {
        // The caller's list counts from 0, so {2, 0} becomes {3, 1}; its order is kept, which puts
        // the k-th listed channel at k * stride.
        std::vector<std::int32_t> listed;
        if (only != nullptr)
            for (std::size_t c : *only) listed.push_back(static_cast<std::int32_t>(c + 1));
        const std::vector<std::int32_t>& columns = only != nullptr ? listed : columns_;
        // An empty request succeeds without calling the core and leaves destination untouched.
        if (columns.empty() || count == 0) return true;
        std::int64_t rowsRead = 0;
        if (recread_binary_read(handle_, first, count, columns.data(), static_cast<std::int32_t>(columns.size()),
                                destination, stride, RECREAD_TIME_WINDOW, &rowsRead) != RECREAD_OK)
            return fail(failure);
        // A short count is a failure even when the core reports success, or the unfilled rows
        // would pass as samples.
        if (rowsRead != count) {
            failure = "the recording holds fewer rows than its header tells";
            return false;
        }
        return true;
    }

private:
    // Takes the error held by the handle, so call it straight after the core call that failed. It
    // returns false so that callers can return its result directly.
    bool fail(std::string& failure) const {
        failure = describe(recread_binary_error(handle_));
        return false;
    }
    recread_binary* handle_ = nullptr;
    std::vector<std::int32_t> columns_;
};

class TextSource : public ExchangeRecording {
public:
    ~TextSource() override { recread_text_close(handle_); }

    bool open(const std::string& path, std::string& failure) {
        path_ = path;
        text_ = true;
        if (recread_text_open(path.c_str(), &handle_) != RECREAD_OK) return fail(failure);
        recread_text_info info{};
        if (recread_text_info_get(handle_, &info) != RECREAD_OK) return fail(failure);
        rows_ = info.data_points;
        // The interval is in microseconds: 2000 gives 1000000 / 2000, or 500 rows per second.
        // Keeping the fraction leaves a rate such as 1000000 / 3000 exact.
        rateNumerator_ = 1000000;
        rateDenominator_ = info.sampling_interval;
        const std::int64_t columns = recread_text_columns(handle_, nullptr);
        // The lines' names, in file order, name the columns in that order.
        std::vector<std::string> names;
        // Names are optional: if the scan fails, opening still succeeds and label falls back to
        // "channel N".
        if (recread_text_scan(handle_, nullptr, nullptr) == RECREAD_OK) {
            for (std::int64_t i = 0; i < recread_text_line_count(handle_); ++i) {
                recread_text_line line{};
                // Unnamed lines take no place in the list: if only the first and third lines have
                // names, these go to the first two channels.
                if (recread_text_line_get(handle_, i, &line) == RECREAD_OK && line.name != nullptr)
                    names.emplace_back(line.name, line.name_length);
            }
        }
        for (std::int64_t c = 0; c < columns; ++c) {
            ExchangeChannel facts;
            facts.samples = rows_;
            if (static_cast<std::size_t>(c) < names.size()) facts.name = names[static_cast<std::size_t>(c)];
            channels_.push_back(facts);
        }
        return true;
    }

    bool read(std::int64_t first, std::int64_t count, double* destination, std::size_t stride,
              std::string& failure, const std::vector<std::size_t>* only) override {
        // An empty values_ means not loaded yet, so a load that failed is tried again at the next
        // read.
        if (values_.empty() && !readValues(failure)) return false;
        const std::size_t listed = only != nullptr ? only->size() : channels_.size();
        for (std::size_t k = 0; k < listed; ++k) {
            const std::size_t c = only != nullptr ? (*only)[k] : k;
            // The time column comes first, so channel c starts c + 1 columns in: with 1000 rows,
            // channel 2 starts at 3000. The window must lie within rows_, or the copy would run
            // into the next column or past the end.
            const double* column = values_.data() + (c + 1) * static_cast<std::size_t>(rows_);
            std::copy(column + first, column + first + count, destination + k * stride);
        }
        return true;
    }

private:
    // The whole read, at the first window asked for: the facts alone need only the header and a scan.
    bool readValues(std::string& failure) {
        // Worked out in double so that a huge product cannot wrap round before the comparison; 3
        // channels of 1000 rows need 8 * 4 * 1000 = 32000 bytes.
        const double bytes = 8.0 * static_cast<double>(channels_.size() + 1) * static_cast<double>(rows_);
        if (bytes > static_cast<double>(recread_available_memory())) {
            failure = "the recording's values need more memory than the process can have";
            return false;
        }
        try {
            values_.assign((channels_.size() + 1) * static_cast<std::size_t>(rows_), 0.0);
        } catch (const std::bad_alloc&) {
            failure = "out of memory for the recording's values";
            return false;
        }
        if (recread_text_read(handle_, nullptr, values_.data()) == RECREAD_OK) return true;
        // Emptied again so that the next read does not take the buffer of a failed load for
        // samples.
        values_.clear();
        return fail(failure);
    }
    bool fail(std::string& failure) const {
        failure = describe(recread_text_error(handle_));
        return false;
    }
    recread_text* handle_ = nullptr;
    std::vector<double> values_;  // the read's result: the time column, then the channels
};

}  // namespace

std::unique_ptr<ExchangeRecording> ExchangeRecording::open(const std::string& path, bool text, std::string& failure) {
    if (text) {
        auto source = std::make_unique<TextSource>();
        if (!source->open(path, failure)) return nullptr;
        return source;
    }
    auto source = std::make_unique<BinarySource>();
    if (!source->open(path, failure)) return nullptr;
    return source;
}

std::string ExchangeRecording::label(std::size_t channel) const {
    const std::string& name = channels_[channel].name;
    return name.empty() ? "channel " + std::to_string(channel + 1) : name;
}
