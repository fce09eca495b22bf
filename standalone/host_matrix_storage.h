/* The storage of matrix data a host program may give the stand-in
 * (standaloneSetMatrixStorage, matrix_storage.h). Plain C and on its own, so
 * that a host with an mxArray of its own (Octave's engine) includes it as it
 * is. */
#ifndef STANDALONE_HOST_MATRIX_STORAGE_H
#define STANDALONE_HOST_MATRIX_STORAGE_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* allocate: rows x columns zero doubles, or null when they cannot be had.
 * release: gives back what allocate returned. Both are called only from the
 * thread that runs the host call, and must not throw. */
typedef struct StandaloneMatrixStorage {
    double* (*allocate)(size_t rows, size_t columns, void* context);
    void (*release)(double* data, void* context);
    void* context;
} StandaloneMatrixStorage;

#ifdef __cplusplus
}
#endif

#endif
