// Decimal text to double, independent of the process locale: "." is always
// the decimal point.
//
// Grammar of a number: an optional "+" or "-", then digits with an optional
// fraction after ".", at least one digit in all, then an optional exponent of
// "e" or "E", an optional sign and at least one digit. Conversion stops at
// the first byte that does not fit; text without a number gives 0.0. Leading
// tabs, vertical tabs and form feeds are skipped, as the C library skips
// white space (blanks, line feeds and carriage returns never reach a token).
// No "inf", "nan" or hexadecimal forms. The result is the correctly rounded
// double; magnitudes out of range give infinity, a rounded tiny value or zero
// with the number's sign, as the C library's conversion does.
#ifndef CORE_TEXT_NUMBER_CONVERSION_H
#define CORE_TEXT_NUMBER_CONVERSION_H

#include <bit>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <system_error>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The general case: any bytes from begin to end.
double convertDecimal(const char* begin, const char* end) noexcept;

// The value of a number that std::from_chars found out of range between
// begin and end (a plain decimal, no leading white space or "+").
double outOfRangeValue(const char* begin, const char* end) noexcept;

inline bool isDecimalDigit(char c) noexcept { return static_cast<unsigned char>(c - '0') < 10; }

namespace short_decimal {

inline constexpr double powersOfTen[20] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,
                                           1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19};
inline constexpr std::uint64_t integerPowersOfTen[9] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};

// Eight bytes as they stand in memory, the first in the lowest byte.
inline std::uint64_t loadEight(const char* p) noexcept {
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    return word;
}

// How many of the eight bytes of word, from the first on, are digits.
inline int leadingDigits(std::uint64_t word) noexcept {
    constexpr std::uint64_t high = 0x8080808080808080ULL;
    std::uint64_t x = word ^ 0x3030303030303030ULL;  // digits become 0 to 9
    // A byte's high bit ends up set when it is 10 or more; no borrow crosses bytes.
    std::uint64_t notDigit = (((x | high) - 0x0A0A0A0A0A0A0A0AULL) | x) & high;
    return notDigit == 0 ? 8 : std::countr_zero(notDigit) / 8;
}

// The value of the first count (1 to 8) bytes of word, all digits.
inline std::uint64_t digitsValue(std::uint64_t word, int count) noexcept {
    // Bytes past the digits may borrow from bytes further on, never from the
    // digits; the shift drops them all and puts zeros before the digits.
    std::uint64_t value = (word - 0x3030303030303030ULL) << (8 * (8 - count));
    value = value * 10 + (value >> 8);
    return (((value & 0x000000FF000000FFULL) * (100 + (1000000ULL << 32))) +
            (((value >> 16) & 0x000000FF000000FFULL) * (1 + (10000ULL << 32)))) >> 32;
}

// digits / 10^fractionDigits, correctly rounded, with the sign put in without
// a branch: the signs of data values follow no pattern a predictor could learn.
inline double quotient(std::uint64_t digits, std::ptrdiff_t fractionDigits, bool negative) noexcept {
    double magnitude = static_cast<double>(digits) / powersOfTen[fractionDigits];
    return std::bit_cast<double>(std::bit_cast<std::uint64_t>(magnitude) | (std::uint64_t{negative} << 63));
}

// Bit i set when p[i] is a blank, for the 64 bytes from p on.
inline std::uint64_t blankBits(const char* p) noexcept {
#if defined(__SSE2__)
    const __m128i blank = _mm_set1_epi8(' ');
    std::uint64_t bits = 0;
    for (int i = 0; i < 4; ++i) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
        const auto matches = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, blank)));
        bits |= std::uint64_t{matches} << (16 * i);
    }
    return bits;
#else
    constexpr std::uint64_t low7 = 0x7F7F7F7F7F7F7F7FULL;
    std::uint64_t bits = 0;
    for (int i = 0; i < 8; ++i) {
        const std::uint64_t x = loadEight(p + 8 * i) ^ 0x2020202020202020ULL;
        // The high bit of every byte that is zero, and of no other.
        const std::uint64_t zeros = ~(((x & low7) + low7) | x | low7);
        bits |= ((zeros >> 7) * 0x0102040810204080ULL >> 56) << (8 * i);
    }
    return bits;
#endif
}

// A short plain decimal taken apart: its value is digits / 10^fractionCount
// with the sign.
struct ShortToken {
    std::uint64_t digits;
    unsigned fractionCount;
    bool negative;
};

