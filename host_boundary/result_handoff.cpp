#include "result_handoff.h"

#include <algorithm>
#include <cstring>

#include "messages.h"
#include "runtime/large_buffer.h"
#include "runtime/worker_threads.h"

namespace {

// Pieces of a large copy, each written by one thread: first touches of the
// host's fresh pages cost more than the copy itself and scale with threads.
constexpr std::size_t copyPieceDoubles = std::size_t{1} << 18;

void copyBuffer(const void* source, double* destination) noexcept {
    const auto& copy = *static_cast<const BufferCopy*>(source);
    const std::size_t pieces = (copy.count + copyPieceDoubles - 1) / copyPieceDoubles;
    auto task = [&](std::size_t piece) noexcept {
        std::size_t begin = piece * copyPieceDoubles;
        std::size_t count = std::min(copyPieceDoubles, copy.count - begin);
        std::memcpy(destination + begin, copy.buffer + begin, count * sizeof(double));
        if (copy.mappedBytes > 0) {
            // Only the reader's own block, whose pages it may give back.
            auto* block = reinterpret_cast<unsigned char*>(const_cast<double*>(copy.buffer));
            releasePages(block, copy.mappedBytes, begin * sizeof(double), count * sizeof(double));
        }
    };
    const unsigned threads = threadsFor(copy.count, 4 * copyPieceDoubles, callThreadCount());
    prepareForWriting(destination, copy.count * sizeof(double), threads);
    runTasks(pieces, threads, task);
}

}  // namespace

ResultFill copyFill(const BufferCopy& copy) noexcept { return ResultFill{&copyBuffer, &copy}; }

mxArray* createFilledMatrix(std::int32_t rows, std::int32_t columns, const ResultFill& fill, FatalError& fatal) {
    mxArray* matrix = mxCreateDoubleMatrix(rows, columns, 0);
    if (matrix == nullptr) {
        setFatal(fatal, host_messages::cannotCreateMatrix);
        return nullptr;
    }
    if (rows > 0 && columns > 0) {
        double* storage = mxGetPr(matrix);
        fill.fill(fill.source, storage);
    }
    return matrix;
}

mxArray* createResultMatrix(const double* buffer, std::int32_t rows, std::int32_t columns, FatalError& fatal) {
    const BufferCopy copy{buffer, static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns)};
    return createFilledMatrix(rows, columns, copyFill(copy), fatal);
}

void saveToMatFile(const char* matFileName, const mxArray* matrix, FatalError& fatal) {
    if (matFileName == nullptr || matFileName[0] == '\0') return;
    MATFile* file = matOpen(matFileName, "w");
    if (file == nullptr) {
        // Nothing to store into nor to close: the store has failed.
        setFatal(fatal, host_messages::cannotStoreVariable);
        return;
    }
    if (matPutVariable(file, "data", matrix) != 0) {
        // Close the handle so that nothing is left open; the store has failed already.
        matClose(file);
        setFatal(fatal, host_messages::cannotStoreVariable);
        return;
    }
    if (matClose(file) != 0) setFatal(fatal, host_messages::cannotCloseFile);
}
