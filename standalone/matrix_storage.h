// Lets a host program supply the storage of the matrices the readers create,
// so that a result can be handed on as one of the host's own arrays without
// copying it. Without a storage set, the stand-in allocates the data itself.
#ifndef STANDALONE_MATRIX_STORAGE_H
#define STANDALONE_MATRIX_STORAGE_H

#include <cstddef>

#include "../host_boundary/host_api.h"
#include "host_matrix_storage.h"

extern "C" {

// Storage for matrices created from now on (null: the stand-in's own). A
// matrix is always released by the storage that allocated it, which must
// stay usable until then. Up to 1024 distinct storages can be set in a
// process; past that (or without memory) the stand-in's own is used.
HOST_API_VISIBLE void standaloneSetMatrixStorage(const StandaloneMatrixStorage* storage);
}

namespace standalone::internal {

// The count = rows x columns doubles of a new matrix, zero-filled; *token
// records who allocated them, for releaseMatrixData.
double* allocateMatrixData(std::size_t rows, std::size_t columns, std::size_t count, std::size_t* token) noexcept;
void releaseMatrixData(double* data, std::size_t token) noexcept;

}  // namespace standalone::internal

#endif
