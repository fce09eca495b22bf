// Counting the values of a stretch of a data line without converting them.
#ifndef TXTREC_TOKEN_COUNTING_H
#define TXTREC_TOKEN_COUNTING_H

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <bit>
#include <cstddef>

// Bytes that end or change the collection of a token; all others, tab
// included, are simply part of it.
inline bool isTokenControl(char c) noexcept { return c == ' ' || c == '\n' || c == '\r' || c == ','; }

// Non-empty tokens ended by a blank in [p, end), which holds no line feed
// and no carriage return: blanks that follow a byte other than a blank.
// pending: a non-empty token runs into p (otherwise p counts as following a
// blank); on return, whether one runs out of end.
inline std::size_t countBlankEndedTokens(const char* p, const char* end, bool& pending) noexcept {
    std::size_t count = 0;
    unsigned previousBlank = pending ? 0u : 1u;
#if defined(__SSE2__)
    const __m128i blank = _mm_set1_epi8(' ');
    for (; end - p >= 16; p += 16) {
        __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        auto blanks = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, blank)));
        unsigned after = (blanks << 1) | previousBlank;
        count += static_cast<std::size_t>(std::popcount(blanks & ~after & 0xFFFFu));
        previousBlank = (blanks >> 15) & 1u;
    }
#endif
    for (; p < end; ++p) {
        unsigned isBlank = *p == ' ';
        count += isBlank & (previousBlank ^ 1u);
        previousBlank = isBlank;
    }
    pending = previousBlank == 0;
    return count;
}

#endif
