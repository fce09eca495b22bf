// How every export ends, in one place: close the input, create the host
// matrix and fill it from the working memory, release the working memory,
// save the MAT-file (full reads), and, as the very last act, raise a fatal
// error recorded on the way.
#ifndef HOST_BOUNDARY_EXPORT_ENDING_H
#define HOST_BOUNDARY_EXPORT_ENDING_H

#include <cstdint>

#include "fatal_error.h"
#include "host_api.h"
#include "result_handoff.h"

// What an export's working state offers its ending. Each step releases
// what it names; none calls the host.
struct ExportState {
    void (*closeInput)(void* state) noexcept;
    void (*releaseWorkingMemory)(void* state) noexcept;
    void* state;
};

// Closes the input, creates the rows x columns host matrix filled by fill,
// releases the working memory, and saves the matrix to matFileName unless
// that is null or empty. The matrix, or null with fatal recorded when the
// host cannot make it; after a failed save, fatal is recorded and the
// matrix is returned, to be given up when the error is raised.
mxArray* endExport(const ExportState& state, std::int32_t rows, std::int32_t columns, const ResultFill& fill,
                   const char* matFileName, FatalError& fatal);

// Runs body(fatal), which owns every buffer and stream of the call and has
// released them all when it returns, then raises what it recorded. Both
// frames hold only plain data, so a host that ends the call by a jump
// leaves nothing behind.
template <class Body>
mxArray* runExport(Body&& body) {
    FatalError fatal{};
    mxArray* matrix = body(fatal);
    raiseIfFatal(fatal);
    return matrix;
}

#endif
