/*
 * Estimates what a result needs in memory and weighs it against what the process can have, to
 * choose between a result made whole and one written in pieces. The sizes saturate: one too large
 * for 64 bits becomes UINT64_MAX and so counts as huge, where a wrapped number could look small
 * enough to fit. A planResult call takes a single reading of the available memory and uses it both
 * for the choice and for the budget of the pieces, so the two cannot disagree.
 */
#include "memory_budget.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>

#include <recread.h>

namespace {

// The text reader's read windows and the unfinished line carried between them.
constexpr std::uint64_t textReadBuffers = std::uint64_t{80} << 20;

// a * b overflows exactly when a exceeds UINT64_MAX / b in whole division; b is tested first
// because that division needs it nonzero.
std::uint64_t saturatingProduct(std::uint64_t a, std::uint64_t b) {
    return b != 0 && a > UINT64_MAX / b ? UINT64_MAX : a * b;
}

// Negative counts are taken as 0 before the cast, which would otherwise turn them into enormous
// unsigned numbers.
std::uint64_t resultBytes(std::int64_t rows, std::int64_t columns) {
    return saturatingProduct(saturatingProduct(static_cast<std::uint64_t>(std::max<std::int64_t>(rows, 0)),
                                               static_cast<std::uint64_t>(std::max<std::int64_t>(columns, 0))),
                             sizeof(double));
}

std::string shapeText(std::int64_t rows, std::int64_t columns) {
    return std::to_string(rows) + " x " + std::to_string(columns) + " doubles (" +
           memoryText(resultBytes(rows, columns)) + ")";
}

std::string availableText() {
    const std::uint64_t available = recread_available_memory();
    return available == UINT64_MAX ? "an amount the system does not tell"
                                   : memoryText(available);
}

std::string howToStream(bool textRecording) {
    return std::string("; with -o OUT.mat or --csv it is written ") +
           (textRecording ? "channel by channel" : "window by window") + " instead, without holding it in memory";
}

}  // namespace

std::string memoryText(std::uint64_t bytes) {
    const char* const units[] = {"bytes", "KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
    double value = static_cast<double>(bytes);
    std::size_t unit = 0;
    // Stops at the last unit, so the index stays inside the array.
    while (value >= 1024.0 && unit + 1 < std::size(units)) {
        value /= 1024.0;
        ++unit;
    }
    char text[32];
    // Scaled values keep about three significant digits: 1536 gives "1.50 KiB", 20480 gives "20.0
    // KiB" and 102400 gives "100 KiB".
    if (unit == 0)
        std::snprintf(text, sizeof text, "%llu bytes", static_cast<unsigned long long>(bytes));
    else
        std::snprintf(text, sizeof text, value < 10 ? "%.2f %s" : value < 100 ? "%.1f %s" : "%.0f %s", value, units[unit]);
    return text;
}

bool parseMemorySize(const std::string& text, std::uint64_t& bytes) {
    std::size_t digits = 0;
    while (digits < text.size() && (std::isdigit(static_cast<unsigned char>(text[digits])) || text[digits] == '.')) {
        ++digits;
    }
    // A lone "." gets past this test, but strtod reads it as 0 and the range check below refuses
    // it.
    if (digits == 0 || std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(digits), '.') > 1) {
        return false;
    }
    std::string unit = text.substr(digits);
    for (char& c : unit) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Reduces the suffix to one letter: "GiB" becomes "gib", "gi", then "g". A bare "b" is kept
    // here and means plain bytes further down.
    if (unit.size() > 1 && unit.back() == 'b') unit.pop_back();
    if (unit.size() == 2 && unit[1] == 'i') unit.pop_back();
    const std::string units = "kmgt";
    double scale = 1.0;
    if (unit == "b") unit.clear();
    if (unit.size() == 1 && units.find(unit[0]) != std::string::npos) {
        // The letter's place gives the power of 1024: "g" is at index 2, so the scale is 2^30 and
        // "1.5G" gives 1610612736.
        scale = std::ldexp(1.0, 10 * (static_cast<int>(units.find(unit[0])) + 1));
    } else if (!unit.empty()) {
        return false;
    }
    const double value = std::strtod(text.substr(0, digits).c_str(), nullptr) * scale;
    // The upper limit lies just under 2^64 (about 1.845e19), which keeps the cast below defined.
    // On refusal bytes is left as it was.
    if (!(value >= 1.0) || value >= 1.8e19) return false;
    bytes = static_cast<std::uint64_t>(value);
    return true;
}

