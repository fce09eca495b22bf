// Counting the values of a stretch of a data line without converting them.
#ifndef CORE_TEXT_TOKEN_COUNTING_H
#define CORE_TEXT_TOKEN_COUNTING_H

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstddef>

// Bytes that end or change the collection of a token; all others, tab
// included, are simply part of it.
inline bool isTokenControl(char c) noexcept { return c == ' ' || c == '\n' || c == '\r' || c == ','; }

// Non-empty tokens ended by a blank in [p, end), which holds no line feed
// and no carriage return: blanks that follow a byte other than a blank.
// pending: a non-empty token runs into p (otherwise p counts as following a
// blank); on return, whether one runs out of end.
inline std::size_t countBlankEndedTokens(const char* p, const char* end, bool& pending) noexcept {
    if (p == end) return 0;
    // The first byte follows what came before p.
    std::size_t count = *p == ' ' && pending ? 1 : 0;
    const char* q = p + 1;
#if defined(__SSE2__)
    // Sixteen bytes at a time, each compared with the byte before it; the
    // matches are summed in sixteen byte counters, added up before any can
    // pass 255 (no population count instruction needed).
    const __m128i blank = _mm_set1_epi8(' ');
    const __m128i zero = _mm_setzero_si128();
    while (end - q >= 16) {
        const std::size_t blocks = std::min<std::size_t>(static_cast<std::size_t>(end - q) / 16, 255);
        __m128i counters = zero;
        for (std::size_t block = 0; block < blocks; ++block, q += 16) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
            const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q - 1));
            const __m128i ends = _mm_andnot_si128(_mm_cmpeq_epi8(before, blank), _mm_cmpeq_epi8(bytes, blank));
            counters = _mm_sub_epi8(counters, ends);  // a match is -1
        }
        const __m128i sums = _mm_sad_epu8(counters, zero);
        count += static_cast<std::size_t>(_mm_cvtsi128_si32(sums)) +
                 static_cast<std::size_t>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
    }
#endif
    for (; q < end; ++q) count += q[0] == ' ' && q[-1] != ' ';
    pending = end[-1] != ' ';
    return count;
}

#endif
