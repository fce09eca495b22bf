// The reading core's binary read as the test of recread convert's children
// sees it: preloaded into recread (LD_PRELOAD, inherited by its children) in
// front of librecread, recread_binary_read writes into every cell it is asked
// for the value of RECREAD_THREADS in the process that runs it (-1 when
// unset), so that each child's share of the cores can be read from its
// output. Everything else is the real core.
#include <algorithm>
#include <cstdlib>

#include <recread.h>

extern "C" RECREAD_API int recread_binary_read(recread_binary* handle, int64_t first, int64_t count,
                                               const int32_t* columns, int32_t column_count, double* destination,
                                               size_t stride, int, int64_t* rows_read) {
    recread_binary_info info{};
    if (int status = recread_binary_info_get(handle, &info); status != RECREAD_OK) return status;
    const int64_t rows = std::max<int64_t>(0, std::min<int64_t>(count, info.rows - first));
    const int32_t listed = columns == nullptr ? info.channels + 1 : column_count;
    const char* threads = std::getenv("RECREAD_THREADS");
    const double value = threads == nullptr ? -1.0 : std::strtod(threads, nullptr);
    for (int32_t k = 0; k < listed; ++k) std::fill_n(destination + static_cast<size_t>(k) * stride, rows, value);
    if (rows_read != nullptr) *rows_read = rows;
    return RECREAD_OK;
}
