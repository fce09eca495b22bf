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
#ifndef TXTREC_NUMBER_CONVERSION_H
#define TXTREC_NUMBER_CONVERSION_H

#include <charconv>
#include <system_error>

// The general case: any bytes from begin to end.
double convertDecimal(const char* begin, const char* end) noexcept;

// The value of a number that std::from_chars found out of range between
// begin and end (a plain decimal, no leading white space or "+").
double outOfRangeValue(const char* begin, const char* end) noexcept;

inline bool isDecimalDigit(char c) noexcept { return static_cast<unsigned char>(c - '0') < 10; }

#endif
