// calllib's arguments as the C parameters they are passed to, converted as
// the numerical host's calllib converts them; a value that cannot be passed
// raises an Octave error with identifier calllib:argumentType or
// calllib:outOfRange.
#ifndef OCTAVE_ARGUMENT_CONVERSION_H
#define OCTAVE_ARGUMENT_CONVERSION_H

#include <octave/oct.h>

#include <cstdint>
#include <optional>
#include <string>

// For a const char* parameter: a character row vector (or '') as its bytes,
// or, for [] (any empty numeric array or cell), nothing: a null pointer.
std::optional<std::string> textArgument(const octave_value& value, int position, const std::string& function);

// For an int32_t parameter: a real scalar of any numeric class, or a logical
// scalar, rounded to the nearest integer with halves away from zero (2.5 is
// 3, -2.5 is -3, as int32() rounds); a value whose rounded form lies outside
// -2^31 .. 2^31-1, and NaN, do not fit and are refused.
std::int32_t integerArgument(const octave_value& value, int position, const std::string& function);

#endif
