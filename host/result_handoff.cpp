/*
 * Copies a finished working buffer into a new host matrix and optionally stores that matrix in a
 * MAT-file. Failures are recorded in fatal and not raised here, so the caller can still release
 * its memory.
 */
#include "result_handoff.h"

#include <cstddef>
#include <cstring>

mxArray* createResultMatrix(const double* buffer, std::int32_t rows, std::int32_t columns, FatalError& fatal) {
    mxArray* matrix = mxCreateDoubleMatrix(rows, columns, 0);
    if (matrix == nullptr) {
        setFatal(fatal, "Unable to create mxArray.\n");
        return nullptr;
    }
    // Widened before multiplying: 70000 x 70000 is 4900000000, too large for a 32-bit product.
    std::size_t count = static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns);
    if (count > 0) std::memcpy(mxGetPr(matrix), buffer, count * sizeof(double));
    return matrix;
}

void saveToMatFile(const char* matFileName, const mxArray* matrix, FatalError& fatal) {
    if (matFileName == nullptr || matFileName[0] == '\0') return;
    MATFile* file = matOpen(matFileName, "w");
    if (matPutVariable(file, "data", matrix) != 0) {
        // Close the handle so that nothing is left open; the store has failed already.
        matClose(file);
        setFatal(fatal, "Error using matPutVariable on line\n");
        return;
    }
    if (matClose(file) != 0) setFatal(fatal, "Error closing file\n");
}