// The token of length bytes at p when it is an optional "-" followed by one
// to eight bytes, all digits but at most one full stop, at least one digit.
// p to p + 9 must be readable.
inline bool decodeShortToken(const char* p, unsigned length, ShortToken& token) noexcept {
    constexpr std::uint64_t high = 0x8080808080808080ULL;
    const bool negative = *p == '-';
    const unsigned count = length - negative;
    if (count - 1 >= 8) return false;  // no byte after the sign, or more than eight
    const std::uint64_t word = loadEight(p + negative);
    const std::uint64_t x = word ^ 0x3030303030303030ULL;  // digits become 0 to 9
    const std::uint64_t inToken = ~std::uint64_t{0} >> (64 - 8 * count);
    // The high bit of each byte of the token that is no digit.
    const std::uint64_t other = (((x | high) - 0x0A0A0A0A0A0A0A0AULL) | x) & high & inToken;
    if ((other & (other - 1)) != 0) return false;
    const unsigned stop = static_cast<unsigned>(std::countr_zero(other)) / 8;  // 8 when there is none
    if (other != 0 && static_cast<char>(word >> (8 * stop)) != '.') return false;
    const unsigned digitCount = count - (other != 0);
    if (digitCount == 0) return false;
    // The digits closed up over the full stop: the bytes after it move down by one.
    const std::uint64_t before = (other >> 7) - 1;  // the bytes before the full stop; all when none
    const std::uint64_t joined = (word & before) | ((word >> 8) & ~before);
    token.digits = digitsValue(joined, static_cast<int>(digitCount));
    token.fractionCount = other != 0 ? count - 1 - stop : 0;
    token.negative = negative;
    return true;
}

// The values of two short tokens into out[0] and out[1], both divisions in
// one instruction where there is one for two (each rounded as on its own).
inline void storeQuotients(const ShortToken& a, const ShortToken& b, double* out) noexcept {
#if defined(__SSE2__)
    const __m128d numerators = _mm_set_pd(static_cast<double>(b.digits), static_cast<double>(a.digits));
    const __m128d denominators = _mm_set_pd(powersOfTen[b.fractionCount], powersOfTen[a.fractionCount]);
    const __m128i signs = _mm_set_epi64x(static_cast<long long>(std::uint64_t{b.negative} << 63),
                                         static_cast<long long>(std::uint64_t{a.negative} << 63));
    _mm_storeu_pd(out, _mm_or_pd(_mm_div_pd(numerators, denominators), _mm_castsi128_pd(signs)));
#else
    out[0] = quotient(a.digits, a.fractionCount, a.negative);
    out[1] = quotient(b.digits, b.fractionCount, b.negative);
#endif
}

}  // namespace short_decimal

// Converts the short plain decimals (see decodeShortToken) from p on, each
// ended by one blank, into out: two at a time, the blanks of 64 bytes found
// at once, so that finding where a token ends never waits for the one
// before. Stops before a token that is not such a number, before limit - 1,
// or where fewer than 80 bytes are left before end; p and out are moved past
// what was converted. Each value is the correctly rounded one (at most 8
// digits: the integer and the power of ten are exact doubles).
inline void convertBlankEndedRun(const char*& p, const char* end, double*& out, const double* limit) noexcept {
    using namespace short_decimal;
    while (end - p >= 80 && limit - out >= 2) {
        const std::uint64_t blanks = blankBits(p);
        unsigned at = 0;
        while (at < 64 && limit - out >= 2) {
            const std::uint64_t ahead = blanks >> at;
            if (ahead == 0) break;  // the token runs past these 64 bytes
            const unsigned length = static_cast<unsigned>(std::countr_zero(ahead));
            ShortToken first;
            if (!decodeShortToken(p + at, length, first)) {
                p += at;
                return;
            }
            const unsigned next = at + length + 1;
            const std::uint64_t nextAhead = next < 64 ? blanks >> next : 0;
            const unsigned nextLength = static_cast<unsigned>(std::countr_zero(nextAhead | (std::uint64_t{1} << 63)));
            ShortToken second;
            if (nextAhead != 0 && decodeShortToken(p + next, nextLength, second)) {
                storeQuotients(first, second, out);
                out += 2;
                at = next + nextLength + 1;
            } else {
                *out++ = quotient(first.digits, first.fractionCount, first.negative);
                at = next;
            }
        }
        if (at == 0) return;
        p += at;
    }
}

