// The working buffer of a result: rows x columns doubles, column-major, that
// a reader fills and then hands to createResultMatrix.
#ifndef HOST_RESULT_BUFFER_H
#define HOST_RESULT_BUFFER_H

#include <cstddef>
#include <cstdint>

#include "fatal_error.h"
#include "large_buffer.h"

// A zeroed buffer of rows x columns doubles followed by extraDoubles more for
// the reader's own use. Empty, with the fatal error recorded, when the host
// matrix could not take the shape (more than 2147483647 rows or columns) or
// the memory cannot be had.
DoubleBuffer allocateResultBuffer(std::int64_t rows, std::int64_t columns, std::size_t extraDoubles,
                                  FatalError& fatal) noexcept;

#endif
