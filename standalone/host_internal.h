// What the stand-in's three libraries share among themselves, not with hosts.
#ifndef STANDALONE_HOST_INTERNAL_H
#define STANDALONE_HOST_INTERNAL_H

#include <cstddef>
#include <cstdint>

#include "../file_writer/save_console.h"
#include "standalone_host.h"

namespace standalone::internal {

// Matrices created from now on belong to the call that starts here; returns a
// mark to hand to endCallMatrices.
HOST_API_VISIBLE std::size_t beginCallMatrices();
// Ends that call's ownership: on failure its matrices are destroyed, otherwise
// they pass to the host program.
HOST_API_VISIBLE void endCallMatrices(std::size_t mark, bool failed);

// A host call begins: the count of its worker threads starts again.
HOST_API_VISIBLE void beginWorkerCensus();

// A rows x columns matrix over data, which stays the host program's:
// mxDestroyArray releases the matrix only. Outside a host call only (null
// inside one, or without memory); counted by liveMatrices like any other.
HOST_API_VISIBLE mxArray* borrowMatrix(std::size_t rows, std::size_t columns, double* data) noexcept;

// True when the operation is to fail now (fault injection).
HOST_API_VISIBLE bool faultDue(Fault fault);

// writeConsole, the console itself, is declared in file_writer/save_console.h:
// the file writer prints a failed save's line with it.

// The size of double data from which a MAT-file is saved as 7.3 (setMat73Threshold),
// for libmat's struct variables.
std::uint64_t mat73ThresholdBytes();

}  // namespace standalone::internal

#endif
