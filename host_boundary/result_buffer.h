// Working memory of a result: what a reader holds between reading its input
// and handing the result to the host. Every reader allocation of working
// memory goes through here.
#ifndef HOST_BOUNDARY_RESULT_BUFFER_H
#define HOST_BOUNDARY_RESULT_BUFFER_H

#include <cstddef>
#include <cstdint>

#include "fatal_error.h"
#include "runtime/large_buffer.h"

// True when a host matrix can take rows x columns (at most 2147483647 of
// each); otherwise records "Result of N rows/columns is too large: ...".
bool checkResultShape(std::int64_t rows, std::int64_t columns, FatalError& fatal) noexcept;

// Below this, working memory is always tried (not worth reading the limits for).
inline constexpr std::uint64_t alwaysAffordableBytes = std::uint64_t{64} << 20;

// Whether neededBytes of working memory and host matrix together fit in
// availableBytes (runtime/machine_resources.h), so that a result larger than the
// process can have ends in a message, not in a kill by the kernel.
bool fitsInAvailableMemory(std::uint64_t neededBytes, std::uint64_t availableBytes) noexcept;

// A zeroed buffer of rows x columns doubles (column-major, the result as it
// will be handed over) followed by extraDoubles more for the reader's own
// use. Empty, with the fatal error recorded, when the shape does not pass
// checkResultShape, when the buffer and the host matrix made from it would
// not fit in the memory available, or when the memory cannot be had.
DoubleBuffer allocateResultBuffer(std::int64_t rows, std::int64_t columns, std::size_t extraDoubles,
                                  FatalError& fatal) noexcept;

// bytes zeroed bytes of compact working memory for a result of rows x
// columns doubles. Empty, with the fatal error recorded, when the shape does
// not pass checkResultShape, when these bytes and the host matrix would not
// fit in the memory available, or when the memory cannot be had.
ByteBlock allocateWorkingBytes(std::size_t bytes, std::int64_t rows, std::int64_t columns, FatalError& fatal) noexcept;

#endif
