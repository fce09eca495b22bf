/*
 * Allocates working memory for a result only after two checks: the shape must suit a host matrix,
 * and the working memory plus that matrix must fit in the memory available. Byte counts saturate
 * at UINT64_MAX instead of wrapping, so a huge request cannot pass as a small one.
 */
#include "result_buffer.h"

#include "runtime/machine_resources.h"
#include "messages.h"

namespace {

constexpr std::uint64_t doubleBytes = sizeof(double);

// a + b, or UINT64_MAX when that does not fit.
std::uint64_t saturatingSum(std::uint64_t a, std::uint64_t b) noexcept { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

std::uint64_t matrixBytes(std::int64_t rows, std::int64_t columns) noexcept {
    const auto cells = static_cast<std::uint64_t>(rows) * static_cast<std::uint64_t>(columns);  // both below 2^31
    // The largest shape has nearly 2^62 cells, whose 8 bytes each would need about 2^65, so the
    // limit is tested by division before multiplying.
    return cells > UINT64_MAX / doubleBytes ? UINT64_MAX : cells * doubleBytes;
}

// The working memory and, after it, the host matrix, both alive at once.
bool affordable(std::uint64_t workingBytes, std::int64_t rows, std::int64_t columns) noexcept {
    const std::uint64_t needed = saturatingSum(workingBytes, matrixBytes(rows, columns));
    // Small requests return before the available memory is looked up. A 10000 x 1000 result
    // without extras needs 80000000 bytes twice, 160000000 in all, which is above the 67108864
    // threshold, so the lookup decides.
    return needed < alwaysAffordableBytes || fitsInAvailableMemory(needed, availableMemoryBytes());
}

}  // namespace

bool fitsInAvailableMemory(std::uint64_t neededBytes, std::uint64_t availableBytes) noexcept {
    // A need exactly equal to what is available still fits.
    return neededBytes < alwaysAffordableBytes || neededBytes <= availableBytes;
}

bool checkResultShape(std::int64_t rows, std::int64_t columns, FatalError& fatal) noexcept {
    if (rows > INT32_MAX) {
        formatFatal(fatal, host_messages::tooManyRows, static_cast<long long>(rows));
        return false;
    }
    if (columns > INT32_MAX) {
        formatFatal(fatal, host_messages::tooManyColumns, static_cast<long long>(columns));
        return false;
    }
    return true;
}

DoubleBuffer allocateResultBuffer(std::int64_t rows, std::int64_t columns, std::size_t extraDoubles,
                                  FatalError& fatal) noexcept {
    if (!checkResultShape(rows, columns, fatal)) return nullptr;
    std::size_t cells = static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns);
    DoubleBuffer buffer;
    // The buffer stays empty if either test fails, so a refusal and a failed allocation end in the
    // same message below.
    if (cells <= SIZE_MAX - extraDoubles &&
        affordable(saturatingSum(matrixBytes(rows, columns), extraDoubles * doubleBytes), rows, columns)) {
        buffer = allocateDoubles(cells + extraDoubles);
    }
    if (!buffer) {
        formatFatal(fatal, host_messages::cannotAllocateWorkingDoubles, static_cast<long long>(rows),
                    static_cast<long long>(columns));
    }
    return buffer;
}

ByteBlock allocateWorkingBytes(std::size_t bytes, std::int64_t rows, std::int64_t columns, FatalError& fatal) noexcept {
    if (!checkResultShape(rows, columns, fatal)) return nullptr;
    ByteBlock block;
    // Here the working memory is counted as given in bytes, while the matrix still counts as full
    // doubles.
    if (affordable(bytes, rows, columns)) block = allocateBytes(bytes);
    if (!block) {
        formatFatal(fatal, host_messages::cannotAllocateWorkingBytes, static_cast<unsigned long long>(bytes),
                    static_cast<long long>(rows), static_cast<long long>(columns));
    }
    return block;
}
