// Storage of the stand-in's matrices as Octave arrays: every matrix a reader
// creates is an NDArray from the start, so a result reaches Octave without
// a copy.
#ifndef OCTAVE_OCTAVE_ARRAYS_H
#define OCTAVE_OCTAVE_ARRAYS_H

#include <octave/oct.h>

#include <cstddef>

#include "standalone/host_matrix_storage.h"

// The storage to hand to standaloneSetMatrixStorage.
const StandaloneMatrixStorage& octaveArrayStorage();

// The array whose data is data, or null when the storage did not make it.
const NDArray* octaveArrayOf(double* data);

#endif
