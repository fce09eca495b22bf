#include "number_conversion.h"

#include <limits>

namespace {

bool isSkippedSpace(char c) noexcept { return c == '\t' || c == '\v' || c == '\f'; }

}  // namespace

double outOfRangeValue(const char* begin, const char* end) noexcept {
    const char* p = begin;
    bool negative = false;
    if (p < end && (*p == '-' || *p == '+')) negative = *p++ == '-';
    // Decimal exponent of the leading significant digit, without the written exponent.
    long long leading = 0;
    bool seenSignificant = false;
    long long integerDigits = 0;
    for (; p < end && isDecimalDigit(*p); ++p) {
        if (*p != '0') seenSignificant = true;
        if (seenSignificant) ++integerDigits;
    }
    if (seenSignificant) {
        leading = integerDigits - 1;
    } else if (p < end && *p == '.') {
        long long zeros = 0;
        for (++p; p < end && *p == '0'; ++p) ++zeros;
        leading = -(zeros + 1);
    }
    while (p < end && *p != 'e' && *p != 'E') ++p;
    long long exponent = 0;
    if (p < end) {
        ++p;
        bool negativeExponent = false;
        if (p < end && (*p == '-' || *p == '+')) negativeExponent = *p++ == '-';
        for (; p < end && isDecimalDigit(*p); ++p) {
            if (exponent < (1LL << 40)) exponent = exponent * 10 + (*p - '0');
        }
        if (negativeExponent) exponent = -exponent;
    }
    // from_chars reports out of range only beyond the largest double or below
    // half the smallest one, so the sign of the decimal exponent tells which.
    double magnitude = leading + exponent > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    return negative ? -magnitude : magnitude;
}

double convertDecimal(const char* begin, const char* end) noexcept {
    const char* p = begin;
    while (p < end && isSkippedSpace(*p)) ++p;
    // std::from_chars takes "-" but not "+", and it also takes "inf" and
    // "nan": hand it only text that starts the way the grammar allows.
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
    if (p == end) return 0.0;
    if (!isDecimalDigit(*p) && !(*p == '.' && p + 1 < end && isDecimalDigit(p[1]))) return 0.0;
    double value = 0.0;
    std::from_chars_result result = std::from_chars(p, end, value);
    if (result.ec == std::errc::result_out_of_range) {
        value = outOfRangeValue(p, result.ptr);
    } else if (result.ec != std::errc()) {
        return 0.0;
    }
    return negative ? -value : value;
}
