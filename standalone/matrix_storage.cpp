// libmx: where matrix data comes from, the stand-in's own buffers or a
// host-supplied storage.
#include "matrix_storage.h"

#include <cstdint>
#include <vector>

#include "host/large_buffer.h"

namespace {

// Every host storage ever set, so that a matrix is released by the storage
// that allocated it even after another one has been set. A matrix's token is
// its byte count as mapped for the stand-in's own data; for host data it is
// hostTokenBase - index, sizes no mapping can have.
std::vector<StandaloneMatrixStorage> storages;
bool useHostStorage = false;
constexpr std::size_t hostTokenBase = SIZE_MAX;
constexpr std::size_t maxStorages = 1024;

}  // namespace

extern "C" void standaloneSetMatrixStorage(const StandaloneMatrixStorage* storage) {
    useHostStorage = false;
    if (storage == nullptr || storage->allocate == nullptr || storage->release == nullptr) return;
    if (!storages.empty()) {
        const StandaloneMatrixStorage& last = storages.back();
        if (last.allocate == storage->allocate && last.release == storage->release && last.context == storage->context) {
            useHostStorage = true;
            return;
        }
    }
    if (storages.size() >= maxStorages) return;
    storages.push_back(*storage);
    useHostStorage = true;
}

namespace standalone::internal {

double* allocateMatrixData(std::size_t rows, std::size_t columns, std::size_t count, std::size_t* token) noexcept {
    if (!useHostStorage) return allocateDoublesRaw(count, token);
    const StandaloneMatrixStorage& storage = storages.back();
    *token = hostTokenBase - (storages.size() - 1);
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
