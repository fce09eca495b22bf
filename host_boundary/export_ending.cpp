/*
 * Ends an export through the callbacks in state.
 */
#include "export_ending.h"

mxArray* endExport(const ExportState& state, std::int32_t rows, std::int32_t columns, const ResultFill& fill,
                   const char* matFileName, FatalError& fatal) {
    state.closeInput(state.state);
    mxArray* matrix = createFilledMatrix(rows, columns, fill, fatal);
    state.releaseWorkingMemory(state.state);
    // Without a matrix, fatal already holds the reason, and nothing is saved.
    if (matrix != nullptr) saveToMatFile(matFileName, matrix, fatal);
    return matrix;
}
