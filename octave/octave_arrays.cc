#include "octave_arrays.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <unordered_map>

namespace {

// Every matrix of a call, found again by its data pointer when the call returns it.
std::unordered_map<double*, NDArray*> arrays;

// Sets count doubles to zero. The whole pages inside a large block are handed
// back to the kernel instead of written, so that they read as zeros and take
// no memory until the reader fills them (the block is private anonymous
// memory of this process's heap); they are also offered huge pages, since
// first-touch page faults dominate filling hundreds of megabytes.
void zeroFill(double* data, std::size_t count) {
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    std::size_t bytes = count * sizeof(double);
    auto start = reinterpret_cast<std::uintptr_t>(data);
    std::uintptr_t first = (start + page - 1) / page * page;
    std::uintptr_t last = (start + bytes) / page * page;
    if (bytes < (std::size_t{1} << 20) || last <= first ||
        madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED) != 0) {
        std::memset(data, 0, bytes);
        return;
    }
    madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);  // a hint; may be refused
    std::memset(data, 0, first - start);
    std::memset(reinterpret_cast<void*>(last), 0, start + bytes - last);
}

double* allocateArray(std::size_t rows, std::size_t columns, void*) {
    try {
        dim_vector shape(static_cast<octave_idx_type>(rows), static_cast<octave_idx_type>(columns));
        std::size_t count = static_cast<std::size_t>(shape.safe_numel());
        // Memory from operator new, adopted by the array (Octave's own
        // allocation would write every element, and so take every page, first).
        double* data = std::allocator<double>().allocate(count);
        zeroFill(data, count);
        auto array = std::make_unique<NDArray>(MArray<double>(Array<double>(data, shape)));
        if (array->data() != data || !arrays.emplace(data, array.get()).second) return nullptr;
        array.release();
        return data;
    } catch (const std::bad_alloc&) {
        return nullptr;
    } catch (const octave::execution_exception&) {
        return nullptr;  // too large for Octave's index type
    }
}

void releaseArray(double* data, void*) {
    auto found = arrays.find(data);
    if (found == arrays.end()) return;
    delete found->second;
    arrays.erase(found);
}

}  // namespace

const StandaloneMatrixStorage& octaveArrayStorage() {
    static const StandaloneMatrixStorage storage{allocateArray, releaseArray, nullptr};
    return storage;
}

const NDArray* octaveArrayOf(double* data) {
    auto found = arrays.find(data);
    return found == arrays.end() ? nullptr : found->second;
}
