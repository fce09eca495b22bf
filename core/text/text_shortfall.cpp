/*
 * Finds where a text read comes up short, working only from the line table of a scan. One call to
 * findTextShortfall empties the result, obtains a single block for both result arrays and the
 * scratch space, and then takes one of two paths: by position when the list is empty, by name
 * otherwise. Both paths step through the table one channel line at a time, so nameless lines count
 * towards the line they continue.
 */
#include "text_shortfall.h"

#include <algorithm>
#include <cstring>

#include "runtime/reader_memory.h"
#include "text_failures.h"

void TextShortfall::release() noexcept {
    // shortLines is the start of the one block, so this also ends the life of unknownColumns.
    releaseMemoryBlock(shortLines);
    shortLines = nullptr;
    unknownColumns = nullptr;  // in the same block
    shortCount = unknownCount = 0;
    lines = cells = zeroCells = 0;
}

namespace {

// The channel line that starts at entry first: its values, and the index after it.
std::int64_t channelLineValues(const DataLineTable& lines, std::size_t first, std::size_t* next) noexcept {
    // The first entry is taken whether named or not, so next is always past first and the callers'
    // loops advance; nameless lines at the top of the table form a group of their own.
    std::int64_t values = lines.entries[first].values;
    std::size_t i = first + 1;
    while (i < lines.count && !lines.entries[i].named) values += lines.entries[i++].values;
    *next = i;
    return values;
}

void sequentialShortfall(const DataLineTable& lines, std::int32_t channels, std::int32_t dataPoints,
                         TextShortfall& shortfall) noexcept {
    std::int64_t total = 0;
    for (std::size_t i = 0; i < lines.count;) {
        std::size_t next = 0;
        const std::int64_t values = channelLineValues(lines, i, &next);
        total += values;
        // The order of the tests matters: the count rises for named lines only, and also for those
        // past channels, which are never listed as short.
        if (lines.entries[i].named && ++shortfall.lines <= channels && values < dataPoints) {
            shortfall.shortLines[shortfall.shortCount++] = ShortLine{i, values, shortfall.lines};
        }
        i = next;
    }
    shortfall.cells = std::int64_t{dataPoints} * channels;
    // Surplus values are capped, so this cannot go below 0. With 2 channels of 100 points and
    // lines of 100 and 60 values, 200 - 160 leaves 40.
    shortfall.zeroCells = shortfall.cells - std::min(total, shortfall.cells);
}

void selectionShortfall(const DataLineTable& lines, const ChannelList& list, std::int32_t dataPoints,
                        std::int64_t* held, std::size_t* lineOf, TextShortfall& shortfall) noexcept {
    // -1 means no line seen, which keeps a named line with 0 values apart from an unknown name.
    std::fill(held, held + list.count, std::int64_t{-1});
    for (std::size_t i = 0; i < lines.count;) {
        std::size_t next = 0;
        const std::int64_t values = channelLineValues(lines, i, &next);
        const DataLineEntry& entry = lines.entries[i];
        if (entry.named) {
            ++shortfall.lines;
            const std::ptrdiff_t k = findChannel(list, lines.nameOf(entry), entry.nameLength);
            // On a tie the earlier line stays.
            if (k >= 0 && values > held[k]) {
                held[k] = values;
                lineOf[k] = i;
            }
        }
        i = next;
    }
    for (std::size_t k = 0; k < list.count; ++k) {
        const ChannelName& name = list.names[k];
        // Values are held under a name's first listing only: for A, B, a the third name has to
        // look in slot 0.
        const auto first = static_cast<std::size_t>(findChannel(list, name.text, name.length));
        const auto column = static_cast<std::int64_t>(k) + 1;
        if (held[first] < 0) {
            // Each name no line has once, as it was typed: "Nope" and "nope" are two.
            bool listed = false;
            for (std::size_t u = 0; u < shortfall.unknownCount && !listed; ++u) {
                const ChannelName& before = list.names[shortfall.unknownColumns[u] - 1];
                listed = before.length == name.length && std::memcmp(before.text, name.text, name.length) == 0;
            }
            if (!listed) shortfall.unknownColumns[shortfall.unknownCount++] = column;
        } else if (first == k && held[k] < dataPoints) {
            // lineOf[k] is set only together with held[k], so it is read only after the test for
            // -1 above.
            shortfall.shortLines[shortfall.shortCount++] = ShortLine{lineOf[k], held[k], column};
        }
    }
    shortfall.cells = std::int64_t{dataPoints} * static_cast<std::int64_t>(list.count);
    shortfall.zeroCells = -1;
}

}  // namespace

bool findTextShortfall(const DataLineTable& lines, const ChannelList& list, std::int32_t channels,
                       std::int32_t dataPoints, TextShortfall& shortfall, ReadFailure& failure) noexcept {
    shortfall.release();
    // One block: the short lines (at most one per line), the unknown columns,
    // and for a list each name's most values and their line.
    const std::size_t shortBytes = (lines.count + list.count) * sizeof(ShortLine);
    const std::size_t columnBytes = list.count * sizeof(std::int64_t);
    // The extra byte keeps the request above zero when both counts are 0.
    const std::size_t bytes = shortBytes + 2 * columnBytes + list.count * sizeof(std::size_t) + 1;
    void* block = obtainMemoryBlock(nullptr, bytes);
    if (block == nullptr) {
        failure = memoryFailure(text_memory::shortfall, bytes);
        return false;
    }
    auto* base = static_cast<unsigned char*>(block);
    shortfall.shortLines = reinterpret_cast<ShortLine*>(base);
    shortfall.unknownColumns = reinterpret_cast<std::int64_t*>(base + shortBytes);
    auto* held = reinterpret_cast<std::int64_t*>(base + shortBytes + columnBytes);
    auto* lineOf = reinterpret_cast<std::size_t*>(base + shortBytes + 2 * columnBytes);
    if (list.count == 0) {
        sequentialShortfall(lines, channels, dataPoints, shortfall);
    } else {
        selectionShortfall(lines, list, dataPoints, held, lineOf, shortfall);
    }
    return true;
}