// Length of the token at p when a blank ends it within 16 bytes; p to p + 16
// must be readable.
inline bool blankEndedLength(const char* p, std::size_t& length) noexcept {
    using namespace short_decimal;
    constexpr std::uint64_t ones = 0x0101010101010101ULL;
    constexpr std::uint64_t high = 0x8080808080808080ULL;
    // Bytes that equal a blank become 0; the lowest flagged byte is the first zero.
    std::uint64_t x = loadEight(p) ^ 0x2020202020202020ULL;
    std::uint64_t blanks = (x - ones) & ~x & high;
    if (blanks != 0) {
        length = static_cast<std::size_t>(std::countr_zero(blanks) / 8);
        return true;
    }
    x = loadEight(p + 8) ^ 0x2020202020202020ULL;
    blanks = (x - ones) & ~x & high;
    if (blanks == 0) return false;
    length = 8 + static_cast<std::size_t>(std::countr_zero(blanks) / 8);
    return true;
}

// The value of the token of length bytes at p when it is a plain decimal:
// an optional "-", up to seven digits, an optional full stop with up to
// eight digits, at least one digit in all. Up to p + 32 must be readable.
// Where the token ends is known beforehand, so reading the next token need
// not wait for this one's digits.
inline bool convertPlainToken(const char* p, std::size_t length, double& value) noexcept {
    using namespace short_decimal;
    bool negative = *p == '-';
    const char* start = p + negative;
    std::size_t count = length - negative;
    if (count == 0) return false;
    std::uint64_t word = loadEight(start);
    std::size_t integerCount = static_cast<std::size_t>(leadingDigits(word));
    std::uint64_t digits = integerCount > 0 && integerCount < 8 ? digitsValue(word, static_cast<int>(integerCount)) : 0;
    if (integerCount == count && count < 8) {
        value = quotient(digits, 0, negative);
        return true;
    }
    if (integerCount >= 8 || start[integerCount] != '.') return false;
    std::size_t fractionCount = count - integerCount - 1;
    std::uint64_t fractionWord = loadEight(start + integerCount + 1);
    if (static_cast<std::size_t>(leadingDigits(fractionWord)) != fractionCount || integerCount + fractionCount == 0) {
        return false;
    }
    if (fractionCount > 0) {
        digits = digits * integerPowersOfTen[fractionCount] + digitsValue(fractionWord, static_cast<int>(fractionCount));
    }
    value = quotient(digits, static_cast<std::ptrdiff_t>(fractionCount), negative);
    return true;
}

// The quick case of the same conversion, for text that starts with a digit or
// "-": a plain decimal (optional "-", digits, optional fraction after ".") of
// at most 19 digits whose digits, read as one integer, do not exceed 2^53.
// That integer and the power of ten of the fraction are then exact doubles,
// so their quotient is the correctly rounded value. stop is set to the first
// byte after the digits. False when the text is not such a number (an
// exponent follows, too many digits, no digits): the general conversion
// decides then.
inline bool convertShortDecimal(const char* p, const char* end, const char*& stop, double& value) noexcept {
    using namespace short_decimal;
    bool negative = p < end && *p == '-';
    p += negative;
    if (end - p >= 24) {
        // Room to look at eight bytes at a time: up to seven digits before
        // and seven after the full stop.
        std::uint64_t word = loadEight(p);
        int integerCount = leadingDigits(word);
        if (integerCount < 8) {
            std::uint64_t digits = integerCount > 0 ? digitsValue(word, integerCount) : 0;
            const char* q = p + integerCount;
            int fractionCount = 0;
            if (*q == '.') {
                std::uint64_t fractionWord = loadEight(q + 1);
                fractionCount = leadingDigits(fractionWord);
                if (fractionCount < 8) {
                    if (fractionCount > 0) {
                        digits = digits * integerPowersOfTen[fractionCount] + digitsValue(fractionWord, fractionCount);
                    }
                    q += 1 + fractionCount;
                }
            }
            if (fractionCount < 8) {
                stop = q;
                if (integerCount + fractionCount == 0 || *q == 'e' || *q == 'E') return false;
                value = quotient(digits, fractionCount, negative);
                return true;
            }
        }
    }
    std::uint64_t digits = 0;
    const char* start = p;
    for (; p < end && isDecimalDigit(*p); ++p) digits = digits * 10 + static_cast<std::uint64_t>(*p - '0');
    std::ptrdiff_t total = p - start;
    std::ptrdiff_t fractionDigits = 0;
    if (p < end && *p == '.') {
        const char* fraction = ++p;
        for (; p < end && isDecimalDigit(*p); ++p) digits = digits * 10 + static_cast<std::uint64_t>(*p - '0');
        fractionDigits = p - fraction;
        total += fractionDigits;
    }
    stop = p;
    // Beyond 19 digits the integer may have wrapped; it is not used then.
    if (total == 0 || total > 19 || digits > (std::uint64_t{1} << 53)) return false;
    if (p < end && (*p == 'e' || *p == 'E')) return false;
    value = quotient(digits, fractionDigits, negative);
    return true;
}

#endif
