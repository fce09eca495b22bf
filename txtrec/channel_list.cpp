/*
 * Splits a colon-separated channel list into names and looks names up in it without regard to
 * ASCII case. splitChannelList makes one copy of the text, an array of names pointing into that
 * copy in listed order, and a second array of the same names sorted for binary search. findChannel
 * searches the sorted array but answers with the listed position. The names own no bytes, so the
 * three blocks are made and released together.
 */
#include "channel_list.h"

#include <algorithm>
#include <cstring>

#include "runtime/reader_memory.h"
#include "messages.h"

namespace {

// Bytes from 0x80 up stay as they are and, being unsigned, sort after ASCII: Q (0x51) becomes q
// (0x71), while 0xD6 stays 0xD6.
unsigned char foldCase(char c) noexcept {
    auto byte = static_cast<unsigned char>(c);
    return byte >= 'A' && byte <= 'Z' ? static_cast<unsigned char>(byte + ('a' - 'A')) : byte;
}

// Three-way comparison of two byte strings with A to Z folded to a to z.
int compareFolded(const char* a, std::size_t aLength, const char* b, std::size_t bLength) noexcept {
    std::size_t common = std::min(aLength, bLength);
    for (std::size_t i = 0; i < common; ++i) {
        unsigned char x = foldCase(a[i]);
        unsigned char y = foldCase(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    if (aLength == bLength) return 0;
    // A name that is the start of another sorts before it: "ab" before "abc".
    return aLength < bLength ? -1 : 1;
}

}  // namespace

void ChannelList::release() noexcept {
    releaseMemoryBlock(storage);
    releaseMemoryBlock(names);
    releaseMemoryBlock(sorted);
    storage = nullptr;
    names = sorted = nullptr;
    count = 0;
}

bool splitChannelList(const char* text, ChannelList& list, FatalError& fatal) noexcept {
    list.release();
    if (text == nullptr) return true;
    std::size_t length = std::strlen(text);
    std::size_t count = 0;
    for (std::size_t i = 0; i < length; ++i) {
        // Counts the bytes that start a name, so empty entries add nothing: ":a::bc:" gives 2, "a"
        // with index 0 and "bc" with index 1.
        if (text[i] != ':' && (i == 0 || text[i - 1] == ':')) ++count;
    }
    if (count == 0) return true;
    // No overflow: count <= length.
    list.storage = static_cast<char*>(obtainMemoryBlock(nullptr, length + 1));
    list.names = static_cast<ChannelName*>(obtainMemoryBlock(nullptr, count * sizeof(ChannelName)));
    list.sorted = static_cast<ChannelName*>(obtainMemoryBlock(nullptr, count * sizeof(ChannelName)));
    if (list.storage == nullptr || list.names == nullptr || list.sorted == nullptr) {
        list.release();
        formatFatal(fatal, txtrec_messages::outOfMemory, txtrec_messages::channelList);
        return false;
    }
    std::memcpy(list.storage, text, length + 1);
    std::size_t next = 0;
    std::size_t i = 0;
    while (i < length) {
        if (list.storage[i] == ':') {
            ++i;
            continue;
        }
        std::size_t start = i;
        while (i < length && list.storage[i] != ':') ++i;
        // A name ends at a colon or the terminator, so its length must be used, not a string
        // function.
        list.names[next] = ChannelName{list.storage + start, i - start, next};
        ++next;
    }
    list.count = count;
    std::copy(list.names, list.names + count, list.sorted);
    std::sort(list.sorted, list.sorted + count, [](const ChannelName& a, const ChannelName& b) {
        int order = compareFolded(a.text, a.length, b.text, b.length);
        // std::sort does not keep the order of equal names; the index does, so in "Fz:fz" index 0
        // comes first.
        return order != 0 ? order < 0 : a.index < b.index;
    });
    return true;
}

std::ptrdiff_t findChannel(const ChannelList& list, const char* token, std::size_t length) noexcept {
    // The first of equal names in sorted order is the one listed first.
    const ChannelName* first = std::lower_bound(
          list.sorted, list.sorted + list.count, 0, [&](const ChannelName& name, int) {
              return compareFolded(name.text, name.length, token, length) < 0;
          });
    if (first == list.sorted + list.count) return -1;
    // lower_bound may stop at a greater name, so equality is checked as well.
    if (compareFolded(first->text, first->length, token, length) != 0) return -1;
    return static_cast<std::ptrdiff_t>(first->index);
}
