/*
 * Turns single calllib arguments into C++ values, or raises an Octave error that names the
 * argument's position and the function. Callers get a usable value or don't get control back,
 * since error_with_id throws and neither function has a failure result. Text comes back as an
 * owned string, so a caller that passes its c_str() on must keep that string alive during the
 * call.
 */
#include "argument_conversion.h"

#include <cmath>
#include <cstdio>

std::optional<std::string> textArgument(const octave_value& value, int position, const std::string& function) {
    // '' has zero rows and passes here as an empty string, so it stays distinct from [], which
    // becomes nullopt below.
    if (value.is_string() && (value.rows() <= 1 || value.isempty())) {
        std::string text = value.string_value();
        // C code would stop reading at the first NUL and see a shortened text.
        if (text.find('\0') != std::string::npos)
            error_with_id("calllib:argumentType", "calllib: argument %d of %s must not contain a NUL character",
                          position, function.c_str());
        return text;
    }
    if (value.isempty() && (value.isnumeric() || value.iscell())) return std::nullopt;
    error_with_id("calllib:argumentType", "calllib: argument %d of %s must be a character string or []", position,
                  function.c_str());
}

std::int32_t integerArgument(const octave_value& value, int position, const std::string& function) {
    if (!(value.isnumeric() || value.islogical()) || value.iscomplex() || value.numel() != 1)
        error_with_id("calllib:argumentType", "calllib: argument %d of %s must be a real numeric scalar (or a logical one)",
                      position, function.c_str());
    // Every integer class's values in and near the int32 range are exact as doubles.
    double number = value.double_value();
    // NaN compares false with both bounds, so the range test below would let it through to the
    // cast.
    if (std::isnan(number))
        error_with_id("calllib:outOfRange", "calllib: argument %d of %s is NaN, which no int32_t can hold", position,
                      function.c_str());
    // Rounding comes before the range test: 2147483647.4 becomes 2147483647 and passes, while
    // 2147483647.5 becomes 2147483648 and is refused.
    double rounded = std::round(number);
    if (rounded < INT32_MIN || rounded > INT32_MAX) {
        char shown[32];
        if (std::isinf(number)) std::snprintf(shown, sizeof shown, "%s", number < 0 ? "-Inf" : "Inf");
        else std::snprintf(shown, sizeof shown, "%.17g", number);
        error_with_id("calllib:outOfRange",
                      "calllib: argument %d of %s, %s, does not fit the parameter's type int32_t "
                      "(-2147483648 to 2147483647)",
                      position, function.c_str(), shown);
    }
    return static_cast<std::int32_t>(rounded);
}
