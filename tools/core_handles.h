// The reading core's handles held for a scope: the handle an open gives
// (even when the open fails) is closed when the scope ends.
#ifndef TOOLS_CORE_HANDLES_H
#define TOOLS_CORE_HANDLES_H

#include <recread.h>

struct BinaryHandle {
    recread_binary* handle = nullptr;
    BinaryHandle() = default;
    BinaryHandle(const BinaryHandle&) = delete;
    BinaryHandle& operator=(const BinaryHandle&) = delete;
    ~BinaryHandle() { recread_binary_close(handle); }
};

struct TextHandle {
    recread_text* handle = nullptr;
    TextHandle() = default;
    TextHandle(const TextHandle&) = delete;
    TextHandle& operator=(const TextHandle&) = delete;
    ~TextHandle() { recread_text_close(handle); }
};

#endif
