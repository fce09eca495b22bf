// The shared ending of every export: the working buffer becomes a host
// matrix, and a full read may also store it in a MAT-file as "data".
//
// Calling order in an export: close the input stream -> createResultMatrix ->
// release the working buffers -> saveToMatFile (full reads only) -> raise a
// recorded fatal error, if any -> return the matrix.
#ifndef HOST_RESULT_HANDOFF_H
#define HOST_RESULT_HANDOFF_H

#include <cstdint>

#include "fatal_error.h"
#include "host_api.h"

// A new rows x columns host matrix holding a copy of buffer (column-major).
// When the host cannot make it, records "Unable to create mxArray.\n" and
// returns null. rows may be 0; nothing is copied then.
mxArray* createResultMatrix(const double* buffer, std::int32_t rows, std::int32_t columns, FatalError& fatal);

// Stores matrix as "data" in matFileName; does nothing for a null or empty
// name. A failed store records "Error using matPutVariable on line\n" (the
// file is closed first), a failed close "Error closing file\n".
void saveToMatFile(const char* matFileName, const mxArray* matrix, FatalError& fatal);

#endif
