// libmx: where matrix data comes from, the stand-in's own buffers or a
// host-supplied storage.
#include "matrix_storage.h"

#include <cstdint>
#include <new>
#include <vector>

#include "runtime/large_buffer.h"

namespace {

// Every host storage ever set, so that a matrix is released by the storage
// that allocated it even after another one has been set. A matrix's token is
// its byte count as mapped for the stand-in's own data; for host data it is
// hostTokenBase - index, sizes no mapping can have.
std::vector<StandaloneMatrixStorage> storages;
constexpr std::size_t none = SIZE_MAX;
std::size_t current = none;  // index of the storage in use
constexpr std::size_t hostTokenBase = SIZE_MAX;
constexpr std::size_t maxStorages = 1024;

bool same(const StandaloneMatrixStorage& a, const StandaloneMatrixStorage& b) {
    return a.allocate == b.allocate && a.release == b.release && a.context == b.context;
}

}  // namespace

extern "C" void standaloneSetMatrixStorage(const StandaloneMatrixStorage* storage) {
    current = none;
    if (storage == nullptr || storage->allocate == nullptr || storage->release == nullptr) return;
    for (std::size_t i = 0; i < storages.size(); ++i) {
        if (same(storages[i], *storage)) {
            current = i;
            return;
        }
    }
    // Beyond this many distinct storages the stand-in's own is used.
    if (storages.size() >= maxStorages) return;
    try {
        storages.push_back(*storage);
    } catch (const std::bad_alloc&) {
        return;
    }
    current = storages.size() - 1;
}

namespace standalone::internal {

double* allocateMatrixData(std::size_t rows, std::size_t columns, std::size_t count, std::size_t* token) noexcept {
    if (current == none) return allocateDoublesRaw(count, token);
    const StandaloneMatrixStorage& storage = storages[current];
    *token = hostTokenBase - current;
    return storage.allocate(rows, columns, storage.context);
}

void releaseMatrixData(double* data, std::size_t token) noexcept {
    if (token > hostTokenBase - maxStorages) {
        const StandaloneMatrixStorage& storage = storages[hostTokenBase - token];
        storage.release(data, storage.context);
        return;
    }
    releaseDoubles(data, token);
}

}  // namespace standalone::internal
