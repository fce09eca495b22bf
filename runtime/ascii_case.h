// The one way the readers compare names and keys: the letters A to Z match
// a to z, every other byte only itself (no locale, no other alphabet).
#ifndef RUNTIME_ASCII_CASE_H
#define RUNTIME_ASCII_CASE_H

#include <cstddef>

inline unsigned char foldAsciiCase(char c) noexcept {
    auto byte = static_cast<unsigned char>(c);
    return byte >= 'A' && byte <= 'Z' ? static_cast<unsigned char>(byte + ('a' - 'A')) : byte;
}

// Three-way comparison of two byte strings with A to Z folded to a to z.
inline int compareAsciiFolded(const char* a, std::size_t aLength, const char* b, std::size_t bLength) noexcept {
    std::size_t common = aLength < bLength ? aLength : bLength;
    for (std::size_t i = 0; i < common; ++i) {
        unsigned char x = foldAsciiCase(a[i]);
        unsigned char y = foldAsciiCase(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    if (aLength == bLength) return 0;
    return aLength < bLength ? -1 : 1;
}

inline bool equalsAsciiFolded(const char* a, std::size_t aLength, const char* b, std::size_t bLength) noexcept {
    return aLength == bLength && compareAsciiFolded(a, aLength, b, bLength) == 0;
}

#endif