namespace {

// The budgets against available, one reading of what the process can have.
std::uint64_t memoryBudgetWithin(std::uint64_t requested, std::uint64_t available) {
    // No request (0) counts as unlimited, leaving available as the one limit.
    return std::min(requested != 0 ? requested : UINT64_MAX, available);
}

std::uint64_t streamBudgetWithin(std::uint64_t requested, std::uint64_t available) {
    // With 8 GiB available, no request gives 1 GiB and a request of 4 GiB gives 4 GiB; with 2 GiB
    // available that request gives 2 GiB.
    return std::min(memoryBudgetWithin(requested, available), requested != 0 ? requested : defaultStreamBudget);
}

}  // namespace

std::uint64_t memoryBudget(std::uint64_t requested) {
    return memoryBudgetWithin(requested, recread_available_memory());
}

std::uint64_t streamBudget(std::uint64_t requested) {
    return streamBudgetWithin(requested, recread_available_memory());
}

std::uint64_t binaryWorkingBytesPerRow(const BinaryRecording& recording) {
    std::uint64_t perRow = 0;
    for (const recread_channel_info& channel : recording.channels()) {
        // Rounded up per channel: width 2 with divider 4 counts (2 + 4 - 1) / 4 = 1 byte. The max
        // keeps a divider of 0 from dividing by zero.
        perRow += (static_cast<std::uint64_t>(channel.width) + static_cast<std::uint64_t>(channel.scan_divider) - 1) /
                  static_cast<std::uint64_t>(std::max(channel.scan_divider, 1));
    }
    return perRow;
}

std::uint64_t binaryResultNeed(const BinaryRecording& recording, std::int64_t rows) {
    // One column more than the channels, widened to 64 bits before the addition.
    const std::uint64_t result = resultBytes(rows, std::int64_t{recording.info().channels} + 1);
    const std::uint64_t working = saturatingProduct(static_cast<std::uint64_t>(std::max<std::int64_t>(rows, 0)),
                                                    binaryWorkingBytesPerRow(recording));
    // Tests the room left before adding, since the sum itself could wrap.
    return result > UINT64_MAX - working ? UINT64_MAX : result + working;
}

std::uint64_t textResultNeed(const TextRecording& recording, std::int64_t columns) {
    const std::uint64_t result = resultBytes(recording.info().data_points, columns);
    return result > UINT64_MAX - textReadBuffers ? UINT64_MAX : result + textReadBuffers;
}

ResultPlan planResult(std::uint64_t need, std::int64_t rows, std::uint64_t requestedBudget, bool force) {
    return planResult(need, rows, requestedBudget, force, recread_available_memory());
}

ResultPlan planResult(std::uint64_t need, std::int64_t rows, std::uint64_t requestedBudget, bool force,
                      std::uint64_t available) {
    ResultPlan plan;
    plan.budget = memoryBudgetWithin(requestedBudget, available);
    // A result without rows is not streamed, even with force.
    plan.stream = rows > 0 && (force || need > plan.budget);
    // The pieces get their own budget: with 8 GiB available, no request and a need of 12 GiB, it
    // drops from 8 GiB to defaultStreamBudget.
    if (plan.stream) plan.budget = streamBudgetWithin(requestedBudget, available);
    return plan;
}

std::string previewRefusal(std::int64_t rows, std::int64_t columns, std::uint64_t need, bool textRecording) {
    // Compared with all the process can have, not with a requested budget.
    if (need <= recread_available_memory()) return "";
    return resultDoesNotFit(rows, columns, textRecording);
}

std::string resultDoesNotFit(std::int64_t rows, std::int64_t columns, bool textRecording) {
    return "the result of " + shapeText(rows, columns) + " does not fit in the memory this process can have (" +
           availableText() + ")" + howToStream(textRecording);
}
