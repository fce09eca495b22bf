// Storage of the stand-in's matrices as Octave arrays: every matrix a reader
// creates is an NDArray from the start, so a result reaches Octave without
// a copy.
#ifndef OCTAVE_OCTAVE_ARRAYS_H
#define OCTAVE_OCTAVE_ARRAYS_H

#include <octave/oct.h>

#include <cstddef>

extern "C" {
// As standalone/matrix_storage.h declares it (that header is not included
// here: Octave has an mxArray of its own).
struct StandaloneMatrixStorage {
    double* (*allocate)(std::size_t rows, std::size_t columns, void* context);
    void (*release)(double* data, void* context);
    void* context;
};
}

// The storage to hand to standaloneSetMatrixStorage.
const StandaloneMatrixStorage& octaveArrayStorage();

// The array whose data is data, or null when the storage did not make it.
const NDArray* octaveArrayOf(double* data);

#endif
