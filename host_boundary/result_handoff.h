// The shared ending of every export: the working memory becomes a host
// matrix, and a full read may also store it in a MAT-file as "data".
//
// Calling order in an export: close the input stream -> create and fill the
// host matrix -> release the working memory -> saveToMatFile (full reads
// only) -> raise a recorded fatal error, if any -> return the matrix.
// host_boundary/export_ending.h holds that order once for every export.
#ifndef HOST_BOUNDARY_RESULT_HANDOFF_H
#define HOST_BOUNDARY_RESULT_HANDOFF_H

#include <cstddef>
#include <cstdint>

#include "fatal_error.h"
#include "host_api.h"

// What a reader's working memory offers the hand-off: it writes the whole
// result, rows x columns doubles in column-major order, into the host's
// storage (which may hold anything before). It may use worker threads; all
// have ended when it returns. It cannot fail: everything it needs was read
// and allocated before.
struct ResultFill {
    void (*fill)(const void* source, double* destination) noexcept;
    const void* source;
};

// A new rows x columns host matrix filled by fill. When the host cannot make
// it, records "Unable to create mxArray.\n" and returns null.
mxArray* createFilledMatrix(std::int32_t rows, std::int32_t columns, const ResultFill& fill, FatalError& fatal);

// A fill that copies a column-major buffer of rows x columns doubles.
struct BufferCopy {
    const double* buffer;
    std::size_t count;  // rows x columns
    // When not 0: the buffer is a large block of this size as mapped, no
    // longer needed once copied, whose pages each thread gives back as soon
    // as it has copied them (the block itself is released afterwards).
    std::size_t mappedBytes = 0;
};
ResultFill copyFill(const BufferCopy& copy) noexcept;

// A new rows x columns host matrix holding a copy of buffer (column-major).
// When the host cannot make it, records "Unable to create mxArray.\n" and
// returns null. rows may be 0; nothing is copied then.
mxArray* createResultMatrix(const double* buffer, std::int32_t rows, std::int32_t columns, FatalError& fatal);

// Stores matrix as "data" in matFileName; does nothing for a null or empty
// name. A failed store records "Error using matPutVariable on line\n" (the
// file is closed first), a failed close "Error closing file\n".
void saveToMatFile(const char* matFileName, const mxArray* matrix, FatalError& fatal);

#endif
