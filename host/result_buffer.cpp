/*
 * Obtains the zeroed working memory for a result and turns each refusal into a message in fatal.
 * Both allocators run checkResultShape first and return empty when it fails, so the message it
 * recorded is not overwritten by the allocation one.
 */
#include "result_buffer.h"

// Only the upper limits are tested: 2147483647 rows pass, 2147483648 do not. When both counts are
// too large, the rows are reported.
bool checkResultShape(std::int64_t rows, std::int64_t columns, FatalError& fatal) noexcept {
    if (rows > INT32_MAX) {
        formatFatal(fatal, "Result of %lld rows is too large: a host matrix holds at most 2147483647 rows.\n",
                    static_cast<long long>(rows));
        return false;
    }
    if (columns > INT32_MAX) {
        formatFatal(fatal, "Result of %lld columns is too large: a host matrix holds at most 2147483647 columns.\n",
                    static_cast<long long>(columns));
        return false;
    }
    return true;
}

DoubleBuffer allocateResultBuffer(std::int64_t rows, std::int64_t columns, std::size_t extraDoubles,
                                  FatalError& fatal) noexcept {
    if (!checkResultShape(rows, columns, fatal)) return nullptr;
    std::size_t cells = static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns);
    // Comparing against SIZE_MAX - extraDoubles keeps the sum from wrapping round to a small size.
    // A 3 x 2 result with 4 extra asks for 10 doubles.
    DoubleBuffer buffer = cells <= SIZE_MAX - extraDoubles ? allocateDoubles(cells + extraDoubles) : nullptr;
    if (!buffer) {
        formatFatal(fatal, "Unable to allocate the working buffer of %lld x %lld doubles.\n", static_cast<long long>(rows),
                    static_cast<long long>(columns));
    }
    return buffer;
}

ByteBlock allocateWorkingBytes(std::size_t bytes, std::int64_t rows, std::int64_t columns, FatalError& fatal) noexcept {
    if (!checkResultShape(rows, columns, fatal)) return nullptr;
    ByteBlock block = allocateBytes(bytes);
    if (!block) {
        formatFatal(fatal, "Unable to allocate the working buffer of %llu bytes for a result of %lld x %lld doubles.\n",
                    static_cast<unsigned long long>(bytes), static_cast<long long>(rows), static_cast<long long>(columns));
    }
    return block;
}
