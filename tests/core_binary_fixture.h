// What the reading core's tests of binary recordings share: handles that
// close themselves, and windows read into fresh memory whose cells outside
// the window are marked, so that a write beyond it shows.
#ifndef TESTS_CORE_BINARY_FIXTURE_H
#define TESTS_CORE_BINARY_FIXTURE_H

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <recread.h>

#include "binrec_fixture.h"

namespace core_binary_testing {

class BinaryHandle {
public:
    BinaryHandle() = default;
    explicit BinaryHandle(const std::string& path) { status = recread_binary_open(path.c_str(), &handle); }
    ~BinaryHandle() { recread_binary_close(handle); }
    BinaryHandle(const BinaryHandle&) = delete;
    BinaryHandle& operator=(const BinaryHandle&) = delete;

    recread_binary* handle = nullptr;
    int status = RECREAD_OK;
};

// A bit pattern no read writes: cells outside the window keep it.
inline double untouched() {
    const std::uint64_t bits = 0x7FF4DEADBEEF0001ull;  // a signalling NaN
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

inline bool isUntouched(double value) {
    const double mark = untouched();
    return std::memcmp(&value, &mark, sizeof value) == 0;
}

struct WindowRead {
    int status = RECREAD_OK;
    std::int64_t rows = -1;
    std::size_t stride = 0;
    std::size_t columns = 0;
    std::vector<double> cells;  // columns x stride, column-major
    const double* column(std::size_t k) const { return cells.data() + k * stride; }
};

// Reads rows first .. first + count - 1 of columns (all when null) into
// memory of stride = count + spare rows per column.
inline WindowRead readWindow(recread_binary* handle, std::int64_t first, std::int64_t count,
                             const std::vector<std::int32_t>* columns, int time, std::size_t spare = 3) {
    WindowRead read;
    recread_binary_info info{};
    recread_binary_info_get(handle, &info);
    read.columns = columns != nullptr ? columns->size() : static_cast<std::size_t>(info.channels) + 1;
    read.stride = static_cast<std::size_t>(count) + spare;
    read.cells.assign(read.columns * read.stride, untouched());
    read.status = recread_binary_read(handle, first, count, columns != nullptr ? columns->data() : nullptr,
                                      columns != nullptr ? static_cast<std::int32_t>(columns->size()) : 0,
                                      read.cells.data(), read.stride, time, &read.rows);
    return read;
}

// Same bits, not only equal values (0.0 and -0.0 differ, NaN matches NaN).
inline bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace core_binary_testing

#endif
