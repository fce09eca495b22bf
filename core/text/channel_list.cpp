/*
 * Turns a colon-separated text into an array of names and finds a name's position in it without
 * regard to ASCII case. Splitting counts the names first, so that the three blocks are obtained
 * once at their exact size, then points each name into a private copy of the text. A second array,
 * sorted by folded name, serves the binary search, so a list must be split before it is searched.
 */
#include "channel_list.h"

#include <algorithm>
#include <cstring>

#include "runtime/ascii_case.h"
#include "runtime/reader_memory.h"
#include "text_failures.h"

// Nulling the pointers lets the list be filled again and keeps the destructor from releasing the
// same blocks twice.
void ChannelList::release() noexcept {
    releaseMemoryBlock(storage);
    releaseMemoryBlock(names);
    releaseMemoryBlock(sorted);
    storage = nullptr;
    names = sorted = nullptr;
    count = 0;
}

std::size_t countChannelNames(const char* text) noexcept {
    if (text == nullptr) return 0;
    std::size_t count = 0;
    for (std::size_t i = 0; text[i] != '\0'; ++i) {
        // A name is counted at its first character, one that follows a colon or starts the text:
        // "::a::b:" gives 2.
        if (text[i] != ':' && (i == 0 || text[i - 1] == ':')) ++count;
    }
    return count;
}

bool splitChannelList(const char* text, ChannelList& list, ReadFailure& failure) noexcept {
    // Dropping the old names first means that a null text, one without names or a failure all
    // leave an empty list.
    list.release();
    if (text == nullptr) return true;
    std::size_t length = std::strlen(text);
    std::size_t count = countChannelNames(text);
    if (count == 0) return true;
    // No overflow: count <= length. Each block is asked for even when an
    // earlier one was refused, as the host sees every request.
    const std::size_t namesBytes = count * sizeof(ChannelName);
    std::size_t failedBytes = 0;
    bool refused = false;
    auto obtain = [&](std::size_t bytes) noexcept {
        void* block = obtainMemoryBlock(nullptr, bytes);
        if (block == nullptr && failedBytes == 0) {
            failedBytes = bytes;
            // Asked right after the first failure, since a later request could change the answer.
            refused = lastAllocationRefused();
        }
        return block;
    };
    list.storage = static_cast<char*>(obtain(length + 1));
    list.names = static_cast<ChannelName*>(obtain(namesBytes));
    list.sorted = static_cast<ChannelName*>(obtain(namesBytes));
    if (list.storage == nullptr || list.names == nullptr || list.sorted == nullptr) {
        list.release();
        failure = memoryFailure(text_memory::channelList, failedBytes);
        failure.status = refused ? RECREAD_E_REFUSED : RECREAD_E_NO_MEMORY;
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
        // For "A::B" the names start at offsets 0 and 3 and get indexes 0 and 1.
        list.names[next] = ChannelName{list.storage + start, i - start, next};
        ++next;
    }
    list.count = count;
    std::copy(list.names, list.names + count, list.sorted);
    // std::sort does not keep equal elements in order, so the index breaks ties: "Cz:Pz:cz" sorts
    // to indexes 0, 2, 1, and looking up "CZ" gives 0.
    std::sort(list.sorted, list.sorted + count, [](const ChannelName& a, const ChannelName& b) {
        int order = compareAsciiFolded(a.text, a.length, b.text, b.length);
        return order != 0 ? order < 0 : a.index < b.index;
    });
    return true;
}

std::ptrdiff_t findChannel(const ChannelList& list, const char* token, std::size_t length) noexcept {
    // The first of equal names in sorted order is the one listed first.
    const ChannelName* first = std::lower_bound(
          list.sorted, list.sorted + list.count, 0, [&](const ChannelName& name, int) {
              return compareAsciiFolded(name.text, name.length, token, length) < 0;
          });
    if (first == list.sorted + list.count) return -1;
    // The search stops at the first name not below the token, which may be a greater one, so
    // equality still has to be checked.
    if (compareAsciiFolded(first->text, first->length, token, length) != 0) return -1;
    return static_cast<std::ptrdiff_t>(first->index);
}
