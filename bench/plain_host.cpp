// A host whose matrices are plain memory it allocates itself, as a
// MATLAB-style host does: loaded with LD_PRELOAD in front of the stand-in,
// it takes over the matrix functions, so the readers fill memory they did
// not choose. Zeroed as the host's own matrices are (calloc: fresh pages
// from the kernel for large ones), no huge-page advice.
#include <cstdint>
#include <cstdlib>

#include "host_boundary/host_api.h"

namespace {

struct PlainMatrix {
    std::uint64_t rows;
    std::uint64_t columns;
    double* data;
};

}  // namespace

extern "C" {

HOST_API_VISIBLE mxArray* mxCreateDoubleMatrix(HostSize rows, HostSize columns, std::int32_t complexity) {
    if (rows < 0 || columns < 0 || rows > INT32_MAX || columns > INT32_MAX || complexity != 0) return nullptr;
    auto* matrix = static_cast<PlainMatrix*>(std::malloc(sizeof(PlainMatrix)));
    if (matrix == nullptr) return nullptr;
    std::size_t count = static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns);
    matrix->rows = static_cast<std::uint64_t>(rows);
    matrix->columns = static_cast<std::uint64_t>(columns);
    matrix->data = static_cast<double*>(std::calloc(count == 0 ? 1 : count, sizeof(double)));
    if (matrix->data == nullptr) {
        std::free(matrix);
        return nullptr;
    }
    return reinterpret_cast<mxArray*>(matrix);
}

HOST_API_VISIBLE double* mxGetPr(const mxArray* matrix) { return reinterpret_cast<const PlainMatrix*>(matrix)->data; }

HOST_API_VISIBLE std::size_t mxGetM(const mxArray* matrix) { return reinterpret_cast<const PlainMatrix*>(matrix)->rows; }

HOST_API_VISIBLE std::size_t mxGetN(const mxArray* matrix) {
    return reinterpret_cast<const PlainMatrix*>(matrix)->columns;
}

HOST_API_VISIBLE void mxDestroyArray(mxArray* matrix) {
    if (matrix == nullptr) return;
    auto* plain = reinterpret_cast<PlainMatrix*>(matrix);
    std::free(plain->data);
    std::free(plain);
}

}  // extern "C"
