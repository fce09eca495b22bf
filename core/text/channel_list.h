// The caller's channel selection: names joined by colons, looked up by name
// ignoring the case of the letters A to Z.
#ifndef CORE_TEXT_CHANNEL_LIST_H
#define CORE_TEXT_CHANNEL_LIST_H

#include <cstddef>
#include <cstdint>

#include "core/read_failure.h"

struct ChannelName {
    const char* text;    // into the list's own copy, not NUL-terminated
    std::size_t length;
    std::size_t index;   // position in the caller's list
};

struct ChannelList {
    char* storage = nullptr;        // copy of the caller's text
    ChannelName* names = nullptr;   // in the caller's order
    ChannelName* sorted = nullptr;  // by folded name, then by index, for lookup
    std::size_t count = 0;

    ChannelList() = default;
    ChannelList(const ChannelList&) = delete;
    ChannelList& operator=(const ChannelList&) = delete;
    ~ChannelList() { release(); }
    void release() noexcept;
};

// Splits text at colons: a run of colons is one separator, colons at either
// end are ignored, duplicates are kept. A null text gives no names. False,
// with failure set, when the memory for the list cannot be had.
bool splitChannelList(const char* text, ChannelList& list, ReadFailure& failure) noexcept;

// The number of names splitChannelList finds in text, without splitting it.
std::size_t countChannelNames(const char* text) noexcept;

// Index in the caller's list of the first name equal to the token when the
// case of A to Z is ignored, or -1.
std::ptrdiff_t findChannel(const ChannelList& list, const char* token, std::size_t length) noexcept;

#endif
