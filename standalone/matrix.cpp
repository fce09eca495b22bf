// libmx: real double matrices, owned by the host program once a call returns.
#include <atomic>
#include <cstdint>
#include <vector>

#include "runtime/machine_resources.h"
#include "runtime/large_buffer.h"
#include "file_writer/file_calls.h"
#include "host_internal.h"
#include "matrix_storage.h"

struct mxArray_tag {
    std::size_t rows;
    std::size_t columns;
    double* data;
    std::size_t mappedBytes;
    bool borrowed = false;  // the data belongs to the host program (borrowMatrix)
};

namespace {

std::size_t liveCount = 0;
int callDepth = 0;
// Matrices created inside the calls now running, oldest first.
std::vector<mxArray*> callMatrices;

// Atomic: reader allocations are asked for from worker threads too.
struct FaultPlan {
    std::atomic<int> successesLeft{-1};  // -1: never fail
    std::atomic<bool> once{false};       // fail only once, then succeed again
};
FaultPlan faults[standalone::faultKinds];
std::atomic<std::size_t> allocationsAsked{0};
std::atomic<long> mappingsAlive{0};

void forget(mxArray* matrix) {
    for (auto it = callMatrices.begin(); it != callMatrices.end(); ++it) {
        if (*it == matrix) {
            callMatrices.erase(it);
            return;
        }
    }
}

void destroy(mxArray* matrix) {
    if (!matrix->borrowed) standalone::internal::releaseMatrixData(matrix->data, matrix->mappedBytes);
    delete matrix;
    --liveCount;
}

}  // namespace

extern "C" {

mxArray* mxCreateDoubleMatrix(HostSize rows, HostSize columns, std::int32_t complexity) {
    if (rows < 0 || columns < 0 || rows > INT32_MAX || columns > INT32_MAX || complexity != 0) return nullptr;
    if (standalone::internal::faultDue(standalone::Fault::createMatrix)) return nullptr;
    std::size_t count = static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns);
    // As a real host: no matrix the process cannot hold (rather than a kill by the kernel on first touch).
    constexpr std::size_t alwaysAffordable = std::size_t{64} << 20;
    if (count > SIZE_MAX / sizeof(double)) return nullptr;
    if (count * sizeof(double) >= alwaysAffordable && count * sizeof(double) > availableMemoryBytes()) return nullptr;
    auto* matrix = new (std::nothrow) mxArray{static_cast<std::size_t>(rows), static_cast<std::size_t>(columns), nullptr, 0};
    if (matrix == nullptr) return nullptr;
    matrix->data = standalone::internal::allocateMatrixData(matrix->rows, matrix->columns, count, &matrix->mappedBytes);
    if (matrix->data == nullptr) {
        delete matrix;
        return nullptr;
    }
    ++liveCount;
    if (callDepth > 0) callMatrices.push_back(matrix);
    return matrix;
}

double* mxGetPr(const mxArray* matrix) { return matrix->data; }

bool hostRefusesAllocation(std::size_t) {
    allocationsAsked.fetch_add(1, std::memory_order_relaxed);
    return standalone::internal::faultDue(standalone::Fault::allocateMemory);
}

void hostCountsMappings(int change) { mappingsAlive.fetch_add(change, std::memory_order_relaxed); }

std::size_t mxGetM(const mxArray* matrix) { return matrix->rows; }

std::size_t mxGetN(const mxArray* matrix) { return matrix->columns; }

void mxDestroyArray(mxArray* matrix) {
    if (matrix == nullptr) return;
    forget(matrix);
    destroy(matrix);
}

}  // extern "C"

namespace standalone {

std::size_t liveMatrices() { return liveCount; }

std::size_t liveMappings() { return static_cast<std::size_t>(mappingsAlive.load()); }

void failAfter(Fault fault, int successes) {
    FaultPlan& plan = faults[static_cast<int>(fault)];
    plan.successesLeft.store(-1);
    plan.once.store(false);
    plan.successesLeft.store(successes);
}

void failOnce(Fault fault, int successes) {
    FaultPlan& plan = faults[static_cast<int>(fault)];
    plan.successesLeft.store(-1);
    plan.once.store(true);
    plan.successesLeft.store(successes < 0 ? 0 : successes);
}

void clearFaults() {
    for (FaultPlan& plan : faults) plan.successesLeft.store(-1);
    internal::file_calls::clearFileCallFaults();
    allocationsAsked.store(0);
}

std::size_t allocationRequests() { return allocationsAsked.load(); }

namespace internal {

std::size_t beginCallMatrices() {
    ++callDepth;
    return callMatrices.size();
}

void endCallMatrices(std::size_t mark, bool failed) {
    --callDepth;
    // A nested call that completes hands its matrices to the enclosing call.
    if (!failed && callDepth > 0) return;
    while (callMatrices.size() > mark) {
        mxArray* matrix = callMatrices.back();
        callMatrices.pop_back();
        if (failed) destroy(matrix);
    }
}

mxArray* borrowMatrix(std::size_t rows, std::size_t columns, double* data) noexcept {
    if (callDepth > 0) return nullptr;  // a call's matrices are its own
    auto* matrix = new (std::nothrow) mxArray{rows, columns, data, 0, true};
    if (matrix != nullptr) ++liveCount;
    return matrix;
}

bool faultDue(Fault fault) {
    FaultPlan& plan = faults[static_cast<int>(fault)];
    std::atomic<int>& left = plan.successesLeft;
    int now = left.load();
    for (;;) {
        if (now < 0) return false;
        if (now == 0) {
            // A single failure goes to exactly one caller, on whichever thread.
            if (!plan.once.load()) return true;
            if (left.compare_exchange_weak(now, -1)) return true;
            continue;
        }
        if (left.compare_exchange_weak(now, now - 1)) return false;
    }
}

}  // namespace internal
}  // namespace standalone
